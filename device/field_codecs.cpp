/*
 * Converts field values between device bytes and the editor's types: code-page text, blank
 * trimming, strict decimal parsing and day-count dates.
 */
#include "device/field_codecs.h"

#include <algorithm>

#include "common/code_page.h"

namespace vel::config {
namespace {

const QDate kDayZero(1899, 12, 30);

}  // namespace

QString decodeText(std::span<const std::uint8_t> field) {
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    // Without a zero byte, find returns the end and the whole field is read.
    return fromWindows1251(QByteArrayView(field.data(), end - field.begin()));
}

void encodeText(const QString& text, std::span<std::uint8_t> field) {
    // Zeroing first leaves no bytes of a longer old text behind a shorter new one.
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    // One byte per character, so cutting to the field never splits or shifts anything.
    const QByteArray bytes = toWindows1251(trimBlanks(text));
    std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), field.size()), field.begin());
}

QString trimBlanks(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 0x20) ++first;
    while (last > first && text[last - 1].unicode() <= 0x20) --last;
    return text.mid(first, last - first);
}

std::optional<std::int32_t> parseDecimal(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // An empty text or a lone sign is no number.
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        // The bound allows one past INT32_MAX, so "-2147483648" survives the loop; "2147483648"
        // survives it too but fails the check after the sign.
        if (value > std::int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

QDate dateFromDays(std::int32_t days) {
    // Day 0 is the null date, matching daysFromDate, which writes an invalid date as 0.
    if (days == 0) return {};
    const QDate date = kDayZero.addDays(days);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999) return {};
    return date;
}

std::int32_t daysFromDate(const QDate& date) {
    if (!date.isValid()) return 0;
    return static_cast<std::int32_t>(kDayZero.daysTo(date));
}

}  // namespace vel::config
