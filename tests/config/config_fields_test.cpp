/*
 * Tests for the conversions between the editor's field structs and the fixed-size device blocks.
 * showPassport, showSettings and showCalibration decode a block into fields, and collectPassport,
 * collectSettings and collectCalibration write fields back into a block; the passport and
 * calibration collectors return a message that is empty on success and stops the collection
 * otherwise. The tests pin byte offsets, cutting and zero padding of texts, clamping of
 * out-of-range numbers and bits the editor keeps without interpreting. They also check that a show
 * followed by a collect keeps every byte the editor shows.
 */
#include "config/config_fields.h"

#include <gtest/gtest.h>

#include <cmath>

#include "config/editor_texts.h"
#include "config/field_codecs.h"
#include "tests/support/fakes.h"

namespace vel::config {
namespace {

using test::hexBytes;

// Hex text of n bytes starting at at, so an expectation can cover one field alone.
template <std::size_t N>
std::string hexRange(const std::array<std::uint8_t, N>& block, std::size_t at, std::size_t n) {
    return hexBytes(std::span(block).subspan(at, n));
}

// Both years must parse or collectPassport stops with a message; every other field may stay empty.
PassportFields validPassport() {
    PassportFields f;
    f.deviceYear = "2022";
    f.craneYear = "2019";
    return f;
}

// --- passport ---------------------------------------------------------------------------

TEST(Passport, SixteenCharacterSerialFillsItsFieldWithoutZeroAndYearStaysApart) {
    PassportFields f = validPassport();
    f.deviceSerial = "70815ABCDEFGHIJK";
    PassportBlock block{};
    ASSERT_FALSE(collectPassport(f, block));
    // Sixteen characters fill bytes 32 to 47 with no zero after them, and the device year follows
    // at 48 as little-endian 2022 = 0x07E6, bytes E6 07.
    EXPECT_EQ(hexRange(block, 32, 18), "37 30 38 31 35 41 42 43 44 45 46 47 48 49 4A 4B E6 07");
    const PassportFields shown = showPassport(block);
    EXPECT_EQ(shown.deviceSerial, "70815ABCDEFGHIJK");
    EXPECT_EQ(shown.deviceYear, "2022");
    EXPECT_EQ(deviceSerial(block), "70815ABCDEFGHIJK");
}

TEST(Passport, LongTextsAreCutToTheirFieldAndNeverReachTheNext) {
    PassportFields f = validPassport();
    // Reading back 59 'Ж' shows that each character takes one byte and that the cut keeps the
    // first 59.
    f.deviceMaker = QString(64, QChar(u'Ж'));  // 64 characters into a 59-byte field
    f.deviceType = QString(40, QChar(u'T'));   // 40 into 32, right before the serial
    f.deviceSerial = "S";
    PassportBlock block{};
    ASSERT_FALSE(collectPassport(f, block));
    EXPECT_EQ(showPassport(block).deviceMaker, QString(59, QChar(u'Ж')));
    EXPECT_EQ(showPassport(block).deviceType, QString(32, QChar(u'T')));
    // The zero at 33 shows that shorter texts are zero padded and that the 40-character type, cut
    // to 32, did not spill into the serial.
    EXPECT_EQ(block[32], 'S');
    EXPECT_EQ(block[33], 0);
    EXPECT_EQ(getI32(block, 109), 0);  // the installation date right after the maker
}

// The device year is checked before the crane year, so when both fail the device message wins.
// Blanks around a year are trimmed, and "-1" is accepted and stored as FF FF. A failing device
// year leaves its bytes 00 00, while a failing crane year leaves the device year already written.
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
        PassportFields f;
        f.deviceYear = QString::fromUtf8(c.deviceYear);
        f.craneYear = QString::fromUtf8(c.craneYear);
        PassportBlock block{};
        const auto message = collectPassport(f, block);
        if (c.message) {
            EXPECT_EQ(message, QString(c.message)) << c.deviceYear << "|" << c.craneYear;
        } else {
            EXPECT_FALSE(message) << c.deviceYear << "|" << c.craneYear;
        }
        EXPECT_EQ(hexRange(block, 48, 2), c.deviceYearBytes) << c.deviceYear;
    }
}

TEST(Passport, StoppedCollectionLeavesTheLaterStepsZero) {
    PassportFields f;
    f.deviceType = "T";
    f.deviceSerial = "S";
    f.deviceMaker = "M";
    f.installed = QDate(2022, 1, 1);
    f.deviceYear = "2022";
    f.installer = "I";
    f.craneType = "C";
    f.craneSerial = "N";
    f.craneYear = "bad";
    f.craneMaker = "P";
    f.craneOwner = "O";
    f.accessCode = "1234";
    PassportBlock block;
    // With 0x55 everywhere, the zeros expected later show that the block is cleared before the
    // steps run.
    block.fill(0x55);
    // Collection stops at the crane year: fields before it (device type, installation date,
    // installer, crane type and serial) are written, while the crane year at 220, maker at 222,
    // owner at 281, access code at 357 and the last byte stay zero.
    EXPECT_EQ(collectPassport(f, block), QString(text::kCraneYearInvalid));
    EXPECT_EQ(block[0], 'T');
    // 44562 is the day number stored for 1 January 2022, the same value the date test below
    // decodes.
    EXPECT_EQ(getI32(block, 109), 44562);
    EXPECT_EQ(block[113], 'I');
    EXPECT_EQ(block[172], 'C');
    EXPECT_EQ(block[204], 'N');
    for (std::size_t at : {220u, 222u, 281u, 357u}) EXPECT_EQ(block[at], 0) << at;
    EXPECT_EQ(block[383], 0);
}

TEST(Passport, FirmwareAndUninterpretedBytesAreWrittenAsZero) {
    PassportBlock read;
    read.fill(0x31);  // every byte '1', including firmware and the uninterpreted ones
    // Firmware is read as two texts, 8 bytes at 344 and 4 at 352, and shown together as "1.2
    // (0005)"; zero day numbers at 109 and 340 show as invalid dates.
    encodeText("1.2", std::span(read).subspan(344, 8));
    encodeText("0005", std::span(read).subspan(352, 4));
    putU16(read, 48, 2022);
    putU16(read, 220, 2019);
    putI32(read, 109, 0);
    putI32(read, 340, 0);
    const PassportFields shown = showPassport(read);
    EXPECT_EQ(shown.firmware, "1.2 (0005)");
    EXPECT_EQ(shown.accessCode, "1111");
    EXPECT_FALSE(shown.installed.isValid());
    EXPECT_FALSE(shown.inspected.isValid());

    PassportBlock written;
    written.fill(0xAA);
    ASSERT_FALSE(collectPassport(shown, written));
    // Bytes 344 to 356 (firmware and the uninterpreted byte 356) and 361 to 383 come back zero
    // whatever was read, while the access code at 357 to 360 is rewritten as read and zero dates
    // stay zero.
    EXPECT_EQ(hexRange(written, 344, 13), hexBytes(std::vector<std::uint8_t>(13, 0)));
    EXPECT_EQ(hexRange(written, 357, 4), "31 31 31 31");
    EXPECT_EQ(hexRange(written, 361, 23), hexBytes(std::vector<std::uint8_t>(23, 0)));
    EXPECT_EQ(getI32(written, 109), 0);
    EXPECT_EQ(getI32(written, 340), 0);
    // Everything the editor shows comes back byte for byte.
    EXPECT_EQ(hexRange(written, 0, 344), hexRange(read, 0, 344));
}

TEST(Passport, DatesShowAndCollectAsDays) {
    PassportFields f = validPassport();
    f.installed = QDate(2022, 1, 1);
    f.inspected = QDate(2021, 10, 31);
    PassportBlock block{};
    ASSERT_FALSE(collectPassport(f, block));
    // 0x0000AE12 = 44562 for 1 January 2022, stored little-endian at 109; 31 October 2021 is 62
    // days earlier, 44500, at 340.
    EXPECT_EQ(hexRange(block, 109, 4), "12 AE 00 00");
    EXPECT_EQ(getI32(block, 340), 44500);
    EXPECT_EQ(showPassport(block).installed, QDate(2022, 1, 1));
    EXPECT_EQ(showPassport(block).inspected, QDate(2021, 10, 31));
}

// --- settings ---------------------------------------------------------------------------

SettingsBlock settingsWith(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    // Zero block with the listed bytes set; a later pair at the same offset overwrites an earlier
    // one.
    SettingsBlock block{};
    for (auto [at, v] : bytes) block[at] = v;
    return block;
}

TEST(Settings, FlagsPassThroughAndValidityBitsAreAlwaysSet) {
    SettingsBlock block;
    // Bytes 0xA0 + i make every byte distinct, so bytes passed through unchanged can be told
    // apart.
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(0xA0 + i);
    block[14] = 0x40;  // bit 6 set, bit 7 clear
    block[16] = 0xF0;  // bit 0 clear, upper nibble set
    block[17] = 3;
    const SettingsBlock before = block;
    collectSettings(showSettings(block), block);
    // Byte 14 keeps bit 6 and gains bit 7 (0x40 → 0xC0), byte 16 keeps its upper nibble and gains
    // bit 0 (0xF0 → 0xF1), and bytes 13, 17 and 20 to 31 come back as read.
    EXPECT_EQ(block[14], 0xC0);
    EXPECT_EQ(block[16], 0xF1);
    EXPECT_EQ(block[17], 3);
    EXPECT_EQ(block[13], before[13]);
    EXPECT_EQ(hexRange(block, 20, 12), hexRange(before, 20, 12));

    block[14] = 0x3F;  // all six functions, bit 7 clear
    block[16] = 0x0E;
    SettingsFields f = showSettings(block);
    EXPECT_EQ(f.functions, (std::array<bool, 6>{true, true, true, true, true, true}));
    // Bit 0 of byte 16 is not sensor 1, so 0x0E shows sensors 2 to 4 on and sensor 1 off.
    EXPECT_EQ(f.sensors, (std::array<bool, 4>{false, true, true, true}));
    f.functions[2] = false;
    f.sensors[0] = false;  // sensor 1 is never read back
    f.sensors[3] = false;
    collectSettings(f, block);
    // The six function bits 0x3F lose bit 2 (0x3B) and gain bit 7 (0xBB); of the sensor bits, 1
    // and 2 stay, 3 is cleared and 0 is set, giving 0x07.
    EXPECT_EQ(block[14], 0xBB);
    EXPECT_EQ(block[16], 0x07);
}

// Most bytes read as signed: 0xFF is -1 and clamps to 0, 200 in byte 9 is -56 and clamps to 0, and
// 0x80 in unload is -128, clamps to -125 and is written back as 0x83. Filter reads 200 as above
// its limit 32 and 0 as 1. Signal source maps 5 to 1 and 0x80 to -1, and ADC type maps 7 and 0xFE
// to -1, stored as 0xFF.
TEST(Settings, OutOfRangeValuesAreShownAsTheNearerLimitAndCollectedSo) {
    struct Case {
        std::size_t at;
        std::uint8_t stored;
        int SettingsFields::*field;
        int shown;
        std::uint8_t written;
    } cases[] = {
        {4, 127, &SettingsFields::prevStop, 125, 125},
        {4, 0xFF, &SettingsFields::prevStop, 0, 0},
        {5, 126, &SettingsFields::stop, 125, 125},
        {6, 0x80, &SettingsFields::stopMax, 0, 0},
        {7, 90, &SettingsFields::upEnable, 90, 90},
        {9, 200, &SettingsFields::psSound, 0, 0},
        {8, 0x80, &SettingsFields::unload, -125, 0x83},
        {10, 127, &SettingsFields::lowSpeed, 125, 125},
        {11, 0xFC, &SettingsFields::nullUp, -4, 0xFC},
        {12, 0x81, &SettingsFields::nullDown, -125, 0x83},
        {18, 0, &SettingsFields::filter, 1, 1},
        {18, 200, &SettingsFields::filter, 32, 32},
        {18, 17, &SettingsFields::filter, 17, 17},
        {15, 5, &SettingsFields::signalSource, 1, 1},
        {15, 0x80, &SettingsFields::signalSource, -1, 0xFF},
        {15, 0, &SettingsFields::signalSource, 0, 0},
        {19, 7, &SettingsFields::adcType, -1, 0xFF},
        {19, 0xFE, &SettingsFields::adcType, -1, 0xFF},
        {19, 3, &SettingsFields::adcType, 3, 3},
        {19, 0, &SettingsFields::adcType, 0, 0},
    };
    for (const Case& c : cases) {
        SettingsBlock block = settingsWith({{c.at, c.stored}});
        const SettingsFields f = showSettings(block);
        EXPECT_EQ(f.*c.field, c.shown) << "byte " << c.at << " = " << int(c.stored);
        collectSettings(f, block);
        EXPECT_EQ(block[c.at], c.written) << "byte " << c.at << " = " << int(c.stored);
    }
}

TEST(Settings, DesignValuesAreWhatAFirstWriteSends) {
    SettingsBlock block{};
    // Default fields into a zero block give these bytes, e.g. 0x6E = 110 for stop at 5, 0xFC = -4
    // for unload at 8 and 8 for filter at 18, the old values the diff tests show; 0x80 at 14 and
    // 0x01 at 16 are the bits collect always sets.
    collectSettings(SettingsFields{}, block);
    EXPECT_EQ(hexRange(block, 0, 20),
              "00 00 00 00 5A 6E 78 5A FC 64 5A 05 FB 00 80 FF 01 00 08 FF");
}

// The float at offset 0 is shown rounded to one decimal (3.14 → 3.1, -2.26 → -2.3); NaN shows as 0
// and infinities as the largest finite float of the same sign, and collect writes the shown value
// back as a float.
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
        const SettingsFields f = showSettings(block);
        EXPECT_DOUBLE_EQ(f.nominalLoad, c.shown) << c.stored;
        collectSettings(f, block);
        EXPECT_EQ(getFloat(block, 0), static_cast<float>(c.shown)) << c.stored;
    }
}

// --- calibration ------------------------------------------------------------------------

TEST(Calibration, ShowsOneRowWithTheDifference) {
    // Only mode 1, sensor 1 is shown, and its delta is full minus zero read as unsigned codes:
    // 3400 - 1200 = 2200, swapped -2200, and 65535 - 0 = 65535.
    CalibrationBlock block{};
    putU16(block, 0, 1200);
    putU16(block, 8, 3400);
    EXPECT_EQ(showCalibration(block).rows,
              (std::vector<CalibrationRow>{{"Режим №1", "Датчик №1", "1200", "3400", "2200"}}));
    putU16(block, 0, 3400);
    putU16(block, 8, 1200);
    EXPECT_EQ(showCalibration(block).rows.at(0).delta, "-2200");
    putU16(block, 0, 0);
    putU16(block, 8, 65535);
    EXPECT_EQ(showCalibration(block).rows.at(0).full, "65535");
    EXPECT_EQ(showCalibration(block).rows.at(0).delta, "65535");
}

// Cells parse as integers and are kept modulo 65536: -1 → FF FF, and 70000 - 65536 = 4464 = 0x1170
// → 70 11. Bytes 40 to 42 are set to 01 00 01, while bytes 2 to 7 and 43 onward keep their fill.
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
        CalibrationFields f;
        f.rows.push_back({"Режим №1", "Датчик №1", c.zero, c.full, "0"});
        ASSERT_FALSE(collectCalibration(f, block)) << c.zero;
        EXPECT_EQ(hexRange(block, 0, 2), c.bytes0to1) << c.zero;
        EXPECT_EQ(hexRange(block, 8, 2), c.bytes8to9) << c.full;
        EXPECT_EQ(hexRange(block, 40, 3), "01 00 01");
        EXPECT_EQ(hexRange(block, 2, 6), "77 77 77 77 77 77");
        EXPECT_EQ(hexRange(block, 43, 5), "77 77 77 77 77");
    }
}

// An empty row list writes nothing at all, and a cell that is not a number returns a message
// quoting it while leaving every byte as before.
TEST(Calibration, EmptyListLeavesTheBlockAndABadCellStopsTheCollection) {
    CalibrationBlock block;
    block.fill(0x77);
    const CalibrationBlock before = block;
    EXPECT_FALSE(collectCalibration(CalibrationFields{}, block));
    EXPECT_EQ(block, before);

    CalibrationFields f;
    f.rows.push_back({"Режим №1", "Датчик №1", "12x", "3400", "0"});
    const auto message = collectCalibration(f, block);
    ASSERT_TRUE(message);
    EXPECT_TRUE(message->contains("12x"));
    EXPECT_EQ(block, before);  // control bytes are not touched either
}

}  // namespace
}  // namespace vel::config
