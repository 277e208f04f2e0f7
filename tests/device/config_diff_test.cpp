/*
 * Checks how edits and raw bytes turn into lists of named changes, and how field checks reject
 * input. The field-level diff compares two FieldValues and lists changes in block order (passport,
 * settings, calibration) with display texts. The record-level diff compares the bytes themselves,
 * so values the editor would clamp or hide still differ. differingFields maps changed bits to
 * field names, or to byte offsets where no field shows them. checkFields returns one entry per
 * invalid key and lets values equal to a given base pass.
 */
#include "device/config_diff.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "device/field_checks.h"
#include "device/field_codecs.h"

namespace vel::config {

// gtest finds this printer by argument lookup in FieldChange's namespace, so a failed comparison
// prints key, old and new text instead of raw object bytes.
void PrintTo(const FieldChange& c, std::ostream* os) {
    *os << c.key.toStdString() << " '" << c.before.toStdString() << "' -> '"
        << c.after.toStdString() << "'";
}

namespace {

// The calibration cell keys used below, for mode 1, sensor 1.
const QString kZero = "calibration.mode1.sensor1.zero";
const QString kFull = "calibration.mode1.sensor1.full";

// A baseline as after reading a device; tests call it for both sides, so only the case's edit
// differs. Keys not set here appear in expected diffs with their default texts, e.g. unload "-4",
// filter "8", stop "110", owner "" and flags "нет".
FieldValues loaded() {
    FieldValues f;
    f.set("passport.craneType", "КС-45717");
    f.set("passport.deviceSerial", "70815");
    f.set("passport.deviceYear", "2022");
    f.set("passport.craneYear", "2019");
    f.set("passport.installed", QDate(2022, 1, 1));
    f.set("passport.firmware", "1.2 (0005)");
    f.set("settings.nominalLoad", 10.0);
    f.set("settings.sensor1", true);
    f.set("settings.sensor2", true);
    f.set(kZero, "8000");
    f.set(kFull, "20000");
    return f;
}

// Shows that texts are compared after trimming blanks, a date shows as dd.MM.yyyy and a cleared
// one as "", and nominal load is shown at one decimal, so 12.25 appears as "12.3".
TEST(ConfigDiff, EachEditListsExactlyItsFieldWithOldAndNewValue) {
    struct Case {
        const char* name;
        std::function<void(FieldValues&)> edit;
        std::vector<FieldChange> changes;
    } cases[] = {
        {"nothing", [](FieldValues&) {}, {}},
        {"blanks around a text are no change",
         [](FieldValues& f) { f.set("passport.craneType", "  КС-45717\t"); },
         {}},
        {"crane type",
         [](FieldValues& f) { f.set("passport.craneType", "КС-55713"); },
         {{Block::Passport, "passport.craneType", "Тип крана", "КС-45717", "КС-55713"}}},
        {"device year",
         [](FieldValues& f) { f.set("passport.deviceYear", "2023"); },
         {{Block::Passport, "passport.deviceYear", "Год выпуска прибора", "2022", "2023"}}},
        {"installation date cleared",
         [](FieldValues& f) { f.set("passport.installed", QDate()); },
         {{Block::Passport, "passport.installed", "Дата установки", "01.01.2022", ""}}},
        {"nominal load at one decimal",
         [](FieldValues& f) { f.set("settings.nominalLoad", 12.25); },
         {{Block::Settings, "settings.nominalLoad", "Грузоподъёмность лебёдки, т", "10.0",
           "12.3"}}},
        {"negative threshold",
         [](FieldValues& f) { f.set("settings.unload", -10); },
         {{Block::Settings, "settings.unload", "Запрет по слабине, %", "-4", "-10"}}},
        {"a function flag",
         [](FieldValues& f) { f.set("settings.functionPrevStop", true); },
         {{Block::Settings, "settings.functionPrevStop", "Функция «Предварительный останов»", "нет",
           "да"}}},
        {"a hidden sensor flag",
         [](FieldValues& f) { f.set("settings.sensor4", true); },
         {{Block::Settings, "settings.sensor4", "Датчик нагрузки 4", "нет", "да"}}},
        {"calibration 100 % code",
         [](FieldValues& f) { f.set(kFull, "20500"); },
         {{Block::Calibration, "calibration.mode1.sensor1.full",
           "АЦП - \"100%\", Режим №1, Датчик №1", "20000", "20500"}}},
        {"three fields in three blocks, in block order",
         [](FieldValues& f) {
             // Edited in reverse block order on purpose; the expected list is passport, settings,
             // calibration, so diff orders by block, not by edit.
             f.set(kZero, "7999");
             f.set("settings.filter", 9);
             f.set("passport.craneOwner", "ООО");
         },
         {{Block::Passport, "passport.craneOwner", "Владелец", "", "ООО"},
          {Block::Settings, "settings.filter", "Коэф. фильтра", "8", "9"},
          {Block::Calibration, "calibration.mode1.sensor1.zero",
           "АЦП - \"0%\", Режим №1, Датчик №1", "8000", "7999"}}},
    };
    // Each case starts from a fresh copy, so edits of earlier cases never leak into later ones.
    for (const Case& c : cases) {
        FieldValues after = loaded();
        c.edit(after);
        // The first argument is the old state; its values land in before and the edited ones in
        // after.
        EXPECT_EQ(diff(loaded(), after), c.changes) << c.name;
    }
}

// An empty list gives a fixed sentence; otherwise each block gets a header with its number,
// followed by its changes as name: «before» → «after».
TEST(ConfigDiff, FormatGroupsByBlockOrSaysNothingChanged) {
    EXPECT_EQ(formatChanges({}), "Нет изменений");
    FieldValues after = loaded();
    after.set("passport.craneSerial", "77");
    after.set("passport.deviceSerial", "70816");
    after.set("settings.stop", 105);
    EXPECT_EQ(formatChanges(diff(loaded(), after)),
              "Паспорт (блок 4):\n"
              "  Зав. номер крана: «» → «77»\n"
              "  Зав. номер прибора: «70815» → «70816»\n"
              "Настройки (блок 2):\n"
              "  Запрет по значению Qср, %: «110» → «105»");
}

// The record diff reads raw bytes, so two bytes the editor clamps to the same value still count as
// changed. The calibration offset is 16 bytes per mode, 8 per zero/full row and 2 per sensor: mode
// 2 full starts at 24, sensor 4 adds 6, giving 30. Byte 41 is the second control byte and bit 7 of
// settings byte 14 is the validity flag.
TEST(ConfigDiff, RecordsCompareRawBytesBeyondTheEditorsLimits) {
    ConfigRecord a, b;
    a.settings[4] = 125;
    b.settings[4] = 127;                          // the editor would show both as 125
    putU16(b.calibration, 16 + 8 + 2 * 3, 5000);  // mode 2, sensor 4, 100 %
    b.calibration[41] = 7;
    b.settings[14] = 0x80;
    const auto changes = diffRecords(a, b);
    std::vector<QString> keys;
    for (const auto& c : changes) keys.push_back(c.key);
    EXPECT_EQ(keys,
              (std::vector<QString>{"settings.prevStop", "settings.valid",
                                    "calibration.mode2.sensor4.full", "calibration.control2"}));
    // Before and after hold the stored numbers, not the clamped ones the editor would show.
    EXPECT_EQ(changes[0].before, "125");
    EXPECT_EQ(changes[0].after, "127");
}

// Records compare by their bytes: a difference the shown text hides is listed with the exact
// text or the bytes, and bytes no field shows are named by their offsets.
TEST(ConfigDiff, RecordsDifferingOnlyInBytesTheTextHidesAreNeverTheSame) {
    // Each case changes one thing in b; the expected entry is the single change diffRecords must
    // report.
    struct Case {
        const char* name;
        std::function<void(ConfigRecord&)> change;
        FieldChange expected;
    };
    // Zeroes the whole text field first, so bytes left from an earlier text never remain; the
    // copied bytes carry no terminator of their own.
    const auto text = [](ConfigRecord& r, std::size_t at, std::size_t size, QByteArray bytes) {
        std::ranges::fill(std::span(r.passport).subspan(at, size), 0);
        std::copy(bytes.begin(), bytes.end(), r.passport.begin() + at);
    };
    // A visible difference is shown as text, with control characters escaped as \xNN. Bytes after
    // the terminating zero cannot appear in text, so the whole 32-byte field is shown as hex.
    // Unnamed bytes get keys by block and offset, and neighbouring ones merge into a single range
    // entry.
    const Case cases[] = {
        {"a trailing space",
         [&](ConfigRecord& r) { text(r, 172, 32, "KS "); },
         {Block::Passport, "passport.craneType", "Тип крана", "KS", "KS "}},
        {"a control character",
         [&](ConfigRecord& r) { text(r, 172, 32, "KS\x1B[2J"); },
         {Block::Passport, "passport.craneType", "Тип крана", "KS", "KS\\x1B[2J"}},
        {"bytes after the text's end",
         [&](ConfigRecord& r) { text(r, 172, 32, QByteArray("KS\0\x07", 4)); },
         {Block::Passport, "passport.craneType", "Тип крана",
          "байты 4B 53" + QString(" 00").repeated(30),
          "байты 4B 53 00 07" + QString(" 00").repeated(28)}},
        {"passport byte 361",
         [](ConfigRecord& r) { r.passport[361] = 1; },
         {Block::Passport, "Паспорт.byte361", "байт 361", "00", "01"}},
        {"settings byte 20",
         [](ConfigRecord& r) { r.settings[20] = 0xFF; },
         {Block::Settings, "Настройки.byte20", "байт 20", "00", "FF"}},
        {"neighbouring unnamed bytes",
         [](ConfigRecord& r) { r.settings[21] = r.settings[22] = 2; },
         {Block::Settings, "Настройки.byte21", "байты 21–22", "00 00", "02 02"}},
        {"a bit of a byte no flag shows",
         [](ConfigRecord& r) { r.settings[14] = 0x40; },
         {Block::Settings, "Настройки.byte14", "байт 14", "00", "40"}},
    };
    // Both records begin with the same "KS" text at offset 172, so only the case's change
    // separates them.
    for (const Case& c : cases) {
        ConfigRecord a, b;
        text(a, 172, 32, "KS");
        b = a;
        c.change(b);
        const auto changes = diffRecords(a, b);
        // ASSERT stops this test before changes[0] is read from an empty or longer list.
        ASSERT_EQ(changes.size(), 1u) << c.name;
        EXPECT_EQ(changes[0], c.expected) << c.name;
        // Even changes no field shows must not be reported as "no changes".
        EXPECT_NE(formatChanges(changes), "Нет изменений") << c.name;
    }
}

// Each case flips the bits in mask at one offset. Offset 33 lies inside the serial at 32..47, 49
// is the high byte of the year at 48..49, and 9 is the high byte of the first 100 % cell at 8..9.
// Mask 0x21 on settings byte 14 sets bits 0 and 5, so two function flags are named at once; bit 6
// there and bit 4 of byte 16 belong to no flag.
TEST(ConfigDiff, DifferingBytesAreNamedByTheirFieldOrOffset) {
    struct Case {
        Block block;
        std::size_t offset;
        std::uint8_t mask;
        QStringList names;
    } cases[] = {
        {Block::Passport, 33, 0x01, {"Зав. номер прибора"}},
        {Block::Passport, 49, 0x80, {"Год выпуска прибора"}},
        {Block::Passport, 356, 0x01, {"байт 356"}},
        {Block::Settings, 5, 0x01, {"Запрет по значению Qср, %"}},
        {Block::Settings,
         14,
         0x21,
         {"Функция «Предварительный останов»", "Функция «Идикация нагрузки в процентах»"}},
        {Block::Settings, 14, 0x40, {"байт 14"}},
        {Block::Settings, 16, 0x10, {"байт 16"}},
        {Block::Settings, 20, 0xFF, {"байт 20"}},
        {Block::Calibration, 9, 0x01, {"АЦП - \"100%\", Режим №1, Датчик №1"}},
        {Block::Calibration, 42, 0x01, {"Контрольный байт 3"}},
    };
    for (const Case& c : cases) {
        // Fixed 384-byte zero buffers serve every block; only the flipped bits differ.
        std::vector<std::uint8_t> a(384, 0), b(384, 0);
        b[c.offset] ^= c.mask;
        EXPECT_EQ(differingFields(c.block, a, b), c.names) << c.offset;
    }
}

// Date fields are checked by their typed mask text, not by a QDate: a fully empty mask passes as
// "no date", while a half-typed or impossible one is rejected. Values equal to the base record
// pass untouched.
TEST(FieldChecks, InvalidInputIsNamedAndUntouchedDeviceValuesPass) {
    struct Case {
        const char* name;
        std::function<void(FieldValues&, DateTexts&)> edit;
        std::vector<QString> keys;
        const char* messagePart;
    } cases[] = {
        {"all good", [](FieldValues&, DateTexts&) {}, {}, ""},
        {"impossible date",
         [](FieldValues&, DateTexts& d) { d["passport.installed"] = "31.02.2022"; },
         {"passport.installed"},
         "Поле «Дата установки»: такой даты нет («31.02.2022»)"},
        {"half-typed date",
         [](FieldValues&, DateTexts& d) { d["passport.inspected"] = "12.0 .    "; },
         {"passport.inspected"},
         "Дата проверки в ОТК"},
        {"empty date mask",
         [](FieldValues&, DateTexts& d) { d["passport.inspected"] = "..  "; },
         {},
         ""},
        {"year out of range",
         [](FieldValues& f, DateTexts&) { f.set("passport.craneYear", "3000"); },
         {"passport.craneYear"},
         "Поле «Год выпуска крана»: год 3000 вне допустимого диапазона"},
        {"year not a number",
         [](FieldValues& f, DateTexts&) { f.set("passport.deviceYear", "20a2"); },
         {"passport.deviceYear"},
         "Неправильно указан год изготовления регистратора параметров!"},
        {"character outside the code page",
         [](FieldValues& f, DateTexts&) { f.set("passport.craneOwner", "ООО «Ω-кран»"); },
         {"passport.craneOwner"},
         "Поле «Владелец»: символы «Ω»"},
        {"emoji outside the code page",
         [](FieldValues& f, DateTexts&) { f.set("passport.installer", "Петров 🙂"); },
         {"passport.installer"},
         "«🙂»"},
        {"calibration code not a number",
         [](FieldValues& f, DateTexts&) { f.set(kZero, "12x"); },
         {"calibration.mode1.sensor1.zero"},
         "АЦП - \"0%\""},
        {"two at once",
         [](FieldValues& f, DateTexts& d) {
             f.set("passport.deviceYear", "1800");
             d["passport.installed"] = "00.00.0000";
         },
         {"passport.deviceYear", "passport.installed"},
         "1800"},
    };
    for (const Case& c : cases) {
        FieldValues f = loaded();
        // The default date texts match loaded(), so only a case's own edit can fail a check.
        DateTexts dates{{"passport.installed", "01.01.2022"}, {"passport.inspected", ""}};
        c.edit(f, dates);
        const FieldValues base = loaded();
        const auto invalid = checkFields(f, dates, &base);
        std::vector<QString> keys;
        QString messages;
        for (const auto& i : invalid) {
            keys.push_back(i.key);
            messages += i.message + "\n";
        }
        // Sorting both lists makes the test independent of the order in which checkFields reports
        // keys.
        std::sort(keys.begin(), keys.end());
        std::vector<QString> expected = c.keys;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys, expected) << c.name << ": " << messages.toStdString();
        // An empty messagePart is contained in any text, so cases without a message check only the
        // keys.
        EXPECT_TRUE(messages.contains(QString::fromUtf8(c.messagePart)))
            << c.name << ": " << messages.toStdString();
    }
    // A year the device already holds is written back as it is, whatever it is.
    FieldValues odd = loaded();
    // A year outside any sensible range, set on both sides of the check.
    odd.set("passport.deviceYear", "-1234");
    // With the same values as base, the year counts as untouched and passes.
    EXPECT_TRUE(checkFields(odd, {}, &odd).empty());
    // Without a base, the same year is checked and rejected, giving exactly one entry.
    EXPECT_EQ(checkFields(odd, {}, nullptr).size(), 1u);
}

}  // namespace
}  // namespace vel::config
