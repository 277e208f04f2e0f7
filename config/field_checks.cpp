/*
 * Checks the editor's collected values before a write and returns one InvalidField for each value
 * it refuses. The checks run in a fixed order: passport texts, then years, then typed dates, then
 * the first calibration row. A text or year whose trimmed value equals the baseline's is passed
 * without the code-page or range check. A year that is not a number, an impossible typed date and
 * a non-integer calibration cell are refused whatever the baseline holds. Messages name the field
 * through findField and fall back to the raw key.
 */
#include "config/field_checks.h"

#include <QDate>

#include "common/code_page.h"
#include "config/config_diff.h"
#include "config/editor_texts.h"
#include "config/field_codecs.h"

namespace vel::config {
namespace {

// The name used in messages: the table's name for the key, or the key itself when findField
// returns null.
QString fieldName(const char* key) {
    const FieldInfo* f = findField(QString::fromLatin1(key));
    return f ? f->name : QString::fromLatin1(key);
}

}  // namespace

// Round-trips the text through the code page. A character the encoding cannot hold comes back
// different, so the whole text fails the comparison.
bool fitsCodePage(const QString& text) {
    return fromWindows1251(toWindows1251(text)) == text;
}

// An empty text passes, since all_of over no characters is true. A mask left untouched, such as "
// .  .    ", also counts as blank.
bool isBlankDate(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c == u'.' || c.unicode() <= 0x20; });
}

std::vector<InvalidField> checkFields(const ConfigFields& current, const DateTexts& dates,
                                      const ConfigFields* baseline) {
    std::vector<InvalidField> out;
    // Each refusal is keyed by its config key, so the window can mark the matching control.
    auto refuse = [&out](const char* key, const QString& message) {
        out.push_back({QString::fromLatin1(key), message});
    };
    const PassportFields& p = current.passport;
    const PassportFields* b = baseline ? &baseline->passport : nullptr;

    // A pointer-to-member table lets one loop check all nine passport texts.
    struct Text {
        const char* key;
        const QString PassportFields::*member;
    };
    static const Text kTexts[] = {
        {"passport.craneType", &PassportFields::craneType},
        {"passport.craneSerial", &PassportFields::craneSerial},
        {"passport.craneMaker", &PassportFields::craneMaker},
        {"passport.craneOwner", &PassportFields::craneOwner},
        {"passport.deviceType", &PassportFields::deviceType},
        {"passport.deviceSerial", &PassportFields::deviceSerial},
        {"passport.deviceMaker", &PassportFields::deviceMaker},
        {"passport.installer", &PassportFields::installer},
        {"passport.accessCode", &PassportFields::accessCode},
    };
    for (const Text& t : kTexts) {
        const QString value = trimBlanks(p.*t.member);
        // An unchanged value came from the device or the file, and it passes even when the code
        // page cannot hold it.
        if (b && trimBlanks(b->*t.member) == value) continue;
        if (fitsCodePage(value)) continue;
        QString bad;
        // Collects each offending character once, in order of first appearance. Example: "ab😀😀"
        // gives bad = "😀", because the surrogate pair is tested as one character, not as two
        // halves.
        for (qsizetype i = 0; i < value.size(); ++i) {
            // A high surrogate at the very end has no partner and is tested alone.
            const qsizetype len = value[i].isHighSurrogate() && i + 1 < value.size() ? 2 : 1;
            const QString one = value.mid(i, len);
            if (!fitsCodePage(one) && !bad.contains(one)) bad += one;
            // Skips the low surrogate already taken with its high one.
            i += len - 1;
        }
        refuse(t.key, QString(text::kInvalidCodePage).arg(fieldName(t.key), bad));
    }

    struct Year {
        const char* key;
        const QString PassportFields::*member;
        const char* notANumber;
    };
    static const Year kYears[] = {
        {"passport.deviceYear", &PassportFields::deviceYear, text::kDeviceYearInvalid},
        {"passport.craneYear", &PassportFields::craneYear, text::kCraneYearInvalid},
    };
    for (const Year& y : kYears) {
        const QString value = trimBlanks(p.*y.member);
        // The parse comes before the baseline comparison, so a stored year that is not a number is
        // refused even when unchanged.
        const auto year = parseDecimal(value);
        if (!year) {
            refuse(y.key, QString::fromUtf8(y.notANumber));
            continue;
        }
        if (b && trimBlanks(b->*y.member) == value) continue;
        // Example: 1899 and 2101 are refused, while 1900 and 2100 pass.
        if (*year < kMinYear || *year > kMaxYear) {
            refuse(y.key, QString(text::kYearOutOfRange)
                              .arg(fieldName(y.key), value)
                              .arg(kMinYear)
                              .arg(kMaxYear));
        }
    }

    // Dates are judged from the text as typed, because the collected QDate cannot tell a blank
    // edit from digits that form no date.
    for (const auto& [key, typed] : {std::pair{"passport.inspected", dates.inspected},
                                     std::pair{"passport.installed", dates.installed}}) {
        if (isBlankDate(typed)) continue;
        // Example: "31.02.2020" holds digits but is no valid date, so it is refused. "01.03.2020"
        // passes.
        if (!QDate::fromString(typed, "dd.MM.yyyy").isValid()) {
            refuse(key, QString(text::kImpossibleDate).arg(fieldName(key), typed));
        }
    }

    // Only the first row (mode 1, sensor 1) is checked. With no rows, nothing is.
    if (!current.calibration.rows.empty()) {
        const CalibrationRow& row = current.calibration.rows.front();
        for (const auto& [key, cell] : {std::pair{"calibration.mode1.sensor1.zero", row.zero},
                                        std::pair{"calibration.mode1.sensor1.full", row.full}}) {
            // There is no baseline comparison here, so a stored cell that is not an integer is
            // refused too.
            if (!parseDecimal(cell)) {
                refuse(key, fieldName(key) + ": " + QString(text::kNotAnInteger).arg(cell));
            }
        }
    }
    return out;
}

}  // namespace vel::config
