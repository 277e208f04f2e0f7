#include "normalization/calibration_record.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>
#include <optional>

#include "common/code_page.h"
#include "common/whole_file.h"

namespace vel::normalization {
namespace {

QString orDash(const QString& s) {
    return s.trimmed().isEmpty() ? QStringLiteral("—") : s.trimmed();
}

QString tonnes(const std::optional<double>& t) {
    return t ? QLocale(QLocale::Russian).toString(*t, 'g', 7) + QStringLiteral(" т")
             : QStringLiteral("—");
}

QString spreadText(const std::optional<int>& spread) {
    return spread ? QString::number(*spread) : QStringLiteral("—");
}

QStringList lines(const CalibrationRecord& r) {
    QStringList out;
    out << QStringLiteral("Протокол нормировки датчиков ограничителя ВЕЛ");
    out << QString();
    out << QStringLiteral("Дата и время: %1")
               .arg(r.when.toString(QStringLiteral("dd.MM.yyyy hh:mm")));
    out << QStringLiteral("Специалист: %1").arg(orDash(r.technician));
    out << QStringLiteral("Прибор: %1, зав. № %2")
               .arg(orDash(r.deviceType), orDash(r.deviceSerial));
    out << QStringLiteral("Кран: %1, зав. № %2").arg(orDash(r.craneType), orDash(r.craneSerial));
    out << QStringLiteral("Владелец: %1").arg(orDash(r.craneOwner));
    out << QStringLiteral("Режим №%1").arg(r.mode + 1);
    out << QStringLiteral("Порог стабильности: %1 ед. АЦП за 5 с").arg(r.stabilityThreshold);
    for (const SensorCalibration& s : r.sensors) {
        if (!s.present) continue;
        out << QString();
        out << QStringLiteral("Датчик Д%1").arg(s.sensor + 1);
        out << QStringLiteral("  0%: было %1, стало %2, разброс при записи %3")
                   .arg(s.zeroBefore)
                   .arg(s.zeroAfter)
                   .arg(spreadText(s.zeroSpread));
        out << QStringLiteral("  100%: было %1, стало %2, разброс при записи %3")
                   .arg(s.fullBefore)
                   .arg(s.fullAfter)
                   .arg(spreadText(s.fullSpread));
        out << QStringLiteral("  Дельта: было %1, стало %2")
                   .arg(int(s.fullBefore) - int(s.zeroBefore))
                   .arg(int(s.fullAfter) - int(s.zeroAfter));
        out << QStringLiteral("  Нагрузка: номинальная %1, фактическая %2")
                   .arg(tonnes(s.need), tonnes(s.fakt));
    }
    out << QString();
    out << QStringLiteral("Подпись специалиста: ____________________ / %1 /")
               .arg(orDash(r.technician));
    return out;
}

QString textPathFor(const QString& pdfPath) {
    const QFileInfo info(pdfPath);
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".txt");
}

// Draws the record into memory, so that nothing is on disk before both files can be written.
Outcome<QByteArray> renderPdf(const QStringList& text, const QString& path) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setResolution(300);
        pdf.setTitle(text.value(0));
        QPainter p(&pdf);
        if (!p.isActive()) {
            return fail(
                QStringLiteral("Не удалось записать файл %1: не удалось создать PDF").arg(path),
                path);
        }
        QFont body(QStringLiteral("DejaVu Sans"), 11);
        QFont title = body;
        title.setBold(true);
        title.setPointSize(14);
        int y = 0;
        const int margin = 200;
        for (int i = 0; i < text.size(); ++i) {
            p.setFont(i == 0 ? title : body);
            const int step = p.fontMetrics().lineSpacing();
            y += step;
            if (y > pdf.height() - margin) {
                pdf.newPage();
                y = step;
            }
            p.drawText(margin, margin + y, text[i]);
        }
    }
    return bytes;
}

// What stood at `path` before the save: its bytes, or nothing.
std::optional<QByteArray> previousFile(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace

QString calibrationRecordText(const CalibrationRecord& record) {
    return lines(record).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

Done writeCalibrationRecord(const CalibrationRecord& record, const QString& pdfPath) {
    const QStringList text = lines(record);
    const Outcome<QByteArray> pdf = renderPdf(text, pdfPath);
    if (!pdf) return pdf.failure();
    const QString textPath = textPathFor(pdfPath);
    // The small text file goes first: a full disk then most likely stops the PDF, and putting
    // back the earlier text needs little room. Either way the pair stays whole or as it was.
    const std::optional<QByteArray> oldText = previousFile(textPath);
    if (Done written = writeWholeFile(textPath, toWindows1251(calibrationRecordText(record)));
        !written) {
        return written;
    }
    Done written = writeWholeFile(pdfPath, *pdf);
    if (written) return {};
    const bool putBack =
        oldText ? writeWholeFile(textPath, *oldText).ok() : QFile::remove(textPath);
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
