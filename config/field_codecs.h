#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>

namespace vel::config {

// Windows-1251 text up to the first zero byte, or the whole field when none is zero.
QString decodeText(std::span<const std::uint8_t> field);
// Writes the trimmed text from the field's first byte and zeroes the rest. A text longer than
// the field is cut to it; a character the code page lacks becomes '?', so one character is
// always one byte and a neighbouring field is never touched.
void encodeText(const QString& text, std::span<std::uint8_t> field);

// Drops leading and trailing spaces and control characters (everything up to U+0020).
QString trimBlanks(const QString& text);
// A decimal integer with an optional sign, nothing else; fits in 32 bits.
std::optional<std::int32_t> parseDecimal(const QString& text);

// Dates count days after 30 December 1899; 0 and days outside years 1..9999 mean no date.
QDate dateFromDays(std::int32_t days);
std::int32_t daysFromDate(const QDate& date);

std::uint16_t getU16(std::span<const std::uint8_t> bytes, std::size_t at);
void putU16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value);
std::int32_t getI32(std::span<const std::uint8_t> bytes, std::size_t at);
void putI32(std::span<std::uint8_t> bytes, std::size_t at, std::int32_t value);
float getFloat(std::span<const std::uint8_t> bytes, std::size_t at);
void putFloat(std::span<std::uint8_t> bytes, std::size_t at, float value);

}  // namespace vel::config
