#pragma once

#include <QHash>
#include <QString>
#include <vector>

#include "device/config_fields.h"

namespace vel::config {

inline constexpr int kMinYear = 1900;
inline constexpr int kMaxYear = 2100;

// A value the write refuses, with the field's key and a message that names it.
struct InvalidField {
    QString key;
    QString message;
};

// The date fields as typed, by key: a text that holds digits but no real date is refused.
using DateTexts = QHash<QString, QString>;

// Input the write refuses: a year or calibration code that is not a number, an impossible
// date, a year outside kMinYear..kMaxYear, a text the device's code page cannot hold. A value
// equal to the baseline's (what the device or the opened file holds) is not the user's input,
// so it is refused only when it cannot be collected at all. Listed in table order.
std::vector<InvalidField> checkFields(const FieldValues& current, const DateTexts& dates,
                                      const FieldValues* baseline);

// True when the text survives Windows-1251 unchanged.
bool fitsCodePage(const QString& text);
// Empty, or only the input mask's separators and blanks.
bool isBlankDate(const QString& text);

}  // namespace vel::config
