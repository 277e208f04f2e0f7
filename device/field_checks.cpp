/*
 * Validates the editor's values before a write and builds a message for each value it refuses.
 * checkFields walks the table, skipping fields the editor does not show and fields a write does
 * not take from the editor, and judges each remaining field by its kind. Texts and years left as
 * the baseline holds them are spared the stricter checks.
 */
#include "device/field_checks.h"

#include <QDate>

#include "common/code_page.h"
#include "device/field_codecs.h"
#include "device/field_texts.h"

namespace vel::config {
namespace {

QString unwritableCharacters(const QString& value) {
    QString bad;
    for (qsizetype i = 0; i < value.size(); ++i) {
        // A high surrogate and the unit after it are tested and reported as one character; the
        // loop step then skips the second unit.
        const qsizetype len = value[i].isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
        const QString one = value.mid(i, len);
        if (!fitsCodePage(one) && !bad.contains(one)) bad += one;
        i += len - 1;
    }
    return bad;
}

}  // namespace

bool fitsCodePage(const QString& text) {
    // The text fits only when encoding and decoding return it unchanged.
    return fromWindows1251(toWindows1251(text)) == text;
}

bool isBlankDate(const QString& text) {
    // An empty text counts as blank, so a date never typed passes.
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == u'.' || c.unicode() <= 0x20; });
}

std::vector<InvalidField> checkFields(const FieldValues& current, const DateTexts& dates,
                                      const FieldValues* baseline) {
    std::vector<InvalidField> out;
    for (const FieldSpec& f : current.table()) {
        if (f.group == EditorGroup::None || f.collect != Collect::Value) continue;
        const QString value = trimBlanks(current.text(f.key));
        const bool asBefore = baseline && trimBlanks(baseline->text(f.key)) == value;
        switch (f.kind) {
            case FieldKind::Text:
                if (!asBefore && !fitsCodePage(value)) {
                    out.push_back(
                        {f.key,
                         QString(text::kInvalidCodePage).arg(f.name, unwritableCharacters(value))});
                }
                break;
            case FieldKind::Year: {
                const auto year = parseDecimal(value);
                // A year that is no number is refused even when it equals the baseline, since it
                // cannot be collected. The range is checked only for changed values, so 1850 typed
                // anew is refused but 1850 read from the device is kept.
                if (!year) {
                    out.push_back({f.key, f.invalidText});
                } else if (!asBefore && (*year < kMinYear || *year > kMaxYear)) {
                    out.push_back({f.key, QString(text::kYearOutOfRange)
                                              .arg(f.name, value)
                                              .arg(kMinYear)
                                              .arg(kMaxYear)});
                }
                break;
            }
            case FieldKind::Date: {
                // Dates are judged by the typed text rather than the held QDate, so digits that
                // name no real day are caught.
                const QString typed = dates.value(f.key);
                if (!isBlankDate(typed) && !QDate::fromString(typed, "dd.MM.yyyy").isValid()) {
                    out.push_back({f.key, QString(text::kImpossibleDate).arg(f.name, typed)});
                }
                break;
            }
            case FieldKind::Code:
                // Codes are checked only while the editor holds them, and only the two codes in
                // the Calibration group get this far.
                if (current.has(f.key) && !parseDecimal(current.text(f.key))) {
                    out.push_back(
                        {f.key,
                         f.name + ": " + QString(text::kNotAnInteger).arg(current.text(f.key))});
                }
                break;
            default:
                break;
        }
    }
    return out;
}

}  // namespace vel::config
