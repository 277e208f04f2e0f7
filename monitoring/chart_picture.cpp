/*
 * Renders a ChartPicture as a Windows metafile through WmfWriter: a white background, grid lines
 * with tick labels, the plot frame, each line in its colour with its failed stretches drawn over
 * in black, the title, and a legend row when there is one. Data points are mapped to pixels inside
 * pic.plot and cut to that rectangle by clipPolyline, which clips each segment with clipSegment
 * and splits a line wherever it leaves the plot. Points that round to the same pixel are merged
 * before a piece is written.
 */
#include "monitoring/chart_picture.h"

#include <QPoint>
#include <algorithm>
#include <cmath>

#include "monitoring/wmf_writer.h"

namespace vel::monitoring {

namespace {

constexpr int kTitlePx = 15;
constexpr int kLabelPx = 11;

// Liang-Barsky: the part of segment a-b inside `r`, if any.
bool clipSegment(QPointF& a, QPointF& b, const QRectF& r) {
    // The segment is a + t(b - a); [t0, t1] is narrowed against each edge, with p the direction
    // across the edge and q the distance inside it. Example: a (-5, 5), b (5, 5) in rect (0,
    // 0)-(10, 10): the left edge gives t = 0.5, so a moves to (0, 5).
    double t0 = 0, t1 = 1;
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x() - r.left(), r.right() - a.x(), a.y() - r.top(), r.bottom() - a.y()};
    for (int i = 0; i < 4; ++i) {
        // Parallel to this edge: wholly outside it when q is negative, otherwise the edge sets no
        // limit.
        if (p[i] == 0) {
            if (q[i] < 0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0) {
            t0 = std::max(t0, t);
        } else {
            t1 = std::min(t1, t);
        }
        if (t0 > t1) return false;
    }
    const QPointF start(a.x() + t0 * dx, a.y() + t0 * dy);
    const QPointF end(a.x() + t1 * dx, a.y() + t1 * dy);
    a = start;
    b = end;
    return true;
}

QPoint rounded(const QPointF& p) {
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

}  // namespace

// A segment wholly outside ends the current piece; a clipped start that does not continue the last
// point starts a new piece; a moved end closes the piece, since the line leaves the rectangle
// there. Pieces of a single point are dropped.
std::vector<std::vector<QPointF>> clipPolyline(const std::vector<QPointF>& points,
                                               const QRectF& clip) {
    std::vector<std::vector<QPointF>> pieces;
    std::vector<QPointF> current;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        QPointF a = points[i], b = points[i + 1];
        if (!clipSegment(a, b, clip)) {
            if (current.size() > 1) pieces.push_back(std::move(current));
            current.clear();
            continue;
        }
        // The exact comparison works because an unclipped b is copied unchanged from points[i +
        // 1], which is also the next segment's a.
        if (current.empty() || current.back() != a) {
            if (current.size() > 1) pieces.push_back(std::move(current));
            current.clear();
            current.push_back(a);
        }
        current.push_back(b);
        if (b != points[i + 1]) {
            pieces.push_back(std::move(current));
            current.clear();
        }
    }
    if (current.size() > 1) pieces.push_back(std::move(current));
    // A lone point has no segment, so it is kept by itself when inside the rectangle.
    if (points.size() == 1 && clip.contains(points[0])) pieces.push_back(points);
    return pieces;
}

QByteArray toWmf(const ChartPicture& pic) {
    WmfWriter wmf(pic.size.width(), pic.size.height());
    const QRectF& plot = pic.plot;
    const QRect plotPx = plot.toRect();
    // A zero or inverted range uses a span of 1, avoiding division by zero.
    const double xSpan = pic.xMax > pic.xMin ? pic.xMax - pic.xMin : 1.0;
    const double ySpan = pic.yMax > pic.yMin ? pic.yMax - pic.yMin : 1.0;
    // Screen y grows downward, so values are measured up from plot.bottom(). Example: plot height
    // 100, yMin 0, yMax 10: value 5 lands 50 pixels above the bottom.
    auto toPixel = [&](const QPointF& d) {
        return QPointF(plot.left() + (d.x() - pic.xMin) / xSpan * plot.width(),
                       plot.bottom() - (d.y() - pic.yMin) / ySpan * plot.height());
    };

    wmf.setPen(QColor(), 0);
    wmf.setBrush(Qt::white);
    wmf.rectangle(QRect(QPoint(0, 0), pic.size));

    // Grid and tick labels.
    wmf.setPen(QColor(220, 220, 220), 1);
    wmf.setFont(kLabelPx, false, Qt::black);
    for (const auto& tick : pic.yTicks) {
        const int y = int(std::lround(toPixel({pic.xMin, tick.value}).y()));
        const QPoint line[2] = {{plotPx.left(), y}, {plotPx.right(), y}};
        wmf.polyline(line);
        // Right-aligned 6 pixels left of the frame and raised by about half the font height, so
        // the label centres on its line.
        wmf.text(plotPx.left() - 6, y - kLabelPx / 2 - 1, tick.text, WmfWriter::Align::Right);
    }
    for (const auto& tick : pic.xTicks) {
        const int x = int(std::lround(toPixel({tick.value, pic.yMin}).x()));
        const QPoint line[2] = {{x, plotPx.top()}, {x, plotPx.bottom()}};
        wmf.polyline(line);
        wmf.text(x, plotPx.bottom() + 6, tick.text, WmfWriter::Align::Center);
    }
    // Axes: the plot frame.
    wmf.setPen(Qt::black, 1);
    wmf.setBrush(QColor());
    wmf.rectangle(plotPx);

    auto drawPolyline = [&](const std::vector<QPointF>& points) {
        std::vector<QPointF> pixels;
        pixels.reserve(points.size());
        for (const QPointF& d : points) pixels.push_back(toPixel(d));
        for (const auto& piece : clipPolyline(pixels, plot)) {
            std::vector<QPoint> ints;
            ints.reserve(piece.size());
            for (const QPointF& p : piece) {
                const QPoint q = rounded(p);
                // Consecutive points that round to the same pixel are merged.
                if (ints.empty() || ints.back() != q) ints.push_back(q);
            }
            // A piece that shrank to one pixel is doubled, so the writer still gets two points.
            if (ints.size() == 1) ints.push_back(ints.front());
            wmf.lines(ints);
        }
    };
    for (const auto& line : pic.lines) {
        wmf.setPen(line.colour, line.width);
        drawPolyline(line.points);
    }
    // Failed exchanges on top of every line: their own stretch of line in black.
    for (const auto& line : pic.lines) {
        if (line.failed.empty()) continue;
        wmf.setPen(Qt::black, line.width);
        for (const auto& piece : line.failed) drawPolyline(piece);
    }

    wmf.setFont(kTitlePx, true, Qt::black);
    wmf.text(pic.size.width() / 2, 6, pic.title, WmfWriter::Align::Center);

    if (!pic.legend.empty()) {
        // One row centred under the bottom axis labels.
        constexpr int kSwatch = 20, kGap = 6, kEntryGap = 16;
        wmf.setFont(kLabelPx, false, Qt::black);
        std::vector<int> widths;
        int total = 0;
        for (const auto& e : pic.legend) {
            // Text width is estimated at 7 pixels a character. Example: 4 characters give 20 + 6 +
            // 28 = 54.
            widths.push_back(kSwatch + kGap + int(e.text.size()) * 7);
            total += widths.back() + kEntryGap;
        }
        // Centres the row, or starts at the left edge when the row is wider than the picture.
        int x = std::max(0, (pic.size.width() - total) / 2);
        const int y = pic.size.height() - kLabelPx - 8;
        for (std::size_t i = 0; i < pic.legend.size(); ++i) {
            wmf.setPen(pic.legend[i].colour, 2);
            const QPoint swatch[2] = {{x, y + kLabelPx / 2}, {x + kSwatch, y + kLabelPx / 2}};
            wmf.polyline(swatch);
            wmf.text(x + kSwatch + kGap, y, pic.legend[i].text);
            x += widths[i] + kEntryGap;
        }
    }
    return wmf.finish();
}

}  // namespace vel::monitoring
