/*
 * Converts between the device's fixed-size Windows-1251 byte fields and QString, parses strict
 * decimal integers, and maps dates to day counts. encodeText first tries the whole trimmed text in
 * one encoder pass. Only when that pass reports an error or changes the length does it fall back
 * to encoding character by character, which keeps one character to one byte. trimBlanks is used
 * both here and by the field checks, so both judge the same trimmed text.
 */
#include "config/field_codecs.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cstring>

namespace vel::config {
namespace {

constexpr char kCodePage[] = "windows-1251";
// Day zero of the count. dateFromDays(1) is 31 December 1899, and dateFromDays(2) is 1 January
// 1900.
const QDate kDayZero(1899, 12, 30);

// One byte per character: encoded alone, with a fresh encoder because an error sticks to it,
// so an unmappable character cannot shift or spoil the rest.
char encodeChar(QStringView ch) {
    QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder.encode(ch);
    // A character the code page lacks, or one that encodes to anything but a single byte, becomes
    // '?'.
    return (encoder.hasError() || bytes.size() != 1) ? '?' : bytes[0];
}

}  // namespace

QString decodeText(std::span<const std::uint8_t> field) {
    // Without a zero byte, end is field.end() and the whole field is decoded.
    const auto end = std::find(field.begin(), field.end(), std::uint8_t{0});
    QStringDecoder decoder(kCodePage);
    return decoder.decode(QByteArrayView(field.data(), end - field.begin()));
}

void encodeText(const QString& text, std::span<std::uint8_t> field) {
    // Zeroing first leaves zero padding after a short text, and decodeText stops at that padding.
    std::fill(field.begin(), field.end(), std::uint8_t{0});
    const QString trimmed = trimBlanks(text);
    QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
    const QByteArray whole = encoder.encode(trimmed);
    // A length match means one byte per UTF-16 unit, so this path is skipped for any surrogate
    // pair. An overlong text is cut to the field.
    if (!encoder.hasError() && whole.size() == trimmed.size()) {
        std::copy_n(whole.begin(), std::min<std::size_t>(whole.size(), field.size()),
                    field.begin());
        return;
    }
    std::size_t out = 0;
    // Stops when the field is full. Example: a 40-character text in a 32-byte field fills all 32
    // bytes and drops the rest.
    for (qsizetype i = 0; i < trimmed.size() && out < field.size(); ++i) {
        // A high surrogate followed by a low one is one character and yields one byte. A lone
        // surrogate is encoded alone.
        const qsizetype len = (trimmed[i].isHighSurrogate() && i + 1 < trimmed.size() &&
                               trimmed[i + 1].isLowSurrogate())
                                  ? 2
                                  : 1;
        field[out++] = static_cast<std::uint8_t>(encodeChar(QStringView(trimmed).mid(i, len)));
        i += len - 1;
    }
}

QString trimBlanks(const QString& text) {
    // Example: "\t AB \n" becomes "AB". A text made only of blanks becomes empty.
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
    // An empty text, or a sign with no digits after it, is no number.
    if (i == text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        // Stopping at INT32_MAX + 1 keeps the 64-bit value from overflowing on long digit strings
        // while still letting "-2147483648" through. "2147483648" gets past this check but is
        // refused after the sign is applied.
        if (value > std::int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

QDate dateFromDays(std::int32_t days) {
    // Zero is the stored "no date", so day zero itself can never be shown.
    if (days == 0) return {};
    const QDate date = kDayZero.addDays(days);
    if (!date.isValid() || date.year() < 1 || date.year() > 9999) return {};
    return date;
}

std::int32_t daysFromDate(const QDate& date) {
    // An invalid date is stored as 0, the same value dateFromDays reads back as no date.
    if (!date.isValid()) return 0;
    return static_cast<std::int32_t>(kDayZero.daysTo(date));
}

}  // namespace vel::config
