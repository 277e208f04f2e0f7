/*
 * Turns a chart into picture files. saveNumberedChart writes the metafile under the first free
 * numbered name in a folder; saveChartAs settles the file name through picturePath and renders it
 * with pictureBytes as WMF, SVG or PNG. Every file goes through writeWholeFile, whose failure is
 * passed back in the Outcome.
 */
#include "monitoring/chart_export.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSvgGenerator>

#include "common/whole_file.h"
#include "monitoring/text_files.h"

namespace vel::monitoring {
namespace {

const QString kMetafileSuffix = QStringLiteral(".wmf");

// Lower-cased, so "Chart.PNG" and "chart.png" pick the same format.
QString suffixOf(const QString& path) {
    return QFileInfo(path).suffix().toLower();
}

}  // namespace

// Example: when firstFreeNumber gives 3, the file is kChartPicturePrefix + "3.wmf" and 3 is
// returned.
Outcome<int> saveNumberedChart(const QString& folder, const QByteArray& metafile) {
    const int n = firstFreeNumber(folder, kChartPicturePrefix, kMetafileSuffix);
    const QString path =
        QDir(folder).filePath(kChartPicturePrefix + QString::number(n) + kMetafileSuffix);
    // A name the tool made up: a link found there was planted.
    if (Done written = writeWholeFile(path, metafile); !written) return written.failure();
    return n;
}

QString picturePath(const QString& chosen) {
    const QString suffix = suffixOf(chosen);
    if (suffix == QStringLiteral("svg") || suffix == QStringLiteral("wmf") ||
        suffix == QStringLiteral("png")) {
        return chosen;
    }
    // Example: "chart.jpg" becomes "chart.jpg.png", since only PNG, SVG and WMF are written.
    return chosen + QStringLiteral(".png");
}

QByteArray pictureBytes(const QString& path, const ChartDrawing& drawing) {
    const QString suffix = suffixOf(path);
    // The metafile comes ready-made from the drawing; nothing is painted.
    if (suffix == QStringLiteral("wmf")) return drawing.metafile();
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    if (suffix == QStringLiteral("svg")) {
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(drawing.size);
        svg.setViewBox(QRect(QPoint(0, 0), drawing.size));
        svg.setTitle(drawing.title);
        // The generator writes the SVG into the buffer as this painter ends at the close of the
        // block.
        QPainter painter(&svg);
        drawing.draw(painter);
    } else {
        // Filled white first, because a new QImage's pixels are uninitialised and the drawing may
        // leave parts unpainted.
        QImage image(drawing.size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            drawing.draw(painter);
        }
        image.save(&buffer, "PNG");
    }
    return data;
}

Outcome<QString> saveChartAs(const QString& chosen, const ChartDrawing& drawing) {
    const QString path = picturePath(chosen);
    if (Done written = writeWholeFile(path, pictureBytes(path, drawing)); !written)
        return written.failure();
    return path;
}

}  // namespace vel::monitoring
