#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <span>
#include <vector>

#include "config/config_fields.h"
#include "config/config_record.h"

namespace vel::config {

// One named field of the configuration record: where its bytes lie, its stable English key
// (the command line's JSON uses it) and its Russian name (what a person reads).
struct FieldInfo {
    Block block;
    QString key;
    QString name;
    std::size_t offset;
    std::size_t size;
    enum class Kind { Text, Number, Flag, Date };
    Kind kind;
    std::uint8_t mask = 0xFF;  // for flags: the bits of the one byte that belong to this field
};

// Every interpreted field of the three blocks, in the order blocks 4, 2, 1.
const std::vector<FieldInfo>& fieldTable();
const FieldInfo* findField(const QString& key);

// "Паспорт", "Настройки", "Нормировки".
QString blockName(Block block);
// The block's number on the wire: 4, 2, 1.
int blockNumber(Block block);

struct FieldValue {
    Block block;
    FieldInfo::Kind kind;
    QString key;
    QString name;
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

// What the editor shows, field by field (the firmware included, the hidden controls too).
std::vector<FieldValue> listFields(const ConfigFields& fields);
// What the bytes hold, field by field: raw values (no editor limits), every calibration code of
// modes 1 and 2, the control bytes.
std::vector<FieldValue> listRecordFields(const ConfigRecord& record);

// The fields whose values differ, in the order of `before`. Texts compare after trimming,
// as a collection would store them.
std::vector<FieldChange> diff(const ConfigFields& before, const ConfigFields& after);
std::vector<FieldChange> diffRecords(const ConfigRecord& before, const ConfigRecord& after);
std::vector<FieldChange> diffLists(const std::vector<FieldValue>& before,
                                   const std::vector<FieldValue>& after);

// Grouped by block, one line per field: "  Тип крана: «А» → «Б»"; "Нет изменений" when empty.
QString formatChanges(const std::vector<FieldChange>& changes);

// Names of the fields whose bytes differ between two images of a block; a differing byte that
// belongs to no field is named by its offset.
QStringList differingFields(Block block, std::span<const std::uint8_t> a,
                            std::span<const std::uint8_t> b);

}  // namespace vel::config
