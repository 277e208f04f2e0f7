#include "device/field_table.h"

#include <gtest/gtest.h>

#include <QSet>

#include "device/config_diff.h"
#include "device/field_checks.h"
#include "device/field_codecs.h"
#include "tests/device/extended_table.h"

namespace vel::config {
namespace {

// Every row lies inside its block, and no two rows share a byte unless they are flags with
// their own bits: a row with a wrong offset shows here before it corrupts a neighbour.
TEST(FieldTable, RowsAreUniqueAndNeverOverlap) {
    const ConfigRecord record;
    QSet<QString> keys, controls;
    for (const FieldSpec& f : fieldTable()) {
        EXPECT_FALSE(keys.contains(f.key)) << f.key.toStdString();
        keys.insert(f.key);
        EXPECT_FALSE(f.name.isEmpty()) << f.key.toStdString();
        EXPECT_LE(f.offset + f.size, blockBytes(record, f.block).size()) << f.key.toStdString();
        if (!f.objectName.isEmpty()) {
            EXPECT_FALSE(controls.contains(f.objectName)) << f.objectName.toStdString();
            controls.insert(f.objectName);
        }
        const bool needsControl = f.group != EditorGroup::None && f.group != EditorGroup::Carried &&
                                  f.group != EditorGroup::Calibration;
        EXPECT_EQ(needsControl, !f.objectName.isEmpty()) << f.key.toStdString();
        for (const FieldSpec& g : fieldTable()) {
            if (&f == &g || f.block != g.block) continue;
            const bool overlap = f.offset < g.offset + g.size && g.offset < f.offset + f.size;
            if (!overlap) continue;
            EXPECT_TRUE(f.kind == FieldKind::Flag && g.kind == FieldKind::Flag &&
                        !(f.mask & g.mask))
                << f.key.toStdString() << " overlaps " << g.key.toStdString();
        }
    }
}

TEST(FieldTable, ANewRowIsReadWrittenListedComparedAndChecked) {
    const FieldTable table = test::extendedTable();
    ConfigRecord record;
    record.settings[20] = 7;
    encodeText("Д-15", std::span(record.passport).subspan(361, 16));

    // Codec: shown from its bytes, collected back into them.
    FieldValues values = showRecord(record, table);
    EXPECT_EQ(values.number("settings.relayDelay"), 7);
    EXPECT_EQ(values.text("passport.contract"), "Д-15");
    EXPECT_EQ(FieldValues(table).number("settings.relayDelay"), 3);  // its design value
    values.set("settings.relayDelay", 9);
    values.set("passport.contract", "Д-16");
    values.set("passport.deviceYear", "2022");
    values.set("passport.craneYear", "2019");
    ConfigRecord written = record;
    ASSERT_TRUE(collectRecord(values, written).ok());
    EXPECT_EQ(written.settings[20], 9);
    EXPECT_EQ(decodeText(std::span(written.passport).subspan(361, 16)), "Д-16");

    // Lists and diffs: by name, where the shorter table only knows "байт 20".
    const auto changes = diffRecords(record, written, table);
    QStringList names;
    for (const FieldChange& c : changes) names << c.name;
    EXPECT_TRUE(names.contains("Задержка реле, с")) << names.join(", ").toStdString();
    EXPECT_TRUE(names.contains("Номер договора")) << names.join(", ").toStdString();
    SettingsBlock other = record.settings;
    other[20] = 9;
    EXPECT_EQ(differingFields(Block::Settings, record.settings, other, table),
              QStringList{"Задержка реле, с"});
    EXPECT_EQ(differingFields(Block::Settings, record.settings, other), QStringList{"байт 20"});
    EXPECT_TRUE(formatFields(listRecordFields(written, table)).contains("  Задержка реле, с: 9\n"));
    EXPECT_FALSE(formatFields(listRecordFields(written)).contains("Задержка реле"));
    QStringList edited;
    for (const FieldChange& c : diff(showRecord(record, table), values)) edited << c.key;
    EXPECT_TRUE(edited.contains("settings.relayDelay")) << edited.join(", ").toStdString();
    EXPECT_TRUE(edited.contains("passport.contract")) << edited.join(", ").toStdString();

    // Checks: a text the code page cannot hold is refused like any other text field.
    values.set("passport.contract", "№ Ω-1");
    const auto invalid = checkFields(values, {}, nullptr);
    ASSERT_EQ(invalid.size(), 1u);
    EXPECT_EQ(invalid[0].key, "passport.contract");
    EXPECT_TRUE(invalid[0].message.contains("Номер договора"));
}

}  // namespace
}  // namespace vel::config
