#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <optional>
#include <span>

#include "link/little_endian.h"

namespace vel::config {

using link::getFloat;
using link::getI32;
using link::getU16;
using link::putFloat;
using link::putI32;
using link::putU16;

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

}  // namespace vel::config
