/*
 * Builds a calibration protocol from a CalibrationRecord in two forms: plain-text lines, and HTML
 * that QTextDocument lays out into an A4 PDF. It also fills the record's device and passport
 * fields from the passport block, and produces warnings for each sensor. One kind of warning is a
 * stored code that is too far from the confirmed one; the other is a 0 % code that is not below
 * the 100 % code. writeCalibrationRecord first renders the PDF into memory, then writes the text
 * file, then the PDF. If the PDF write fails, it puts the earlier text file back or removes the
 * new one.
 */
#include "normalization/calibration_record.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QLocale>
#include <QMarginsF>
#include <QPageSize>
#include <QPdfWriter>
#include <QStringList>
#include <QTextDocument>
#include <cstdlib>
#include <optional>

#include "common/whole_file.h"
#include "device/config_diff.h"

namespace vel::normalization {
namespace {

// The string is trimmed both for the test and for the output, so a value of only spaces also shows
// as a dash.
QString orDash(const QString& s) {
    return s.trimmed().isEmpty() ? QStringLiteral("—") : s.trimmed();
}

QString tonnes(const std::optional<double>& t) {
    return t ? QLocale(QLocale::Russian).toString(*t, 'g', 7) + QStringLiteral(" т")
             : QStringLiteral("—");
}

// This overload is for optional numbers such as spreads and confirmed codes. An empty optional
// shows a dash, just as a blank string does above.
template <typename T>
QString orDash(const std::optional<T>& value) {
    return value ? QString::number(*value) : QStringLiteral("—");
}

// Builds one line per calibration point: the code before the session, the code the technician
// confirmed, the code stored now, and the spread when the key was sent. The last two optionals
// show a dash when the point was not taken in this session.
QString pointText(const char* name, std::uint16_t before, std::optional<std::uint16_t> confirmed,
                  std::uint16_t stored, std::optional<int> spread) {
    return QStringLiteral("  %1: было %2, подтверждено %3, записано %4, разброс при записи %5")
        .arg(QLatin1String(name))
        .arg(before)
        .arg(orDash(confirmed))
        .arg(stored)
        .arg(orDash(spread));
}

// The plain-text form carries the same content as html(), but the program line comes third here
// and last in the HTML head table.
QStringList lines(const CalibrationRecord& r) {
    QStringList out;
    out << QStringLiteral("Протокол нормировки датчиков ограничителя ВЕЛ");
    out << QString();
    out << QStringLiteral("Дата и время: %1")
               .arg(r.when.toString(QStringLiteral("dd.MM.yyyy hh:mm")));
    out << QStringLiteral("Специалист: %1").arg(orDash(r.technician));
    out << QStringLiteral("Программа: vel-service %1").arg(orDash(r.toolVersion));
    out << QStringLiteral("Прибор: %1, зав. № %2, прошивка %3")
               .arg(orDash(r.deviceType), orDash(r.deviceSerial), orDash(r.firmware));
    out << QStringLiteral("Кран: %1, зав. № %2").arg(orDash(r.craneType), orDash(r.craneSerial));
    out << QStringLiteral("Владелец: %1").arg(orDash(r.craneOwner));
    // Mode and sensor numbers are 0-based in the record and shown 1-based, so mode 0 prints as
    // "№1" and sensor 0 as "Д1".
    out << QStringLiteral("Режим №%1").arg(r.mode + 1);
    out << QStringLiteral("Порог стабильности: %1 ед. АЦП за 5 с").arg(r.stabilityThreshold);
    for (const SensorCalibration& s : r.sensors) {
        if (!s.present) continue;
        out << QString();
        out << QStringLiteral("Датчик Д%1").arg(s.sensor + 1);
        out << pointText("0%", s.zeroBefore, s.zeroConfirmed, s.zeroAfter, s.zeroSpread);
        out << pointText("100%", s.fullBefore, s.fullConfirmed, s.fullAfter, s.fullSpread);
        // Each delta is computed in int, so an inverted pair gives a negative number instead of
        // wrapping: zero 900 and full 500 give -400.
        out << QStringLiteral("  Дельта: было %1, стало %2")
                   .arg(int(s.fullBefore) - int(s.zeroBefore))
                   .arg(int(s.fullAfter) - int(s.zeroAfter));
        out << QStringLiteral("  Нагрузка: номинальная %1, фактическая %2")
                   .arg(tonnes(s.need), tonnes(s.fakt));
        // The warnings are recomputed from the stored codes and the threshold saved in the record,
        // so the text and the PDF always list the same warnings.
        for (const QString& w : calibrationWarnings(s, r.stabilityThreshold)) {
            out << QStringLiteral("  Внимание: ") + w;
        }
    }
    // The passport section is left out when setPassport found no visible passport field.
    if (!r.passport.empty()) {
        out << QString();
        out << QStringLiteral("Паспорт прибора");
        for (const auto& [name, value] : r.passport) {
            out << QStringLiteral("  %1: %2").arg(name, orDash(value));
        }
    }
    out << QString();
    out << QStringLiteral("Подпись специалиста: ____________________ / %1 /")
               .arg(orDash(r.technician));
    out << QStringLiteral(
        "Представитель владельца крана: ____________________ / "
        "____________________ /");
    return out;
}

// The text is escaped, so a name containing < or & cannot break the markup; header selects th
// instead of td.
QString cell(const QString& text, bool header = false) {
    const QString tag = header ? QStringLiteral("th") : QStringLiteral("td");
    return QStringLiteral("<%1>%2</%1>").arg(tag, text.toHtmlEscaped());
}

QString row(const QStringList& cells, bool header = false) {
    QString html = QStringLiteral("<tr>");
    for (const QString& c : cells) html += cell(c, header);
    return html + QStringLiteral("</tr>");
}

// The record as a document: a head table, one table per present sensor, the passport, and
// the signature lines.
QString html(const CalibrationRecord& r) {
    // The same opening tag starts the head table, each sensor table and the passport table: full
    // width, bordered, with no cell spacing.
    const QString table =
        QStringLiteral("<table border='1' cellspacing='0' cellpadding='4' width='100%'>");
    QString h = QStringLiteral("<html><body style='font-family:DejaVu Sans; font-size:10pt'>");
    h += QStringLiteral("<h2>Протокол нормировки датчиков ограничителя ВЕЛ</h2>");
    h += table;
    h += row({QStringLiteral("Дата и время"), r.when.toString(QStringLiteral("dd.MM.yyyy hh:mm"))});
    h += row({QStringLiteral("Специалист"), orDash(r.technician)});
    h += row({QStringLiteral("Прибор"),
              QStringLiteral("%1, зав. № %2").arg(orDash(r.deviceType), orDash(r.deviceSerial))});
    h += row({QStringLiteral("Прошивка прибора"), orDash(r.firmware)});
    h += row({QStringLiteral("Кран"),
              QStringLiteral("%1, зав. № %2").arg(orDash(r.craneType), orDash(r.craneSerial))});
    h += row({QStringLiteral("Владелец"), orDash(r.craneOwner)});
    h += row({QStringLiteral("Режим"), QStringLiteral("№%1").arg(r.mode + 1)});
    h += row({QStringLiteral("Порог стабильности"),
              QStringLiteral("%1 ед. АЦП за 5 с").arg(r.stabilityThreshold)});
    h += row(
        {QStringLiteral("Программа"), QStringLiteral("vel-service %1").arg(orDash(r.toolVersion))});
    h += QStringLiteral("</table>");
    // Absent sensors are skipped, so a record with no present sensor has only the head table, the
    // passport and the signatures.
    for (const SensorCalibration& s : r.sensors) {
        if (!s.present) continue;
        h += QStringLiteral("<h3>Датчик Д%1</h3>").arg(s.sensor + 1) + table;
        h +=
            row({QString(), QStringLiteral("0%"), QStringLiteral("100%"), QStringLiteral("Дельта")},
                true);
        h += row({QStringLiteral("До нормировки"), QString::number(s.zeroBefore),
                  QString::number(s.fullBefore),
                  QString::number(int(s.fullBefore) - int(s.zeroBefore))});
        // Confirmed codes and spreads have no delta, so their last cell stays empty to keep the
        // four columns aligned.
        h += row({QStringLiteral("Подтверждено специалистом"), orDash(s.zeroConfirmed),
                  orDash(s.fullConfirmed), QString()});
        h += row({QStringLiteral("Записано в прибор"), QString::number(s.zeroAfter),
                  QString::number(s.fullAfter),
                  QString::number(int(s.fullAfter) - int(s.zeroAfter))});
        h += row({QStringLiteral("Разброс при записи, ед."), orDash(s.zeroSpread),
                  orDash(s.fullSpread), QString()});
        h += QStringLiteral("</table>");
        // tonnes() is escaped on its own because the surrounding template already holds markup.
        h += QStringLiteral("<p>Нагрузка: номинальная %1, фактическая %2</p>")
                 .arg(tonnes(s.need).toHtmlEscaped(), tonnes(s.fakt).toHtmlEscaped());
        for (const QString& w : calibrationWarnings(s, r.stabilityThreshold)) {
            h += QStringLiteral("<p style='color:#c00000'><b>Внимание:</b> %1</p>")
                     .arg(w.toHtmlEscaped());
        }
    }
    if (!r.passport.empty()) {
        h += QStringLiteral("<h3>Паспорт прибора</h3>") + table;
        for (const auto& [name, value] : r.passport) h += row({name, orDash(value)});
        h += QStringLiteral("</table>");
    }
    // The signature line is built through arg(), so the technician's name is escaped here, unlike
    // the fixed owner line below.
    h += QStringLiteral("<p><br>Подпись специалиста: ____________________ / %1 /</p>")
             .arg(orDash(r.technician).toHtmlEscaped());
    h += QStringLiteral(
        "<p><br>Представитель владельца крана: ____________________ / "
        "____________________ /</p>");
    return h + QStringLiteral("</body></html>");
}

// completeBaseName keeps everything before the last dot, so "/x/protocol.v2.pdf" becomes
// "/x/protocol.v2.txt". A bare file name gets "." as its directory.
QString textPathFor(const QString& pdfPath) {
    const QFileInfo info(pdfPath);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".txt");
}

// Lays the record out in memory, so that nothing is on disk before both files can be written.
Outcome<QByteArray> renderPdf(const CalibrationRecord& record, const QString& path) {
    // The PDF goes into a QBuffer in memory. The inner block ends the QPdfWriter's lifetime before
    // the byte count is checked below.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setPageMargins(QMarginsF(20, 15, 15, 15), QPageLayout::Millimeter);
        // Sets a resolution of 300 dots per inch on the writer; the page size and margins above
        // are given in millimetres.
        pdf.setResolution(300);
        pdf.setTitle(QStringLiteral("Протокол нормировки датчиков ограничителя ВЕЛ"));
        pdf.setCreator(QStringLiteral("vel-service %1").arg(record.toolVersion));
        QTextDocument document;
        document.setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        document.setHtml(html(record));
        document.print(&pdf);
    }
    // An empty buffer is the only render failure checked here. No file has been touched yet, but
    // the reason names the target path.
    if (bytes.isEmpty()) {
        return fail(QStringLiteral("Не удалось записать файл %1: не удалось создать PDF").arg(path),
                    path);
    }
    return bytes;
}

// What stood at `path` before the save: its bytes, or nothing.
std::optional<QByteArray> previousFile(const QString& path) {
    // A missing path, a directory or an unreadable file all give nullopt. writeCalibrationRecord
    // then deletes the new text file on rollback instead of rewriting it.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace

// showBlock decodes the passport block into field values, and six of them fill the record's named
// fields. The passport list is then rebuilt from the field table with display text, in table
// order. It keeps only passport-block fields that are visible and not in the Hidden group. The
// list is cleared first, so repeated calls do not add duplicates.
void setPassport(CalibrationRecord& r, const config::PassportBlock& passport) {
    config::FieldValues values;
    config::showBlock(config::Block::Passport, passport, values);
    r.deviceType = values.text(QStringLiteral("passport.deviceType"));
    r.deviceSerial = values.text(QStringLiteral("passport.deviceSerial"));
    r.firmware = values.text(QStringLiteral("passport.firmware"));
    r.craneType = values.text(QStringLiteral("passport.craneType"));
    r.craneSerial = values.text(QStringLiteral("passport.craneSerial"));
    r.craneOwner = values.text(QStringLiteral("passport.craneOwner"));
    r.passport.clear();
    for (const config::FieldSpec& f : values.table()) {
        if (f.block != config::Block::Passport || !f.visible ||
            f.group == config::EditorGroup::Hidden) {
            continue;
        }
        r.passport.emplace_back(f.name, config::displayText(f, values.value(f.key)));
    }
}

std::optional<QString> inversionWarning(int sensor, std::uint16_t zero, std::uint16_t full,
                                        bool written) {
    // The test is strict, so equal codes also warn: zero 500 and full 500 give a warning with
    // delta 0. `written` only chooses the opening words of the sentence.
    if (zero < full) return std::nullopt;
    return QStringLiteral(
               "%1нормировка 0% датчика Д%2 (%3) не меньше нормировки 100% (%4), "
               "дельта %5: нагрузка будет показана неверно.")
        .arg(written ? QStringLiteral("В приборе ") : QStringLiteral("После записи "))
        .arg(sensor + 1)
        .arg(zero)
        .arg(full)
        .arg(int(full) - int(zero));
}

std::optional<QString> mismatchWarning(int sensor, bool full, std::uint16_t stored,
                                       std::optional<std::uint16_t> confirmed, int threshold) {
    // Without a confirmed code, meaning the point was not taken in this session, there is nothing
    // to compare and no warning.
    if (!confirmed) return std::nullopt;
    const int difference = std::abs(int(stored) - int(*confirmed));
    // A difference equal to the threshold passes. With confirmed 1000 and threshold 20, a stored
    // 1020 gives no warning, while 1021 warns with difference 21.
    if (difference <= threshold) return std::nullopt;
    return QStringLiteral(
               "прибор записал Д%1 %2 = %3, а подтверждён был код %4 (разница %5 ед. "
               "больше порога %6): код АЦП менялся во время записи.")
        .arg(sensor + 1)
        .arg(full ? QStringLiteral("100%") : QStringLiteral("0%"))
        .arg(stored)
        .arg(*confirmed)
        .arg(difference)
        .arg(threshold);
}

QStringList calibrationWarnings(const SensorCalibration& s, int threshold) {
    QStringList out;
    // The warnings are checked in a fixed order: 0 % mismatch, 100 % mismatch, then inversion.
    // Inversion is phrased as already written, since it checks the stored codes.
    for (const auto& w : {mismatchWarning(s.sensor, false, s.zeroAfter, s.zeroConfirmed, threshold),
                          mismatchWarning(s.sensor, true, s.fullAfter, s.fullConfirmed, threshold),
                          inversionWarning(s.sensor, s.zeroAfter, s.fullAfter, true)}) {
        if (w) out << *w;
    }
    return out;
}

QString calibrationRecordText(const CalibrationRecord& record) {
    // Lines are joined with CRLF, and a final CRLF follows the last line.
    return lines(record).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

Done writeCalibrationRecord(const CalibrationRecord& record, const QString& pdfPath) {
    // The PDF is rendered before any file is touched, so a render failure leaves both files as
    // they were.
    const Outcome<QByteArray> pdf = renderPdf(record, pdfPath);
    if (!pdf) return pdf.failure();
    const QString textPath = textPathFor(pdfPath);
    // The small text file goes first: a full disk then most likely stops the PDF, and putting
    // back the earlier text needs little room. Either way the pair stays whole or as it was.
    const std::optional<QByteArray> oldText = previousFile(textPath);
    // Nothing else has been written yet, so a failed text write returns its own reason directly.
    if (Done written = writeWholeFile(textPath, calibrationRecordText(record).toUtf8()); !written) {
        return written;
    }
    Done written = writeWholeFile(pdfPath, *pdf);
    if (written) return {};
    // Rollback rewrites the old text bytes if there were any. Otherwise it deletes the new text
    // file, so no new text stands beside the old PDF.
    const bool putBack =
        oldText ? writeWholeFile(textPath, *oldText).ok() : QFile::remove(textPath);
    // If the rollback fails too, the PDF failure reason is extended to say the text file was
    // already replaced. The failure is still reported against the PDF path.
    if (!putBack) {
        return fail(written.reason() +
                        QStringLiteral(". Файл %1 уже заменён новым протоколом, вернуть прежний "
                                       "не удалось")
                            .arg(textPath),
                    pdfPath);
    }
    return written;
}

}  // namespace vel::normalization
