/*
 * Checks the two directions between a block's bytes and the editor's FieldValues: showBlock turns
 * bytes into values, and collectBlock or collectRecord writes values back into a block. Passport
 * tests pin the byte layout of texts, years and dates and the order in which collection stops;
 * settings tests cover flag bits, always-set validity bits and clamping; calibration tests cover
 * the one edited cell pair. The last test shows a failed record collection leaving every block
 * unchanged.
 */
#include "device/config_fields.h"

#include <gtest/gtest.h>

#include <cmath>

#include "device/field_codecs.h"
#include "device/field_texts.h"
#include "tests/support/fakes.h"

namespace vel::config {
namespace {

using test::hexBytes;

// Shows one block into a fresh FieldValues, so no value from an earlier show remains.
FieldValues show(Block block, std::span<const std::uint8_t> bytes) {
    FieldValues values;
    showBlock(block, bytes, values);
    return values;
}

// Hex text of n bytes starting at at, uppercase and space-separated, as the expected strings are
// written.
template <std::size_t N>
std::string hexRange(const std::array<std::uint8_t, N>& block, std::size_t at, std::size_t n) {
    return hexBytes(std::span(block).subspan(at, n));
}

// Sets both years, without which passport collection fails; every other field is left absent.
FieldValues validPassport() {
    FieldValues f;
    f.set("passport.deviceYear", "2022");
    f.set("passport.craneYear", "2019");
    return f;
}

// --- passport ---------------------------------------------------------------------------

TEST(Passport, SixteenCharacterSerialFillsItsFieldWithoutZeroAndYearStaysApart) {
    // 16 characters fill bytes 32..47 with no terminating zero, and the year follows at 48 as a
    // little-endian 16-bit value: 2022 is 0x07E6, so "E6 07".
    FieldValues f = validPassport();
    f.set("passport.deviceSerial", "70815ABCDEFGHIJK");
    PassportBlock block{};
    ASSERT_TRUE(collectBlock(Block::Passport, f, block).ok());
    EXPECT_EQ(hexRange(block, 32, 18), "37 30 38 31 35 41 42 43 44 45 46 47 48 49 4A 4B E6 07");
    const FieldValues shown = show(Block::Passport, block);
    EXPECT_EQ(shown.text("passport.deviceSerial"), "70815ABCDEFGHIJK");
    EXPECT_EQ(shown.text("passport.deviceYear"), "2022");
    EXPECT_EQ(deviceSerial(block), "70815ABCDEFGHIJK");
}

// The maker occupies 50..108 (59 bytes), so a cut one byte too late would show in the date at 109.
// Each Ж takes one byte, since 59 of them fill the 59-byte field.
TEST(Passport, LongTextsAreCutToTheirFieldAndNeverReachTheNext) {
    FieldValues f = validPassport();
    f.set("passport.deviceMaker", QString(64, QChar(u'Ж')));  // 64 characters into a 59-byte field
    f.set("passport.deviceType", QString(40, QChar(u'T')));   // 40 into 32, right before the serial
    f.set("passport.deviceSerial", "S");
    PassportBlock block{};
    ASSERT_TRUE(collectBlock(Block::Passport, f, block).ok());
    EXPECT_EQ(show(Block::Passport, block).text("passport.deviceMaker"), QString(59, QChar(u'Ж')));
    EXPECT_EQ(show(Block::Passport, block).text("passport.deviceType"), QString(32, QChar(u'T')));
    EXPECT_EQ(block[32], 'S');
    // The one-character serial is zero-padded, so the type's cut never spills into it.
    EXPECT_EQ(block[33], 0);
    EXPECT_EQ(getI32(block, 109), 0);  // the installation date right after the maker
}

// Year texts are trimmed; "-1" is stored modulo 65536 as FF FF. The device year is checked first,
// so with both bad its message wins and bytes 48..49 stay zero; a bad crane year still leaves the
// device year written.
TEST(Passport, YearTextsAndWhichMessageWins) {
    struct Case {
        const char* deviceYear;
        const char* craneYear;
        const char* message;  // nullptr: collected
        const char* deviceYearBytes;
    } cases[] = {
        {"2022", "2019", nullptr, "E6 07"},
        {" 2022 ", "\t2019 ", nullptr, "E6 07"},
        {"-1", "0", nullptr, "FF FF"},
        {"", "2019", text::kDeviceYearInvalid, "00 00"},
        {"20a2", "2019", text::kDeviceYearInvalid, "00 00"},
        {"2022", "", text::kCraneYearInvalid, "E6 07"},
        {"2022", "19 9", text::kCraneYearInvalid, "E6 07"},
        {"", "", text::kDeviceYearInvalid, "00 00"},
        {"x", "y", text::kDeviceYearInvalid, "00 00"},
    };
    for (const Case& c : cases) {
        FieldValues f;
        f.set("passport.deviceYear", QString::fromUtf8(c.deviceYear));
        f.set("passport.craneYear", QString::fromUtf8(c.craneYear));
        PassportBlock block{};
        const Done done = collectBlock(Block::Passport, f, block);
        if (c.message) {
            EXPECT_EQ(done.reason(), QString(c.message)) << c.deviceYear << "|" << c.craneYear;
        } else {
            EXPECT_TRUE(done.ok()) << c.deviceYear << "|" << c.craneYear;
        }
        EXPECT_EQ(hexRange(block, 48, 2), c.deviceYearBytes) << c.deviceYear;
    }
}

// Filling with 0x55 shows which bytes collection wrote. Steps before the crane year are done
// (2022-01-01 is stored as 44562 days), while the crane year at 220 and later steps at 222, 281
// and 357 are zero, as is the block's end.
TEST(Passport, StoppedCollectionLeavesTheLaterStepsZero) {
    FieldValues f;
    f.set("passport.deviceType", "T");
    f.set("passport.deviceSerial", "S");
    f.set("passport.deviceMaker", "M");
    f.set("passport.installed", QDate(2022, 1, 1));
    f.set("passport.deviceYear", "2022");
    f.set("passport.installer", "I");
    f.set("passport.craneType", "C");
    f.set("passport.craneSerial", "N");
    f.set("passport.craneYear", "bad");
    f.set("passport.craneMaker", "P");
    f.set("passport.craneOwner", "O");
    f.set("passport.accessCode", "1234");
    PassportBlock block;
    block.fill(0x55);
    EXPECT_EQ(collectBlock(Block::Passport, f, block).reason(), QString(text::kCraneYearInvalid));
    EXPECT_EQ(block[0], 'T');
    EXPECT_EQ(getI32(block, 109), 44562);
    EXPECT_EQ(block[113], 'I');
    EXPECT_EQ(block[172], 'C');
    EXPECT_EQ(block[204], 'N');
    for (std::size_t at : {220u, 222u, 281u, 357u}) EXPECT_EQ(block[at], 0) << at;
    EXPECT_EQ(block[383], 0);
}

// Firmware text at 344..351 and its build at 352..355 show as "1.2 (0005)". A stored day count of
// 0 shows as no date. Filling written with 0xAA proves each checked byte was written: 344..356 and
// 361..383 become zero, only the access code at 357..360 is kept.
TEST(Passport, FirmwareAndUninterpretedBytesAreWrittenAsZero) {
    PassportBlock read;
    read.fill(0x31);  // every byte '1', including firmware and the uninterpreted ones
    encodeText("1.2", std::span(read).subspan(344, 8));
    encodeText("0005", std::span(read).subspan(352, 4));
    putU16(read, 48, 2022);
    putU16(read, 220, 2019);
    putI32(read, 109, 0);
    putI32(read, 340, 0);
    const FieldValues shown = show(Block::Passport, read);
    EXPECT_EQ(shown.text("passport.firmware"), "1.2 (0005)");
    EXPECT_EQ(shown.text("passport.accessCode"), "1111");
    EXPECT_FALSE(shown.date("passport.installed").isValid());
    EXPECT_FALSE(shown.date("passport.inspected").isValid());

    PassportBlock written;
    written.fill(0xAA);
    ASSERT_TRUE(collectBlock(Block::Passport, shown, written).ok());
    EXPECT_EQ(hexRange(written, 344, 13), hexBytes(std::vector<std::uint8_t>(13, 0)));
    EXPECT_EQ(hexRange(written, 357, 4), "31 31 31 31");
    EXPECT_EQ(hexRange(written, 361, 23), hexBytes(std::vector<std::uint8_t>(23, 0)));
    EXPECT_EQ(getI32(written, 109), 0);
    EXPECT_EQ(getI32(written, 340), 0);
    // Everything the editor shows comes back byte for byte.
    EXPECT_EQ(hexRange(written, 0, 344), hexRange(read, 0, 344));
}

// 0xAE12 is 44562 days for 2022-01-01; 2021-10-31 is 62 days earlier, 44500.
TEST(Passport, DatesShowAndCollectAsDays) {
    FieldValues f = validPassport();
    f.set("passport.installed", QDate(2022, 1, 1));
    f.set("passport.inspected", QDate(2021, 10, 31));
    PassportBlock block{};
    ASSERT_TRUE(collectBlock(Block::Passport, f, block).ok());
    EXPECT_EQ(hexRange(block, 109, 4), "12 AE 00 00");
    EXPECT_EQ(getI32(block, 340), 44500);
    EXPECT_EQ(show(Block::Passport, block).date("passport.installed"), QDate(2022, 1, 1));
    EXPECT_EQ(show(Block::Passport, block).date("passport.inspected"), QDate(2021, 10, 31));
}

// --- settings ---------------------------------------------------------------------------

SettingsBlock settingsWith(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    // Starts zeroed and sets only the listed bytes.
    SettingsBlock block{};
    for (auto [at, v] : bytes) block[at] = v;
    return block;
}

// A failed ASSERT returns only from this helper; the calling test goes on.
void collectSettings(const FieldValues& values, SettingsBlock& block) {
    ASSERT_TRUE(collectBlock(Block::Settings, values, block).ok());
}

// Unshown bytes (13, 17 and 20..31) come back as read, while bit 7 of byte 14 and bit 0 of byte 16
// are always set: 0x40 becomes 0xC0 and 0xF0 becomes 0xF1.
TEST(Settings, FlagsPassThroughAndValidityBitsAreAlwaysSet) {
    SettingsBlock block;
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(0xA0 + i);
    block[14] = 0x40;  // bit 6 set, bit 7 clear
    block[16] = 0xF0;  // bit 0 clear, upper nibble set
    block[17] = 3;
    const SettingsBlock before = block;
    collectSettings(show(Block::Settings, block), block);
    EXPECT_EQ(block[14], 0xC0);
    EXPECT_EQ(block[16], 0xF1);
    EXPECT_EQ(block[17], 3);
    EXPECT_EQ(block[13], before[13]);
    EXPECT_EQ(hexRange(block, 20, 12), hexRange(before, 20, 12));

    // Bits 0..5 of byte 14 are the six functions in list order; bits 1..3 of byte 16 are sensors
    // 2..4, bit 0 there being the validity bit.
    block[14] = 0x3F;  // all six functions, bit 7 clear
    block[16] = 0x0E;
    FieldValues f = show(Block::Settings, block);
    const char* functions[] = {"settings.functionPrevStop",    "settings.functionAutoCorrection",
                               "settings.functionPistonRod",   "settings.functionNoAlarmAtPowerOn",
                               "settings.functionHoldMaximum", "settings.functionLoadInPercent"};
    for (const char* key : functions) EXPECT_TRUE(f.flag(key)) << key;
    EXPECT_FALSE(f.flag("settings.sensor1"));
    for (const char* key : {"settings.sensor2", "settings.sensor3", "settings.sensor4"})
        EXPECT_TRUE(f.flag(key)) << key;
    f.set("settings.functionPistonRod", false);
    f.set("settings.sensor1", false);  // sensor 1 is never read back
    f.set("settings.sensor4", false);
    collectSettings(f, block);
    // 0x3F without bit 2 (piston rod) is 0x3B, plus bit 7 gives 0xBB; 0x0E without bit 3 (sensor
    // 4) is 0x06, plus bit 0 gives 0x07.
    EXPECT_EQ(block[14], 0xBB);
    EXPECT_EQ(block[16], 0x07);
}

// Most bytes here read as signed: 0xFF is -1 and clamps to 0, 0x80 is -128 and clamps to -125,
// written back as 0x83. The filter reads 200 as 32, so that byte is not read as signed. For the
// ADC type, 7 and 0xFE both show as -1.
TEST(Settings, OutOfRangeValuesAreShownAsTheNearerLimitAndCollectedSo) {
    struct Case {
        std::size_t at;
        std::uint8_t stored;
        const char* key;
        int shown;
        std::uint8_t written;
    } cases[] = {
        {4, 127, "settings.prevStop", 125, 125},
        {4, 0xFF, "settings.prevStop", 0, 0},
        {5, 126, "settings.stop", 125, 125},
        {6, 0x80, "settings.stopMax", 0, 0},
        {7, 90, "settings.upEnable", 90, 90},
        {9, 200, "settings.psSound", 0, 0},
        {8, 0x80, "settings.unload", -125, 0x83},
        {10, 127, "settings.lowSpeed", 125, 125},
        {11, 0xFC, "settings.nullUp", -4, 0xFC},
        {12, 0x81, "settings.nullDown", -125, 0x83},
        {18, 0, "settings.filter", 1, 1},
        {18, 200, "settings.filter", 32, 32},
        {18, 17, "settings.filter", 17, 17},
        {15, 5, "settings.signalSource", 1, 1},
        {15, 0x80, "settings.signalSource", -1, 0xFF},
        {15, 0, "settings.signalSource", 0, 0},
        {19, 7, "settings.adcType", -1, 0xFF},
        {19, 0xFE, "settings.adcType", -1, 0xFF},
        {19, 3, "settings.adcType", 3, 3},
        {19, 0, "settings.adcType", 0, 0},
    };
    for (const Case& c : cases) {
        SettingsBlock block = settingsWith({{c.at, c.stored}});
        const FieldValues f = show(Block::Settings, block);
        EXPECT_EQ(f.number(c.key), c.shown) << "byte " << c.at << " = " << int(c.stored);
        collectSettings(f, block);
        EXPECT_EQ(block[c.at], c.written) << "byte " << c.at << " = " << int(c.stored);
    }
}

// With no values given, every field takes its initial value; bytes 14 and 16 already carry their
// validity bits.
TEST(Settings, DesignValuesAreWhatAFirstWriteSends) {
    SettingsBlock block{};
    collectSettings(FieldValues{}, block);
    EXPECT_EQ(hexRange(block, 0, 20),
              "00 00 00 00 5A 6E 78 5A FC 64 5A 05 FB 00 80 FF 01 00 08 FF");
}

// Shown at one decimal (3.14 becomes 3.1) and stored back as that value's float. NaN shows as 0
// and the infinities as the largest finite float with their sign.
TEST(Settings, NominalLoadShowsOneDecimalAndCollectsAsSingle) {
    struct Case {
        float stored;
        double shown;
    } cases[] = {
        {10.0f, 10.0},
        {12.5f, 12.5},
        {3.14f, 3.1},
        {-2.26f, -2.3},
        {std::nanf(""), 0.0},
        {INFINITY, std::numeric_limits<float>::max()},
        {-INFINITY, -std::numeric_limits<float>::max()},
    };
    for (const Case& c : cases) {
        SettingsBlock block{};
        putFloat(block, 0, c.stored);
        const FieldValues f = show(Block::Settings, block);
        EXPECT_DOUBLE_EQ(f.load("settings.nominalLoad"), c.shown) << c.stored;
        collectSettings(f, block);
        EXPECT_EQ(getFloat(block, 0), static_cast<float>(c.shown)) << c.stored;
    }
}

// --- calibration ------------------------------------------------------------------------

const QString kZero = "calibration.mode1.sensor1.zero";
// Mode 1, sensor 1 full-scale cell key, as in the diff tests.
const QString kFull = "calibration.mode1.sensor1.full";

// Only mode 1, sensor 1 appears in the editor, kept as digit text, so 65535 shows whole.
TEST(Calibration, TheEditorHoldsModeOneSensorOneAsTyped) {
    CalibrationBlock block{};
    putU16(block, 0, 1200);
    putU16(block, 8, 3400);
    putU16(block, 2, 999);  // sensor 2: not the editor's
    const FieldValues shown = show(Block::Calibration, block);
    EXPECT_EQ(shown.text(kZero), "1200");
    EXPECT_EQ(shown.text(kFull), "3400");
    EXPECT_FALSE(shown.has("calibration.mode1.sensor2.zero"));
    putU16(block, 8, 65535);
    EXPECT_EQ(show(Block::Calibration, block).text(kFull), "65535");
    EXPECT_FALSE(FieldValues{}.has(kZero));  // absent until the block is shown
}

// Codes are stored as little-endian 16-bit values modulo 65536: 1200 is B0 04, -1 is FF FF, 70000
// less 65536 is 4464, 0x1170. Control bytes 40..42 become 01 00 01, and the 0x77 fill shows every
// other cell stays as it was.
TEST(Calibration, CellsAreStoredModulo65536WithControlBytes101) {
    struct Case {
        const char* zero;
        const char* full;
        const char* bytes0to1;
        const char* bytes8to9;
    } cases[] = {
        {"1200", "3500", "B0 04", "AC 0D"},
        {"-1", "70000", "FF FF", "70 11"},
        {"65536", "-65536", "00 00", "00 00"},
    };
    for (const Case& c : cases) {
        CalibrationBlock block;
        block.fill(0x77);
        FieldValues f;
        f.set(kZero, c.zero);
        f.set(kFull, c.full);
        ASSERT_TRUE(collectBlock(Block::Calibration, f, block).ok()) << c.zero;
        EXPECT_EQ(hexRange(block, 0, 2), c.bytes0to1) << c.zero;
        EXPECT_EQ(hexRange(block, 8, 2), c.bytes8to9) << c.full;
        EXPECT_EQ(hexRange(block, 40, 3), "01 00 01");
        EXPECT_EQ(hexRange(block, 2, 6), "77 77 77 77 77 77");
        EXPECT_EQ(hexRange(block, 43, 5), "77 77 77 77 77");
    }
}

// Without any code the block, control bytes included, is left as filled. A code that is not a
// number fails with its text in the reason and the field's name as subject, and writes nothing.
TEST(Calibration, NoCodesLeaveTheBlockAndABadCellStopsTheCollection) {
    CalibrationBlock block;
    block.fill(0x77);
    const CalibrationBlock before = block;
    EXPECT_TRUE(collectBlock(Block::Calibration, FieldValues{}, block).ok());
    EXPECT_EQ(block, before);

    FieldValues f;
    f.set(kZero, "12x");
    f.set(kFull, "3400");
    const Done done = collectBlock(Block::Calibration, f, block);
    ASSERT_FALSE(done.ok());
    EXPECT_TRUE(done.reason().contains("12x"));
    EXPECT_EQ(done.failure().subject, findField(kZero)->name);
    EXPECT_EQ(block, before);  // control bytes are not touched either
}

// A failing passport leaves every block as it was, so collection must finish before anything is
// written. Once the year is fixed, the same values collect and the crane year lands at 220.
TEST(Record, AFailedCollectionLeavesTheRecordAsItWas) {
    ConfigRecord record;
    record.passport.fill(0x41);
    record.settings.fill(0x42);
    const ConfigRecord before = record;
    FieldValues f;
    f.set("passport.deviceYear", "2022");
    f.set("passport.craneYear", "19 9");
    EXPECT_EQ(collectRecord(f, record).reason(), QString(text::kCraneYearInvalid));
    EXPECT_EQ(record.passport, before.passport);
    EXPECT_EQ(record.settings, before.settings);
    f.set("passport.craneYear", "2019");
    ASSERT_TRUE(collectRecord(f, record).ok());
    EXPECT_EQ(getU16(record.passport, 220), 2019);
}

}  // namespace
}  // namespace vel::config
