/*
 * Converts between the bytes of a configuration record and FieldValues keyed by field. showField,
 * showBlock and showRecord decode each editor-held field into a QVariant, and collectField,
 * collectBlock and collectRecord encode values back into the bytes. FieldValues starts from each
 * field's initial value, except Code fields, which start absent. collectRecord fills a copy and
 * replaces the record only when all three blocks succeed. clearDeviceFilled zeroes the bytes the
 * device fills, and deviceSerial reads the serial text out of a passport block.
 */
#include "device/config_fields.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "device/field_codecs.h"
#include "device/field_texts.h"

namespace vel::config {
namespace {

// The nominal-load spin edit holds one decimal and cannot hold NaN or infinity.
double shownLoad(float stored) {
    // NaN becomes 0, and infinities are clamped to the float range. Then the value is rounded to
    // one decimal, so 12.345 becomes 12.3. Rounding a value at the float limit can push it past
    // that limit, hence the second clamp.
    if (std::isnan(stored)) return 0.0;
    const double max = std::numeric_limits<float>::max();
    const double v = std::clamp(static_cast<double>(stored), -max, max);
    const double rounded = std::round(v * 10.0) / 10.0;
    return std::clamp(rounded, -max, max);
}

std::uint8_t toByte(int v) {
    // Keeps the low 8 bits: 300 gives 44, and -1 gives 255.
    return static_cast<std::uint8_t>(v & 0xFF);
}

bool heldByEditor(const FieldSpec& f) {
    return f.group != EditorGroup::None;
}

// The table's fields of one block in the order of their bytes: a collection stops at the
// first bad value, so that order decides which message wins.
std::vector<const FieldSpec*> byOffset(const FieldTable& table, Block block) {
    // stable_sort keeps table order among fields at the same offset, such as several flags sharing
    // one byte.
    std::vector<const FieldSpec*> fields;
    for (const FieldSpec& f : table) {
        if (f.block == block) fields.push_back(&f);
    }
    std::stable_sort(fields.begin(), fields.end(),
                     [](const FieldSpec* a, const FieldSpec* b) { return a->offset < b->offset; });
    return fields;
}

Done collectField(const FieldSpec& f, const QVariant& value, std::span<std::uint8_t> block) {
    const auto field = block.subspan(f.offset, f.size);
    // Never and Device fields write nothing. Set fields ignore the editor's value: a flag ORs in
    // its mask and keeps the byte's other bits, and any other kind writes the byte of its initial
    // value.
    if (f.collect == Collect::Never || f.collect == Collect::Device) return {};
    if (f.collect == Collect::Set) {
        if (f.kind == FieldKind::Flag)
            field[0] |= f.mask;
        else
            field[0] = toByte(f.initial.toInt());
        return {};
    }
    switch (f.kind) {
        case FieldKind::Text:
            encodeText(value.toString(), field);
            break;
        case FieldKind::Year: {
            // The year is parsed after trimming, and a failure ends the collection with the
            // field's own invalidText. It is stored as 16 bits, and showField reads those bits
            // back as signed.
            const auto year = parseDecimal(trimBlanks(value.toString()));
            if (!year) return fail(f.invalidText, f.name);
            putU16(block, f.offset, static_cast<std::uint16_t>(*year));
            break;
        }
        case FieldKind::Date:
            putI32(block, f.offset, daysFromDate(value.toDate()));
            break;
        case FieldKind::Load:
            putFloat(block, f.offset, static_cast<float>(value.toDouble()));
            break;
        case FieldKind::Number:
        case FieldKind::Unsigned:
        case FieldKind::Choice:
            field[0] = toByte(value.toInt());
            break;
        case FieldKind::Flag:
            // Only this flag's mask bits are set or cleared. The rest of the byte is kept, because
            // it holds the other fields sharing it.
            field[0] =
                static_cast<std::uint8_t>(value.toBool() ? field[0] | f.mask : field[0] & ~f.mask);
            break;
        case FieldKind::Code: {
            const QString cell = value.toString();
            const auto code = parseDecimal(cell);
            if (!code) return fail(QString(text::kNotAnInteger).arg(cell), f.name);
            putU16(block, f.offset, static_cast<std::uint16_t>(*code));
            break;
        }
        // Firmware is never written from the editor.
        case FieldKind::Firmware:
            break;
    }
    return {};
}

}  // namespace

// Calibration, and any Block value other than Passport and Settings, falls through to the final
// return and maps to the calibration bytes.
std::span<std::uint8_t> blockBytes(ConfigRecord& record, Block block) {
    switch (block) {
        case Block::Passport:
            return record.passport;
        case Block::Settings:
            return record.settings;
        case Block::Calibration:
            break;
    }
    return record.calibration;
}

std::span<const std::uint8_t> blockBytes(const ConfigRecord& record, Block block) {
    // Reuses the mutable overload; the span handed back is const, so nothing is written through
    // it.
    return blockBytes(const_cast<ConfigRecord&>(record), block);
}

FieldValues::FieldValues(const FieldTable& table) : m_table(&table) {
    for (Block b : {Block::Passport, Block::Settings, Block::Calibration}) reset(b);
}

// Code fields are removed rather than set, so they read as absent. collectBlock then leaves a
// whole block untouched while a held Collect::Value field is missing.
void FieldValues::reset(Block block) {
    for (const FieldSpec& f : *m_table) {
        if (f.block != block || !heldByEditor(f)) continue;
        if (f.kind == FieldKind::Code)
            m_values.remove(f.key);
        else
            m_values.insert(f.key, f.initial);
    }
}

QVariant showField(const FieldSpec& f, std::span<const std::uint8_t> block) {
    const auto field = block.subspan(f.offset, f.size);
    // Number and Unsigned are clamped to the field's limits, but a Choice outside them gives -1:
    // with limits 0..3, a stored 7 gives -1. A Year of 0xFFFF shows as "-1", while a Code of
    // 0xFFFF shows as "65535".
    const int signedByte = static_cast<std::int8_t>(field[0]);
    switch (f.kind) {
        case FieldKind::Text:
            return decodeText(field);
        case FieldKind::Year:
            return QString::number(static_cast<std::int16_t>(getU16(block, f.offset)));
        case FieldKind::Date:
            return dateFromDays(getI32(block, f.offset));
        case FieldKind::Firmware:
            return decodeText(field.first(8)) + " (" + decodeText(field.subspan(8, 4)) + ")";
        case FieldKind::Load:
            return shownLoad(getFloat(block, f.offset));
        case FieldKind::Number:
            return f.limits.clamp(signedByte);
        case FieldKind::Unsigned:
            return f.limits.clamp(field[0]);
        case FieldKind::Choice:
            return signedByte >= f.limits.min && signedByte <= f.limits.max ? signedByte : -1;
        case FieldKind::Flag:
            return (field[0] & f.mask) != 0;
        case FieldKind::Code:
            return QString::number(getU16(block, f.offset));
    }
    return {};
}

void showBlock(Block block, std::span<const std::uint8_t> bytes, FieldValues& values) {
    for (const FieldSpec& f : values.table()) {
        // Fields of other blocks, and fields the editor does not hold, keep whatever `values`
        // already has.
        if (f.block == block && heldByEditor(f)) values.set(f.key, showField(f, bytes));
    }
}

FieldValues showRecord(const ConfigRecord& record, const FieldTable& table) {
    FieldValues values(table);
    for (Block b : {Block::Passport, Block::Settings, Block::Calibration})
        showBlock(b, blockBytes(record, b), values);
    return values;
}

Done collectBlock(Block block, const FieldValues& values, std::span<std::uint8_t> bytes) {
    // If any held Collect::Value field is missing from `values`, the block reports success without
    // touching `bytes`. A passport block is zeroed first, so its bytes are rebuilt from the fields
    // alone.
    const auto fields = byOffset(values.table(), block);
    const bool absent = std::any_of(fields.begin(), fields.end(), [&](const FieldSpec* f) {
        return heldByEditor(*f) && f->collect == Collect::Value && !values.has(f->key);
    });
    if (absent) return {};
    if (block == Block::Passport) std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
    for (const FieldSpec* f : fields) {
        // A field the editor does not hold keeps its bytes, unless the tool sets them itself.
        if (!heldByEditor(*f) && f->collect != Collect::Set) continue;
        // The first failing field ends the block with its message. The offset order decides which
        // message is shown when several values are bad.
        if (Done done = collectField(*f, values.value(f->key), bytes); !done) return done;
    }
    return {};
}

Done collectRecord(const FieldValues& values, ConfigRecord& record) {
    // All blocks are filled into a copy. If Settings fails after Passport succeeded, the record
    // keeps its old passport too.
    ConfigRecord planned = record;
    for (Block b : {Block::Passport, Block::Settings, Block::Calibration}) {
        if (Done done = collectBlock(b, values, blockBytes(planned, b)); !done) return done;
    }
    record = planned;
    return {};
}

void clearDeviceFilled(ConfigRecord& record, const FieldTable& table) {
    // Zeroes the bytes of each Collect::Device field, whatever their kind, within the block the
    // field belongs to.
    for (const FieldSpec& f : table) {
        if (f.collect != Collect::Device) continue;
        std::ranges::fill(blockBytes(record, f.block).subspan(f.offset, f.size), std::uint8_t{0});
    }
}

QString deviceSerial(const PassportBlock& block) {
    // The offset and size come from the default field table, whatever table the caller uses
    // elsewhere.
    const FieldSpec* f = findField("passport.deviceSerial");
    return decodeText(std::span(block).subspan(f->offset, f->size));
}

}  // namespace vel::config
