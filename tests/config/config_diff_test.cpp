/*
 * Tests that compare two configurations field by field. A fixed baseline from loaded() is copied
 * and edited, then passed to diff() with a fresh baseline. diff() yields FieldChange entries that
 * carry the block, key, label and the before and after texts as the editor shows them, and
 * formatChanges() turns such a list into grouped text. diffRecords() and differingFields() work on
 * raw record bytes instead, and the last two tests check the passport byte ranges of fieldTable()
 * against collectPassport() and the input rules of checkFields().
 */
#include "config/config_diff.h"

#include <gtest/gtest.h>

#include <set>

#include "config/field_checks.h"
#include "config/field_codecs.h"

namespace vel::config {

// Lets GoogleTest print a FieldChange as its key and quoted old and new texts when an EXPECT_EQ on
// change lists fails.
void PrintTo(const FieldChange& c, std::ostream* os) {
    *os << c.key.toStdString() << " '" << c.before.toStdString() << "' -> '"
        << c.after.toStdString() << "'";
}

namespace {

// Baseline that every test edits; fields not set here keep the ConfigFields defaults, which is
// where old values such as stop 110, unload -4 and filter 8 in the expectations come from.
ConfigFields loaded() {
    ConfigFields f;
    f.passport.craneType = "КС-45717";
    f.passport.deviceSerial = "70815";
    f.passport.deviceYear = "2022";
    f.passport.craneYear = "2019";
    f.passport.installed = QDate(2022, 1, 1);
    f.passport.firmware = "1.2 (0005)";
    f.settings.nominalLoad = 10.0;
    // Only the first two of the four sensor flags are on, so turning sensor 4 on reads as a change
    // from "нет" to "да".
    f.settings.sensors = {true, true, false, false};
    // A single calibration row for mode 1, sensor 1: zero code 8000, 100 % code 20000 and their
    // difference 12000.
    f.calibration.rows.push_back({"Режим №1", "Датчик №1", "8000", "20000", "12000"});
    return f;
}

TEST(ConfigDiff, EachEditListsExactlyItsFieldWithOldAndNewValue) {
    // Each case edits a copy of the baseline and lists the exact changes expected, in order; an
    // empty list means diff must report nothing.
    struct Case {
        const char* name;
        std::function<void(ConfigFields&)> edit;
        std::vector<FieldChange> changes;
    } cases[] = {
        {"nothing", [](ConfigFields&) {}, {}},
        {"blanks around a text are no change",
         [](ConfigFields& f) { f.passport.craneType = "  КС-45717\t"; },
         {}},
        {"crane type",
         [](ConfigFields& f) { f.passport.craneType = "КС-55713"; },
         {{Block::Passport, "passport.craneType", "Тип крана", "КС-45717", "КС-55713"}}},
        {"device year",
         [](ConfigFields& f) { f.passport.deviceYear = "2023"; },
         {{Block::Passport, "passport.deviceYear", "Год выпуска прибора", "2022", "2023"}}},
        {"installation date cleared",
         [](ConfigFields& f) { f.passport.installed = QDate(); },
         {{Block::Passport, "passport.installed", "Дата установки", "01.01.2022", ""}}},
        {"nominal load at one decimal",
         [](ConfigFields& f) { f.settings.nominalLoad = 12.25; },
         {{Block::Settings, "settings.nominalLoad", "Грузоподъёмность лебёдки, т", "10.0",
           "12.3"}}},
        {"negative threshold",
         [](ConfigFields& f) { f.settings.unload = -10; },
         {{Block::Settings, "settings.unload", "Запрет по слабине, %", "-4", "-10"}}},
        {"a function flag",
         [](ConfigFields& f) { f.settings.functions[0] = true; },
         {{Block::Settings, "settings.functionPrevStop", "Функция «Предварительный останов»", "нет",
           "да"}}},
        {"a hidden sensor flag",
         [](ConfigFields& f) { f.settings.sensors[3] = true; },
         {{Block::Settings, "settings.sensor4", "Датчик нагрузки 4", "нет", "да"}}},
        {"calibration 100 % code",
         [](ConfigFields& f) { f.calibration.rows[0].full = "20500"; },
         {{Block::Calibration, "calibration.mode1.sensor1.full",
           "АЦП - \"100%\", Режим №1, Датчик №1", "20000", "20500"}}},
        {"the delta cell alone is no change",
         [](ConfigFields& f) { f.calibration.rows[0].delta = "1"; },
         {}},
        {"three fields in three blocks, in block order",
         [](ConfigFields& f) {
             // Edited calibration first and passport last while the expected list runs passport,
             // settings, calibration, so the result order comes from the blocks and not from the
             // edit order.
             f.calibration.rows[0].zero = "7999";
             f.settings.filter = 9;
             f.passport.craneOwner = "ООО";
         },
         {{Block::Passport, "passport.craneOwner", "Владелец", "", "ООО"},
          {Block::Settings, "settings.filter", "Коэф. фильтра", "8", "9"},
          {Block::Calibration, "calibration.mode1.sensor1.zero",
           "АЦП - \"0%\", Режим №1, Датчик №1", "8000", "7999"}}},
    };
    // The old side is a fresh loaded() each time, so every case starts from the same baseline, and
    // the case name is streamed to tell failures apart.
    for (const Case& c : cases) {
        ConfigFields after = loaded();
        c.edit(after);
        EXPECT_EQ(diff(loaded(), after), c.changes) << c.name;
    }
}

// An empty list gives the fixed no-changes text; otherwise each block gets one header followed by
// its changes, indented two spaces, as label: «old» → «new», with passport before settings.
TEST(ConfigDiff, FormatGroupsByBlockOrSaysNothingChanged) {
    EXPECT_EQ(formatChanges({}), "Нет изменений");
    ConfigFields after = loaded();
    after.passport.craneSerial = "77";
    after.passport.deviceSerial = "70816";
    after.settings.stop = 105;
    EXPECT_EQ(formatChanges(diff(loaded(), after)),
              "Паспорт (блок 4):\n"
              "  Зав. номер крана: «» → «77»\n"
              "  Зав. номер прибора: «70815» → «70816»\n"
              "Настройки (блок 2):\n"
              "  Запрет по значению Qср, %: «110» → «105»");
}

// diffRecords compares stored bytes, so values the editor would clamp still differ, and they are
// reported with their raw texts.
TEST(ConfigDiff, RecordsCompareRawBytesBeyondTheEditorsLimits) {
    ConfigRecord a, b;
    a.settings[4] = 125;
    b.settings[4] = 127;                          // the editor would show both as 125
    // Offset 16 + 8 + 2 * 3 = 30: mode 2 starts at 16, the 100 % codes start 8 bytes into a mode,
    // and sensor 4 is the fourth two-byte cell.
    putU16(b.calibration, 16 + 8 + 2 * 3, 5000);  // mode 2, sensor 4, 100 %
    // Byte 41 is reported as control2, and bit 7 of settings byte 14 as settings.valid.
    b.calibration[41] = 7;
    b.settings[14] = 0x80;
    const auto changes = diffRecords(a, b);
    std::vector<QString> keys;
    for (const auto& c : changes) keys.push_back(c.key);
    // Keys run settings then calibration; the untouched passport contributes nothing.
    EXPECT_EQ(keys,
              (std::vector<QString>{"settings.prevStop", "settings.valid",
                                    "calibration.mode2.sensor4.full", "calibration.control2"}));
    EXPECT_EQ(changes[0].before, "125");
    EXPECT_EQ(changes[0].after, "127");
}

// differingFields names every field whose bytes hold a differing bit, one name per flag field
// within a shared byte, and names bytes or bits that no field owns as "байт N": for example 356
// between firmware and access code, bit 6 of settings byte 14, bit 4 of byte 16 and settings byte
// 20.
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
        // Both sides start as 384 zero bytes, enough for passport offset 356, and one side gets
        // the mask flipped, so only the masked bits differ.
        std::vector<std::uint8_t> a(384, 0), b(384, 0);
        b[c.offset] ^= c.mask;
        EXPECT_EQ(differingFields(c.block, a, b), c.names) << c.offset;
    }
}

// The byte ranges of the table are where the collections really put each field.
TEST(ConfigDiff, TableRangesMatchWhereTheCollectionWritesEachPassportText) {
    // Each passport text field except firmware is filled with 'Z' five characters past its size;
    // after collecting, 'Z' must fill its table range exactly and appear nowhere else, so a wrong
    // offset, size or cut fails.
    for (const FieldInfo& f : fieldTable()) {
        if (f.block != Block::Passport || f.kind != FieldInfo::Kind::Text ||
            f.key == "passport.firmware") {
            // Firmware is skipped because collection writes its bytes as zero rather than the
            // text.
            continue;
        }
        PassportFields p;
        // Both years must be numbers or collection stops before the later fields, and the access
        // code is emptied so no other field puts a 'Z' into the block.
        p.deviceYear = "0";
        p.craneYear = "0";
        p.accessCode = "";
        const QString value(int(f.size) + 5, QChar(u'Z'));
        const std::map<QString, QString PassportFields::*> members = {
            {"passport.craneType", &PassportFields::craneType},
            {"passport.craneSerial", &PassportFields::craneSerial},
            {"passport.craneMaker", &PassportFields::craneMaker},
            {"passport.craneOwner", &PassportFields::craneOwner},
            {"passport.deviceType", &PassportFields::deviceType},
            {"passport.deviceSerial", &PassportFields::deviceSerial},
            {"passport.deviceMaker", &PassportFields::deviceMaker},
            {"passport.installer", &PassportFields::installer},
            {"passport.accessCode", &PassportFields::accessCode},
        };
        // Every passport text key in the table needs a member here; an unmapped key fails the test
        // instead of being skipped.
        ASSERT_TRUE(members.count(f.key)) << f.key.toStdString();
        p.*members.at(f.key) = value;
        PassportBlock block{};
        ASSERT_FALSE(collectPassport(p, block));
        for (std::size_t i = 0; i < block.size(); ++i) {
            const bool inside = i >= f.offset && i < f.offset + f.size;
            EXPECT_EQ(block[i] == 'Z', inside) << f.key.toStdString() << " byte " << i;
        }
    }
}

// checkFields returns one entry per bad field with its key and message. Dates are checked from
// their typed texts in DateTexts, and values equal to the optional base passed third are let
// through.
TEST(FieldChecks, InvalidInputIsNamedAndUntouchedDeviceValuesPass) {
    struct Case {
        const char* name;
        std::function<void(ConfigFields&, DateTexts&)> edit;
        std::vector<QString> keys;
        const char* messagePart;
    } cases[] = {
        {"all good", [](ConfigFields&, DateTexts&) {}, {}, ""},
        {"impossible date",
         [](ConfigFields&, DateTexts& d) { d.installed = "31.02.2022"; },
         {"passport.installed"},
         "Поле «Дата установки»: такой даты нет («31.02.2022»)"},
        {"half-typed date",
         [](ConfigFields&, DateTexts& d) { d.inspected = "12.0 .    "; },
         {"passport.inspected"},
         "Дата проверки в ОТК"},
        {"empty date mask", [](ConfigFields&, DateTexts& d) { d.inspected = "..  "; }, {}, ""},
        {"year out of range",
         [](ConfigFields& f, DateTexts&) { f.passport.craneYear = "3000"; },
         {"passport.craneYear"},
         "Поле «Год выпуска крана»: год 3000 вне допустимого диапазона"},
        {"year not a number",
         [](ConfigFields& f, DateTexts&) { f.passport.deviceYear = "20a2"; },
         {"passport.deviceYear"},
         "Неправильно указан год изготовления регистратора параметров!"},
        {"character outside the code page",
         [](ConfigFields& f, DateTexts&) { f.passport.craneOwner = "ООО «Ω-кран»"; },
         {"passport.craneOwner"},
         "Поле «Владелец»: символы «Ω»"},
        {"emoji outside the code page",
         [](ConfigFields& f, DateTexts&) { f.passport.installer = "Петров 🙂"; },
         {"passport.installer"},
         "«🙂»"},
        {"calibration code not a number",
         [](ConfigFields& f, DateTexts&) { f.calibration.rows[0].zero = "12x"; },
         {"calibration.mode1.sensor1.zero"},
         "АЦП - \"0%\""},
        {"two at once",
         [](ConfigFields& f, DateTexts& d) {
             f.passport.deviceYear = "1800";
             d.installed = "00.00.0000";
         },
         {"passport.deviceYear", "passport.installed"},
         "1800"},
    };
    for (const Case& c : cases) {
        ConfigFields f = loaded();
        // The installation date is typed as the baseline's 01.01.2022 and the inspection date left
        // empty, so "all good" has nothing to report, and the mask "..  " also counts as no date.
        DateTexts dates{"01.01.2022", ""};
        c.edit(f, dates);
        const ConfigFields base = loaded();
        const auto invalid = checkFields(f, dates, &base);
        std::vector<QString> keys;
        QString messages;
        for (const auto& i : invalid) {
            keys.push_back(i.key);
            messages += i.message + "\n";
        }
        // Both key lists are sorted, so the test does not fix the order in which checkFields
        // reports; the messages are joined and only searched for a fragment.
        std::sort(keys.begin(), keys.end());
        std::vector<QString> expected = c.keys;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(keys, expected) << c.name << ": " << messages.toStdString();
        EXPECT_TRUE(messages.contains(QString::fromUtf8(c.messagePart)))
            << c.name << ": " << messages.toStdString();
    }
    // A year the device already holds is written back as it is, whatever it is.
    ConfigFields odd = loaded();
    // "-1234" equals the base given in the next call, so it passes there; with no base the same
    // value is one invalid field.
    odd.passport.deviceYear = "-1234";
    EXPECT_TRUE(checkFields(odd, {}, &odd).empty());
    EXPECT_EQ(checkFields(odd, {}, nullptr).size(), 1u);
}

}  // namespace
}  // namespace vel::config
