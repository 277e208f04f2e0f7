#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>
#include <vector>

#include "device/config_fields.h"
#include "device/config_record.h"

namespace vel::config {

struct FieldValue {
    const FieldSpec* field;
    QString value;
};

struct FieldChange {
    Block block;
    QString key;
    QString name;
    QString before;
    QString after;
    bool operator==(const FieldChange&) const = default;
};

// The text with every control character (C0, DEL, C1) shown as "\xNN", for a terminal.
QString escapeControls(const QString& text);

// One value as a person reads it: texts trimmed, dates "dd.MM.yyyy", flags "да"/"нет".
QString displayText(const FieldSpec& field, const QVariant& value);

// What the editor holds, field by field, in table order (a code the editor does not hold is
// listed empty).
std::vector<FieldValue> listFields(const FieldValues& values);
// What the bytes hold, every field of the table: raw values (no editor limits).
std::vector<FieldValue> listRecordFields(const ConfigRecord& record,
                                         const FieldTable& table = fieldTable());

// The fields whose values differ, in the order of `before`. Texts compare after trimming,
// as a collection would store them.
std::vector<FieldChange> diff(const FieldValues& before, const FieldValues& after);
// The bytes compared: every field whose bytes differ (shown exactly when the texts read the
// same), then per block every range of differing bytes that no field shows ("байт 361").
std::vector<FieldChange> diffRecords(const ConfigRecord& before, const ConfigRecord& after,
                                     const FieldTable& table = fieldTable());
std::vector<FieldChange> diffLists(const std::vector<FieldValue>& before,
                                   const std::vector<FieldValue>& after);
// What writing `planned` over `held` changes in the device: the fields the device fills
// itself (the firmware) are no change whatever the tool sends there.
std::vector<FieldChange> writeChanges(const ConfigRecord& held, const ConfigRecord& planned,
                                      const FieldTable& table = fieldTable());

// Grouped by block, one line per field: "  Тип крана: «А» → «Б»"; "Нет изменений" when empty.
QString formatChanges(const std::vector<FieldChange>& changes);

// Grouped by block, one line per field: "  Тип крана: КС-45717", each line ending in '\n'.
QString formatFields(const std::vector<FieldValue>& fields);

// Names of the fields whose bytes differ between two images of a block; a differing byte that
// belongs to no field is named by its offset.
QStringList differingFields(Block block, std::span<const std::uint8_t> a,
                            std::span<const std::uint8_t> b,
                            const FieldTable& table = fieldTable());

}  // namespace vel::config
