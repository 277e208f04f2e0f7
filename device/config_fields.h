#pragma once

#include <QDate>
#include <QHash>
#include <QString>
#include <QVariant>
#include <span>

#include "common/outcome.h"
#include "device/config_record.h"
#include "device/field_table.h"

namespace vel::config {

using PassportBlock = decltype(ConfigRecord::passport);
using SettingsBlock = decltype(ConfigRecord::settings);
using CalibrationBlock = decltype(ConfigRecord::calibration);

std::span<std::uint8_t> blockBytes(ConfigRecord& record, Block block);
std::span<const std::uint8_t> blockBytes(const ConfigRecord& record, Block block);

// What the editor holds, field by field, keyed by the table's keys: a QVariant of the field
// kind's type. A new set starts at the table's design values; the editor's calibration codes
// are absent until the block is shown.
class FieldValues {
  public:
    explicit FieldValues(const FieldTable& table = fieldTable());

    const FieldTable& table() const { return *m_table; }
    bool has(const QString& key) const { return m_values.contains(key); }
    QVariant value(const QString& key) const { return m_values.value(key); }
    QString text(const QString& key) const { return value(key).toString(); }
    int number(const QString& key) const { return value(key).toInt(); }
    double load(const QString& key) const { return value(key).toDouble(); }
    bool flag(const QString& key) const { return value(key).toBool(); }
    QDate date(const QString& key) const { return value(key).toDate(); }

    void set(const QString& key, const QVariant& value) { m_values.insert(key, value); }
    void remove(const QString& key) { m_values.remove(key); }
    // Back to the design values for one block (the editor's codes absent again).
    void reset(Block block);

    bool operator==(const FieldValues& other) const { return m_values == other.m_values; }

  private:
    const FieldTable* m_table;
    QHash<QString, QVariant> m_values;
};

// One field as the editor shows it, read from its block's bytes.
QVariant showField(const FieldSpec& field, std::span<const std::uint8_t> block);
// Fills `values` with what one block's bytes show, for every field the editor holds.
void showBlock(Block block, std::span<const std::uint8_t> bytes, FieldValues& values);
FieldValues showRecord(const ConfigRecord& record, const FieldTable& table = fieldTable());

// Writes the editor's values of one block into its bytes, fields in the order of their bytes.
// The passport is rebuilt from zeros (the firmware stays zero: the device fills it); the
// settings change only the bytes of their fields; the calibration is left alone while the
// editor holds none of its codes. Stops at the first value that cannot be written (a year or a
// code that is no number), naming it; `bytes` then holds what was written before it.
Done collectBlock(Block block, const FieldValues& values, std::span<std::uint8_t> bytes);
// All three blocks into a copy of `record`, which changes only when every block collected.
Done collectRecord(const FieldValues& values, ConfigRecord& record);
// Zeroes the fields the device fills itself (Collect::Device, the firmware), as every write of
// the tool sends them, whatever a file held there.
void clearDeviceFilled(ConfigRecord& record, const FieldTable& table = fieldTable());

// The serial number as the passport holds it, for the file name.
QString deviceSerial(const PassportBlock& block);

}  // namespace vel::config
