#include "device/config_diff.h"

#include <optional>

#include "device/field_codecs.h"

namespace vel::config {
namespace {

QString yesNo(bool b) {
    return b ? "да" : "нет";
}

// What the bytes hold without the editor's limits: the number as stored, the load in full.
QString rawText(const FieldSpec& f, std::span<const std::uint8_t> block) {
    switch (f.kind) {
        case FieldKind::Load:
            return QString::number(static_cast<double>(getFloat(block, f.offset)), 'g', 7);
        case FieldKind::Number:
        case FieldKind::Choice:
            return QString::number(static_cast<std::int8_t>(block[f.offset]));
        case FieldKind::Unsigned:
            return QString::number(block[f.offset]);
        default:
            return displayText(f, showField(f, block));
    }
}

}  // namespace

QString displayText(const FieldSpec& f, const QVariant& value) {
    switch (f.kind) {
        case FieldKind::Text:
        case FieldKind::Year:
        case FieldKind::Code:
            return trimBlanks(value.toString());
        case FieldKind::Firmware:
            return value.toString();
        case FieldKind::Date: {
            const QDate d = value.toDate();
            return d.isValid() ? d.toString("dd.MM.yyyy") : QString();
        }
        case FieldKind::Load:
            return QString::number(value.toDouble(), 'f', 1);
        case FieldKind::Number:
        case FieldKind::Unsigned:
        case FieldKind::Choice:
            return QString::number(value.toInt());
        case FieldKind::Flag:
            return yesNo(value.toBool());
    }
    return {};
}

std::vector<FieldValue> listFields(const FieldValues& values) {
    std::vector<FieldValue> out;
    for (const FieldSpec& f : values.table()) {
        if (f.group == EditorGroup::None) continue;
        out.push_back({&f, values.has(f.key) ? displayText(f, values.value(f.key)) : QString()});
    }
    return out;
}

std::vector<FieldValue> listRecordFields(const ConfigRecord& record, const FieldTable& table) {
    std::vector<FieldValue> out;
    for (const FieldSpec& f : table) out.push_back({&f, rawText(f, blockBytes(record, f.block))});
    return out;
}

std::vector<FieldChange> diffLists(const std::vector<FieldValue>& before,
                                   const std::vector<FieldValue>& after) {
    QHash<QString, const FieldValue*> byKey;
    for (const FieldValue& v : after) byKey.insert(v.field->key, &v);
    std::vector<FieldChange> out;
    for (const FieldValue& b : before) {
        const FieldValue* a = byKey.value(b.field->key, nullptr);
        const QString now = a ? a->value : QString();
        if (now != b.value)
            out.push_back({b.field->block, b.field->key, b.field->name, b.value, now});
    }
    return out;
}

std::vector<FieldChange> diff(const FieldValues& before, const FieldValues& after) {
    return diffLists(listFields(before), listFields(after));
}

std::vector<FieldChange> diffRecords(const ConfigRecord& before, const ConfigRecord& after,
                                     const FieldTable& table) {
    return diffLists(listRecordFields(before, table), listRecordFields(after, table));
}

std::vector<FieldChange> writeChanges(const ConfigRecord& held, const ConfigRecord& planned,
                                      const FieldTable& table) {
    auto changes = diffRecords(held, planned, table);
    std::erase_if(changes, [&table](const FieldChange& c) {
        const FieldSpec* f = findField(c.key, table);
        return f && f->collect == Collect::Device;
    });
    return changes;
}

QString formatChanges(const std::vector<FieldChange>& changes) {
    if (changes.empty()) return "Нет изменений";
    QStringList lines;
    std::optional<Block> current;
    for (const FieldChange& c : changes) {
        if (c.block != current) {
            current = c.block;
            lines << QString("%1 (блок %2):").arg(blockName(c.block)).arg(blockNumber(c.block));
        }
        lines << QString("  %1: «%2» → «%3»").arg(c.name, c.before, c.after);
    }
    return lines.join('\n');
}

QString formatFields(const std::vector<FieldValue>& fields) {
    QString out;
    std::optional<Block> block;
    for (const FieldValue& v : fields) {
        if (v.field->block != block) {
            block = v.field->block;
            out += QString("%1 (блок %2):\n").arg(blockName(*block)).arg(blockNumber(*block));
        }
        out += QString("  %1: %2\n").arg(v.field->name, v.value);
    }
    return out;
}

QStringList differingFields(Block block, std::span<const std::uint8_t> a,
                            std::span<const std::uint8_t> b, const FieldTable& table) {
    QStringList names;
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t delta = a[i] ^ b[i];
        if (!delta) continue;
        bool named = false;
        for (const FieldSpec& f : table) {
            if (f.block != block || i < f.offset || i >= f.offset + f.size) continue;
            if (f.size == 1 && !(delta & f.mask)) continue;
            named = true;
            if (!names.contains(f.name)) names << f.name;
        }
        if (!named) names << QString("байт %1").arg(i);
    }
    return names;
}

}  // namespace vel::config
