#pragma once

#include <QByteArray>
#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <vector>

namespace vel::monitoring {

// The chart as drawn on screen, in the chart's own pixel coordinates and data ranges; enough to
// draw it again into a metafile.
struct ChartPicture {
    struct Tick {
        double value = 0;
        QString text;
    };
    struct Line {
        QColor colour;
        int width = 1;
        std::vector<QPointF> points;  // data coordinates
        // Pieces of line drawn black over the line: failed exchanges, in data coordinates.
        std::vector<std::vector<QPointF>> failed;
    };
    struct LegendEntry {
        QColor colour;
        QString text;
    };

    QSize size;
    QRectF plot;
    QString title;
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    std::vector<Tick> xTicks, yTicks;
    std::vector<Line> lines;
    std::vector<LegendEntry> legend;  // empty while the legend is hidden
};

QByteArray toWmf(const ChartPicture& picture);

// Splits a polyline into the pieces that lie inside `clip`.
std::vector<std::vector<QPointF>> clipPolyline(const std::vector<QPointF>& points,
                                               const QRectF& clip);

}  // namespace vel::monitoring
