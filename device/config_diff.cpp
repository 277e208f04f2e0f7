/*
 * Turns configuration values and record bytes into readable per-field texts and compares them,
 * giving lists of changes that carry block, key, name and the texts before and after. Editor
 * values take one path: listFields renders each held field with displayText, and diffLists matches
 * the two lists by key and compares the texts. Record bytes take another: diffRecords checks each
 * block field by field, falls back to exact text or hex when two texts read the same, then adds
 * ranges of bytes no field covers. writeChanges drops device-filled fields from that result, and
 * formatChanges and formatFields print lists under a block heading.
 */
#include "device/config_diff.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <tuple>

#include "device/field_codecs.h"

namespace vel::config {
namespace {

QString yesNo(bool b) {
    return b ? "да" : "нет";
}

// What the bytes hold without the editor's limits: the number as stored, the load in full.
QString rawText(const FieldSpec& f, std::span<const std::uint8_t> block) {
    // Unlike the editor, no limits are applied here. A load keeps 7 significant digits rather than
    // one decimal. Number and Choice read their byte as signed, so 0xFF gives "-1", while Unsigned
    // gives "255". Every other kind goes through showField and displayText.
    switch (f.kind) {
        case FieldKind::Load:
            return QString::number(static_cast<double>(getFloat(block, f.offset)), 'g', 7);
        case FieldKind::Number:
        case FieldKind::Choice:
            return QString::number(static_cast<std::int8_t>(block[f.offset]));
        case FieldKind::Unsigned:
            return QString::number(block[f.offset]);
        default:
            // Shown on terminals too: a control character in a device's text must not act there.
            return escapeControls(displayText(f, showField(f, block)));
    }
}

QString hexBytes(std::span<const std::uint8_t> bytes) {
    QStringList out;
    // Two uppercase hex digits per byte, joined by spaces: {0x0A, 0xFF} gives "0A FF".
    for (std::uint8_t b : bytes) out << QString("%1").arg(b, 2, 16, QChar(u'0')).toUpper();
    return out.join(' ');
}

// Whether the field's bytes differ, a flag's only in its own bits.
bool fieldDiffers(const FieldSpec& f, std::span<const std::uint8_t> a,
                  std::span<const std::uint8_t> b) {
    // Every one-byte field is compared only through its mask, so flags sharing a byte stay apart.
    // With a = 0b0101, b = 0b0001, a field of mask 0b0100 differs but one of mask 0b0001 does not.
    // Wider fields compare all their bytes.
    if (f.size == 1) return ((a[f.offset] ^ b[f.offset]) & f.mask) != 0;
    return !std::equal(a.begin() + f.offset, a.begin() + f.offset + f.size, b.begin() + f.offset);
}

// Two values whose shown texts are equal though their bytes are not (a trailing space, a
// control character, bytes after the text's end): the text as stored, escaped, or the bytes.
std::pair<QString, QString> exactTexts(const FieldSpec& f, std::span<const std::uint8_t> a,
                                       std::span<const std::uint8_t> b) {
    // A text is first shown decoded and escaped but not trimmed, which reveals a trailing space or
    // a control character. When even that reads the same, for example when only the bytes after
    // the text's end differ, the whole field is shown in hex.
    const auto fa = a.subspan(f.offset, f.size), fb = b.subspan(f.offset, f.size);
    if (f.kind == FieldKind::Text) {
        const QString ta = escapeControls(decodeText(fa)), tb = escapeControls(decodeText(fb));
        if (ta != tb) return {ta, tb};
    }
    return {"байты " + hexBytes(fa), "байты " + hexBytes(fb)};
}

// The differing bytes of a block that no field shows, as ranges of neighbouring bytes.
std::vector<FieldChange> unnamedChanges(Block block, std::span<const std::uint8_t> a,
                                        std::span<const std::uint8_t> b, const FieldTable& table) {
    // A mask of the bits of each byte that some field of this block covers. A one-byte field adds
    // its mask, a wider field all eight bits. Fields running past the block's end are cut there.
    std::vector<std::uint8_t> shown(a.size(), 0);
    for (const FieldSpec& f : table) {
        if (f.block != block) continue;
        for (std::size_t i = f.offset; i < f.offset + f.size && i < shown.size(); ++i)
            shown[i] |= f.size == 1 ? f.mask : 0xFF;
    }
    std::vector<FieldChange> out;
    const std::size_t n = std::min(a.size(), b.size());
    // A byte counts only if it differs in bits no field covers, and a run of such neighbours
    // becomes one change. If bytes 5, 6 and 7 differ that way, one entry "байты 5–7" is made,
    // keyed by its first offset. Only the shorter image's length is compared.
    for (std::size_t i = 0; i < n;) {
        if (((a[i] ^ b[i]) & ~shown[i]) == 0) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        while (end < n && ((a[end] ^ b[end]) & ~shown[end]) != 0) ++end;
        const QString name =
            end - i == 1 ? QString("байт %1").arg(i) : QString("байты %1–%2").arg(i).arg(end - 1);
        const QString key =
            QString("%1.byte%2").arg(blockName(block)).arg(i);  // no field's key looks like it
        out.push_back(
            {block, key, name, hexBytes(a.subspan(i, end - i)), hexBytes(b.subspan(i, end - i))});
        i = end;
    }
    return out;
}

}  // namespace

// Works on UTF-16 code units. Each one below 0x20 or in 0x7F–0x9F becomes "\x" with two uppercase
// hex digits, so ESC gives "\x1B" and DEL "\x7F". Every other character, Cyrillic included, passes
// unchanged.
QString escapeControls(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // C0 (ESC, CR, BEL, ...), DEL and C1: a terminal acts on them instead of showing them.
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F)) {
            out += QStringLiteral("\\x") + QString::number(u, 16).toUpper().rightJustified(2, u'0');
        } else {
            out += c;
        }
    }
    return out;
}

// A Load keeps one decimal, so 12.345 gives "12.3". An invalid date gives an empty text. Firmware
// is the only text kind left untrimmed.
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

// Fields of group None are skipped. A held field missing from `values` is listed with an empty
// text, so diff compares it as empty; a Code field is missing after FieldValues::reset.
std::vector<FieldValue> listFields(const FieldValues& values) {
    std::vector<FieldValue> out;
    for (const FieldSpec& f : values.table()) {
        if (f.group == EditorGroup::None) continue;
        out.push_back({&f, values.has(f.key) ? displayText(f, values.value(f.key)) : QString()});
    }
    return out;
}

// Unlike listFields, every field of the table is listed, group None included, and each is read
// from the bytes.
std::vector<FieldValue> listRecordFields(const ConfigRecord& record, const FieldTable& table) {
    std::vector<FieldValue> out;
    for (const FieldSpec& f : table) out.push_back({&f, rawText(f, blockBytes(record, f.block))});
    return out;
}

// Indexed by key, so each entry of `before` finds its counterpart in `after`, and a key missing
// there compares as an empty text. Keys found only in `after` are never reported. With duplicate
// keys in `after`, QHash::insert keeps the last.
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
    std::vector<FieldChange> out;
    // Changes come block by block in this fixed order: within a block, the named fields come first
    // in table order, then the unnamed byte ranges. Two fields can read the same through rawText
    // although their bytes differ, for example a text that differs only in a trailing blank. Such
    // a field is then shown with exactTexts.
    for (Block block : {Block::Passport, Block::Settings, Block::Calibration}) {
        const auto a = blockBytes(before, block), b = blockBytes(after, block);
        for (const FieldSpec& f : table) {
            if (f.block != block || !fieldDiffers(f, a, b)) continue;
            QString was = rawText(f, a), now = rawText(f, b);
            if (was == now) std::tie(was, now) = exactTexts(f, a, b);
            out.push_back({block, f.key, f.name, was, now});
        }
        std::ranges::move(unnamedChanges(block, a, b, table), std::back_inserter(out));
    }
    return out;
}

std::vector<FieldChange> writeChanges(const ConfigRecord& held, const ConfigRecord& planned,
                                      const FieldTable& table) {
    // Changes whose key names a Collect::Device field are removed. A key that names no field, such
    // as an unnamed byte range, finds no FieldSpec and is kept.
    auto changes = diffRecords(held, planned, table);
    std::erase_if(changes, [&table](const FieldChange& c) {
        const FieldSpec* f = findField(c.key, table);
        return f && f->collect == Collect::Device;
    });
    return changes;
}

QString formatChanges(const std::vector<FieldChange>& changes) {
    // A heading "name (блок N):" is written whenever the block differs from the previous entry's.
    // The list is not sorted, so changes that alternate between blocks repeat the heading.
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

// An empty list gives an empty string, with no placeholder text.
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

// Works per byte rather than per range. Each field covering a differing byte is named once, so
// bytes 10 and 11 of a field over 10–13 give its name once. A one-byte field counts only when the
// difference touches its mask. Each byte no field names is listed on its own, so two such
// neighbours give two entries.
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
