#include "normalization/calibration_record.h"

#include <QFileInfo>
#include <QLocale>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>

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

bool writePdf(const QStringList& text, const QString& path, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    {
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A4));
        pdf.setResolution(300);
        pdf.setTitle(text.value(0));
        QPainter p(&pdf);
        if (!p.isActive()) {
            file.cancelWriting();
            if (error) *error = QStringLiteral("%1: не удалось создать PDF").arg(path);
            return false;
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
    if (file.error() != QFileDevice::NoError || !file.commit()) {
        if (error) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    return true;
}

}  // namespace

QString calibrationRecordText(const CalibrationRecord& record) {
    return lines(record).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

Done writeCalibrationRecord(const CalibrationRecord& record, const QString& pdfPath) {
    const QStringList text = lines(record);
    QString error;
    if (!writePdf(text, pdfPath, &error)) return fail(error, pdfPath);
    const QString textPath = textPathFor(pdfPath);
    if (Done written = writeWholeFile(textPath, toWindows1251(calibrationRecordText(record)));
        !written) {
        QFile::remove(pdfPath);  // the two belong together
        return written;
    }
    return {};
}

}  // namespace vel::normalization
