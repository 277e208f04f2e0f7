#pragma once

#include <QString>
#include <vector>

#include "config/config_fields.h"

namespace vel::config {

inline constexpr int kMinYear = 1900;
inline constexpr int kMaxYear = 2100;

// A value the write refuses, with the field's key (config_diff.h) and a message that names it.
struct InvalidField {
    QString key;
    QString message;
};

// The two date edits as typed: a text that holds digits but no real date is refused.
struct DateTexts {
    QString installed;
    QString inspected;
};

// Input the write refuses: a year or calibration code that is not a number, an impossible
// date, a year outside kMinYear..kMaxYear, a text the device's code page cannot hold. A value
// equal to the baseline's (what the device or the opened file holds) is not the user's input,
// so it is refused only when it cannot be collected at all.
std::vector<InvalidField> checkFields(const ConfigFields& current, const DateTexts& dates,
                                      const ConfigFields* baseline);

// True when the text survives Windows-1251 unchanged.
bool fitsCodePage(const QString& text);
// Empty, or only the input mask's separators and blanks.
bool isBlankDate(const QString& text);

}  // namespace vel::config
