#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <vector>

#include "device/config_record.h"

namespace vel::config {

struct Limits {
    int min;
    int max;
    int clamp(int v) const { return v < min ? min : (v > max ? max : v); }
};

// How a field's bytes read, and what the editor holds for it (the QVariant's type).
enum class FieldKind {
    Text,      // Windows-1251, zero-padded (QString)
    Year,      // signed 16 bits, held as typed text that must be a number (QString)
    Date,      // days since 30.12.1899 in 32 bits (QDate, null for none)
    Firmware,  // "<8 characters> (<4 characters>)" (QString)
    Load,      // 32-bit float, held with one decimal (double)
    Number,    // one signed byte, shown clamped to the limits (int)
    Unsigned,  // one unsigned byte, shown clamped to the limits (int)
    Choice,    // one signed byte choosing an item, -1 when outside the limits (int)
    Flag,      // the `mask` bits of one byte (bool)
    Code,      // unsigned 16 bits, held as the table cell's text (QString)
};

// What a collection does with the field's bytes.
enum class Collect {
    Value,   // writes what the editor holds
    Set,     // writes `initial` (a flag: sets its bits) whatever the editor holds
    Never,   // shown only: its bytes stay as they are
    Device,  // the device writes it itself: what the tool sends there changes nothing
};

// Where the editor shows the field. Carried: held through the window without a control.
enum class EditorGroup {
    None,
    Crane,
    Device,
    Calibration,
    Load,
    Thresholds,
    Functions,
    Extra,
    Hidden,
    Carried
};

// The control the editor builds for a field the window's layout does not place by hand.
enum class Control { Auto, Line, Password, ReadOnly, Radio };

// One field of the configuration record: everything the codecs, the change lists, the checks,
// the editor and vel-cli know of it.
struct FieldSpec {
    QString key;   // stable English key (vel-cli's JSON)
    QString name;  // Russian name in change lists and messages
    Block block = Block::Passport;
    std::size_t offset = 0;
    std::size_t size = 0;
    FieldKind kind = FieldKind::Text;
    std::uint8_t mask = 0xFF;
    Limits limits{0, 0};  // numbers: the allowed range; texts: the editor's length
    QVariant initial;     // the editor's design value; for Collect::Set what is written
    Collect collect = Collect::Value;
    EditorGroup group = EditorGroup::None;
    QString objectName;   // the editor's control
    QString label;        // its caption there
    QStringList items;    // Choice and Radio: the captions of the choices
    QString invalidText;  // Year: what a collection says when the text is no number
    Control control = Control::Auto;
    bool visible = true;
};

using FieldTable = std::vector<FieldSpec>;

// Every field of the three blocks, in the order blocks 4, 2, 1 are listed to a person. Adding a
// field is adding a row here: codecs, lists, diff, checks, the editor and vel-cli follow.
const FieldTable& fieldTable();
const FieldSpec* findField(const QString& key, const FieldTable& table = fieldTable());

// "Паспорт", "Настройки", "Нормировки".
QString blockName(Block block);
// The block's number on the wire: 4, 2, 1.
int blockNumber(Block block);

}  // namespace vel::config
