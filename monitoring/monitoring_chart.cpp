/*
 * Draws four ADC series in a Qt chart whose own line series stay empty: they serve only as legend
 * entries, and a custom graphics item paints the decimated lines. Points enter m_store through
 * addPoint or showRecording. scheduleRefresh folds a burst of points into one refresh per timer
 * interval. refresh decimates the visible rows into m_view at one bucket per plot column, sets the
 * axes, and splits the lines into pieces at link breaks or time gaps. It then repaints the whole
 * plot or only the part from the first changed row. The bottom axis counts rows, or seconds when
 * the time axis is on. Wheel, drag and shift-drag zoom or pan through m_viewport and emit
 * viewportChanged.
 */
#include "monitoring/monitoring_chart.h"

#include <QAbstractAxis>
#include <QCategoryAxis>
#include <QGraphicsItem>
#include <QGraphicsLayout>
#include <QGraphicsSceneMouseEvent>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QRubberBand>
#include <QStyleOptionGraphicsItem>
#include <QValueAxis>
#include <QWheelEvent>
#include <bit>
#include <cmath>

#include "monitoring/status_csv_reader.h"

namespace vel::monitoring {

namespace {

// Name, legend title, colour and pen width of one series, indexed by series number.
struct SeriesLook {
    const char* name;
    const char* title;
    QColor colour;
    int width;
};
// Series 1 is two pixels wide, the others one; a width above one takes the segment path in
// drawPolyline.
const std::array<SeriesLook, ChartStore::kSeries> kLooks{{
    {"Series1", "Датчик 1", QColor(255, 0, 0), 2},
    {"Series2", "Датчик 2", QColor(0, 128, 64), 1},
    {"Series3", "Датчик 3", QColor(0, 0, 255), 1},
    {"Series4", "Датчик 4", QColor(255, 128, 64), 1},
}};
constexpr int kValueTicks = 5;
constexpr int kBottomLabels = 6;
// Above the grid and the (empty) series of the chart.
constexpr qreal kPlotZ = 100;

}  // namespace

// Draws the decimated lines over the plot area, in the plot's own pixel coordinates.
class PlotItem : public QGraphicsItem {
  public:
    // Keeps the chart by reference and reads its axis ranges and lines at every paint.
    explicit PlotItem(MonitoringChart& chart, QGraphicsItem* parent)
        : QGraphicsItem(parent), m_chart(chart) {
        setZValue(kPlotZ);
        // Accepts no mouse buttons, so presses go to the chart view for panning and banding.
        setAcceptedMouseButtons(Qt::NoButton);
        // The exposed rectangle tells a paint of the newest columns where to start.
        setFlag(ItemUsesExtendedStyleOption);
    }
    void setArea(const QRectF& area) {
        // An unchanged area returns early, so prepareGeometryChange is called only on a real move
        // or resize.
        if (area == QRectF(pos(), m_size)) return;
        prepareGeometryChange();
        setPos(area.topLeft());
        m_size = area.size();
    }
    QRectF boundingRect() const override { return QRectF(QPointF(0, 0), m_size); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

  private:
    // Draws `points` from the last one before x `fromX` (axis units) on.
    void drawPolyline(QPainter* painter, const std::vector<QPointF>& points, double fromX);

    MonitoringChart& m_chart;
    QSizeF m_size;
    std::vector<QPointF> m_pixels;  // reused between paints
    // Fixed batch buffer for wide pens; see drawPolyline.
    std::array<QLineF, 128> m_segments;
    // Axis-to-pixel mapping, set at the start of each paint and used by drawPolyline.
    double m_xMin = 0, m_xScale = 1, m_yMax = 0, m_yScale = 1;
};

void PlotItem::drawPolyline(QPainter* painter, const std::vector<QPointF>& points, double fromX) {
    // The points are sorted by x, so a binary search finds the first point at or past fromX.
    // Stepping back one keeps the segment that enters the exposed region.
    auto begin = std::lower_bound(points.begin(), points.end(), fromX,
                                  [](const QPointF& p, double x) { return p.x() < x; });
    if (begin == points.end()) return;
    if (begin != points.begin()) --begin;
    const auto pixel = [this](const QPointF& p) {
        // Pixel y grows downward, so y is measured down from the axis maximum. For example, with
        // yMax 100 and 2 px per unit, the value 90 lands at 20 px.
        return QPointF((p.x() - m_xMin) * m_xScale, (m_yMax - p.y()) * m_yScale);
    };
    // A lone point has no segment, so it is drawn as a dot.
    if (points.end() - begin == 1) {
        painter->drawPoint(pixel(*begin));
        return;
    }
    if (painter->pen().widthF() <= 1) {
        // One polyline: batches would each end on a drawn cap and differ at their joints.
        m_pixels.clear();
        for (; begin != points.end(); ++begin) m_pixels.push_back(pixel(*begin));
        painter->drawPolyline(m_pixels.data(), int(m_pixels.size()));
        return;
    }
    // A wide polyline is stroked as one outline with a join at every vertex, which costs tens of
    // milliseconds for a zig-zag of a thousand columns; separate segments with square caps cover
    // the joins and cost well under one. They go in batches through a buffer of a fixed size:
    // the stroker's buffers, and a buffer of segments, would grow with the lines of one call and
    // stay in the heap at their widest.
    QPointF last = pixel(*begin++);
    // For example, 301 points give 300 segments, drawn in batches of 128, 128 and 44.
    while (begin != points.end()) {
        const std::size_t n = std::min(m_segments.size(), std::size_t(points.end() - begin));
        for (std::size_t i = 0; i < n; ++i, ++begin) {
            const QPointF next = pixel(*begin);
            m_segments[i] = QLineF(last, next);
            last = next;
        }
        painter->drawLines(m_segments.data(), int(n));
    }
}

void PlotItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
    const double xSpan = m_chart.xMax() - m_chart.xMin();
    const double ySpan = m_chart.valueMax() - m_chart.valueMin();
    // An empty item, or a zero or inverted axis span, draws nothing; this also keeps both scales
    // finite.
    if (m_size.isEmpty() || xSpan <= 0 || ySpan <= 0) return;
    m_xMin = m_chart.xMin();
    m_xScale = m_size.width() / xSpan;
    m_yMax = m_chart.valueMax();
    m_yScale = m_size.height() / ySpan;
    // Most repaints are of the newest columns only: what lies left of them is not drawn. The
    // widest pen reaches two pixels beyond a point.
    const double fromX = m_xMin + (option->exposedRect.left() - 3) / m_xScale;
    painter->save();
    // The clip keeps thick lines and values outside the axis range inside the plot rectangle.
    painter->setClipRect(boundingRect());
    painter->setRenderHint(QPainter::Antialiasing, false);
    for (int i = 0; i < ChartStore::kSeries; ++i) {
        if (!m_chart.seriesVisible(i)) continue;
        const SeriesLook& look = kLooks[std::size_t(i)];
        painter->setPen(QPen(look.colour, look.width));
        for (const auto& piece : m_chart.linePieces(i)) drawPolyline(painter, piece, fromX);
    }
    // A failed exchange's stretch of line is black, over every line.
    for (int i = 0; i < ChartStore::kSeries; ++i) {
        if (!m_chart.seriesVisible(i)) continue;
        const SeriesView& view = m_chart.seriesView(i);
        if (view.failed.empty()) continue;
        // The same width as the series, so the black covers the coloured line beneath it.
        painter->setPen(QPen(Qt::black, kLooks[std::size_t(i)].width));
        for (const auto& piece : view.failed) drawPolyline(painter, piece, fromX);
    }
    painter->restore();
}

// Upper end of the bottom axis in row mode while following everything; it is the last row index of
// the rounded-up row count.
double bottomAxisMax(std::size_t rows, int columns) {
    // Zero or one row still gets a unit span, so the axis never collapses.
    if (rows <= 1) return 1.0;
    // Rounded up to a sixteenth of the rows (a power of two, and whole buckets): the axis, and with
    // it every drawn line, moves every so often, not with each bucket; between moves only the
    // newest columns are repainted.
    const std::size_t step = std::max(bucketRows(rows, columns), std::bit_ceil((rows + 15) / 16));
    // For example, 1000 rows give bit_ceil(63) = 64. If bucketRows gives at most 64, the count
    // rounds up to 1024 and the axis ends at row index 1023.
    return std::max(double((rows + step - 1) / step * step - 1), 1.0);
}

MonitoringChart::MonitoringChart(QWidget* parent)
    // The view owns the chart it starts with; a default one replaced later would be leaked.
    : QChartView(new QChart, parent),
      m_chart(chart()),
      m_axisY(new QValueAxis(m_chart)),
      m_axisX(new QCategoryAxis(m_chart)),
      m_plot(new PlotItem(*this, m_chart)) {
    setObjectName(QStringLiteral("Chart1"));
    setAccessibleName(QStringLiteral("График АЦП датчиков"));
    m_chart->setTitle(QStringLiteral("АЦП датчиков во времени"));
    m_chart->setPlotAreaBackgroundVisible(false);
    // The theme paints its background as a gradient between two equal colours: the same pixels
    // as a plain brush, at several times the cost, and on every repaint of a few new columns.
    if (const QGradient* gradient = m_chart->backgroundBrush().gradient()) {
        const QGradientStops stops = gradient->stops();
        const bool plain = std::all_of(stops.begin(), stops.end(), [&stops](const auto& stop) {
            return stop.second == stops.front().second;
        });
        // An empty stop list, or one with differing colours, leaves the theme's brush as it is.
        if (plain && !stops.isEmpty()) m_chart->setBackgroundBrush(stops.front().second);
    }
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_axisY->setRange(kInitialMin, kInitialMax);
    m_axisY->setTickCount(kValueTicks);
    m_axisY->setLabelFormat(QStringLiteral("%.0f"));
    m_axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // A placeholder range, replaced at the first refresh.
    m_axisX->setRange(0, 1);

    for (int i = 0; i < kSeries; ++i) {
        const SeriesLook& look = kLooks[std::size_t(i)];
        // Each series exists only for its legend entry and pen; no point is ever added to it.
        auto* line = new QLineSeries(m_chart);
        line->setObjectName(QString::fromLatin1(look.name));
        line->setName(QString::fromUtf8(look.title));
        line->setPen(QPen(look.colour, look.width));
        m_chart->addSeries(line);
        line->attachAxis(m_axisX);
        line->attachAxis(m_axisY);
        m_lines[std::size_t(i)] = line;
    }
    for (int i = 0; i < kSeries; ++i) {
        for (QLegendMarker* marker : m_chart->legend()->markers(m_lines[std::size_t(i)])) {
            // i is captured by value, so each marker reports its own series.
            connect(marker, &QLegendMarker::clicked, this, [this, i] { emit legendClicked(i); });
        }
    }
    // The crosshair line and its readout sit above the plot item.
    m_crossLine = new QGraphicsLineItem(m_chart);
    m_crossLine->setPen(QPen(QColor(90, 90, 90), 1, Qt::DashLine));
    m_crossLine->setZValue(kPlotZ + 1);
    m_crossText = new QGraphicsSimpleTextItem(m_chart);
    m_crossText->setZValue(kPlotZ + 2);
    m_crossText->setBrush(Qt::black);
    // Hidden until the mouse moves inside the plot area.
    hideCrosshair();
    // Mouse tracking lets mouseMoveEvent drive the crosshair without a button pressed.
    setMouseTracking(true);
    m_plot->setArea(m_chart->plotArea());
    // A changed plot area moves the drawing item at once; the decimation is rebuilt for the new
    // column count at the next refresh.
    connect(m_chart, &QChart::plotAreaChanged, this, [this](const QRectF& area) {
        m_plot->setArea(area);
        scheduleRefresh();
    });
    // Any value-axis change, from fitValueAxis or setValueRange, repaints the whole plot. refresh
    // relies on this and skips its own repaint after fitting.
    connect(m_axisY, &QValueAxis::rangeChanged, this, &MonitoringChart::repaintPlot);

    m_refreshTimer.setObjectName(QStringLiteral("chartRefreshTimer"));
    // Single shot: scheduleRefresh starts it only when it is idle, so a burst of points within
    // kRefreshMs costs one refresh.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MonitoringChart::refresh);
}

MonitoringChart::~MonitoringChart() = default;

void MonitoringChart::addPoint(const ChartStore::Codes& codes, std::uint32_t label, bool failed,
                               qint64 ms) {
    // A negative ms means a live point. Its time comes from a clock started at the first point, or
    // after clearPoints, so live times count from zero.
    if (ms < 0) {
        if (m_store.empty() || !m_clock.isValid()) m_clock.start();
        ms = m_clock.elapsed();
    }
    m_store.append(codes, label, failed, std::uint32_t(ms));
    scheduleRefresh();
}

void MonitoringChart::clearPoints() {
    m_store.clear();
    m_store.setGapMs(m_gapMs);
    m_clock.invalidate();
    // Refreshed at once rather than scheduled, so the chart empties immediately.
    refresh();
}

// Returns, for each chart row, the recording row it came from; link-break and CRC-error rows get
// no chart row. For example, rows ok, break, ok give {0, 2}, with a break marked before the second
// chart row.
std::vector<std::uint32_t> MonitoringChart::showRecording(const StatusRecording& recording) {
    m_store.clear();
    // Nothing drawn before belongs to these rows, however many there are.
    m_view.clear();
    m_store.setGapMs(m_gapMs);
    m_clock.invalidate();
    std::vector<std::uint32_t> rowOf;
    rowOf.reserve(recording.rows.size());
    bool breakNext = false;
    for (std::size_t i = 0; i < recording.rows.size(); ++i) {
        const RecordedStatus& r = recording.rows[i];
        // A link-break row adds no point, but the next appended point starts a new piece; several
        // breaks in a row mark only once.
        if (r.linkBreak) {
            breakNext = true;
            continue;
        }
        if (r.crcError) continue;  // as live: an unchecked status adds nothing
        if (breakNext) m_store.markBreak();
        breakNext = false;
        ChartStore::Codes codes;
        for (int s = 0; s < kSeries; ++s) codes[std::size_t(s)] = r.status.adcCode(s);
        // The label is the 1-based recording row and is shown under the bottom axis in row mode.
        m_store.append(codes, std::uint32_t(i + 1), r.noAnswer,
                       std::uint32_t(std::clamp<std::int64_t>(r.elapsedMs, 0, 0xFFFFFFFF)));
        rowOf.push_back(std::uint32_t(i));
    }
    // Back to following, so the whole recording is in view after the refresh.
    m_viewport.follow();
    refresh();
    return rowOf;
}

void MonitoringChart::setTimeAxis(bool on) {
    m_timeAxis = on;
    // Everything drawn changes units: rebuild it.
    m_view.clear();
    refresh();
}

void MonitoringChart::setGapMs(std::uint32_t ms) {
    m_gapMs = ms;
    m_store.setGapMs(ms);
}

std::vector<QPointF> MonitoringChart::drawnLine(int series) const {
    const auto s = std::size_t(series);
    // In time mode m_views keeps the line. In row mode the line lives only in m_pieces, so it is
    // joined back together.
    if (m_timeAxis) return m_views[s].line;
    std::vector<QPointF> line;
    for (const auto& piece : m_pieces[s]) line.insert(line.end(), piece.begin(), piece.end());
    return line;
}

double MonitoringChart::rowToX(std::size_t row) const {
    if (!m_timeAxis) return double(row);
    // The row is clamped to the last stored row; an empty store maps to 0.
    return m_store.empty() ? 0.0 : m_store.ms(std::min(row, m_store.size() - 1)) / 1000.0;
}

std::vector<std::vector<QPointF>> MonitoringChart::timePieces(int series) const {
    // The row buckets drawn at their rows' times; a gap inside a bucket splits it, so no line
    // crosses a time without data.
    std::vector<std::vector<QPointF>> pieces;
    std::vector<QPointF> current;
    // b is the number of rows per bucket, and n the number of stored rows.
    const std::size_t b = m_view.bucketSize(), n = m_store.size();
    auto t = [&](std::size_t row) { return m_store.ms(row) / 1000.0; };
    // A stretch of two rows or fewer is drawn as its own points. A longer stretch is drawn by its
    // min and max at its first and last time, ordered by which is closer to the previous y. For
    // example, a previous y of 10 with min 5 and max 50 puts the min first.
    auto addSegment = [&](std::size_t a, std::size_t e, const ChartStore::MinMax* whole) {
        if (e - a <= 2) {
            for (std::size_t r = a; r < e; ++r)
                current.emplace_back(t(r), m_store.value(series, r));
            return;
        }
        // The bucket's precomputed range is reused only when the stretch covers the whole bucket.
        const ChartStore::MinMax mm = whole ? *whole : m_store.range(series, a, e);
        const double previous = current.empty() ? mm.min : current.back().y();
        const bool lowFirst = std::abs(previous - mm.min) <= std::abs(previous - mm.max);
        current.emplace_back(t(a), lowFirst ? mm.min : mm.max);
        current.emplace_back(t(e - 1), lowFirst ? mm.max : mm.min);
    };
    const auto& buckets = m_view.buckets();
    for (std::size_t k = 0; k < buckets.size(); ++k) {
        const std::size_t begin = (m_view.firstBucket() + k) * b;
        const std::size_t end = std::min(begin + b, n);
        if (begin >= end) continue;
        // Rows inside the bucket where a time gap begins. end is appended so the last stretch is
        // added as well.
        std::vector<std::size_t> cuts = m_store.gapsIn(begin, end);
        std::size_t a = begin;
        cuts.push_back(end);
        for (std::size_t cut : cuts) {
            if (cut > a) {
                addSegment(
                    a, cut,
                    a == begin && cut == end ? &buckets[k].range[std::size_t(series)] : nullptr);
            }
            // A gap ends the current piece, but a bucket end does not, so consecutive buckets join
            // into one line. For example, a bucket of rows 0 to 9 with a gap at 4 gives stretches
            // 0 to 3 and 4 to 9 in separate pieces.
            if (cut < end && !current.empty()) pieces.push_back(std::move(current));
            if (cut < end) current.clear();
            a = cut;
        }
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

std::vector<std::vector<QPointF>> MonitoringChart::rowPieces(std::vector<QPointF> line) const {
    if (line.empty()) return {};
    const std::vector<std::size_t> breaks =
        m_store.breaksIn(std::size_t(std::max(0.0, line.front().x())) + 1,
                         std::size_t(std::max(0.0, line.back().x())) + 1);
    // No break inside the line's row span leaves it as a single piece.
    if (breaks.empty()) return {std::move(line)};
    std::vector<std::vector<QPointF>> pieces;
    std::vector<QPointF> current;
    std::size_t next = 0;
    for (const QPointF& p : line) {
        // A point at or past the next break starts a new piece.
        if (next < breaks.size() && p.x() >= double(breaks[next]) && !current.empty()) {
            pieces.push_back(std::move(current));
            current.clear();
            while (next < breaks.size() && p.x() >= double(breaks[next])) ++next;
        }
        current.push_back(p);
    }
    if (!current.empty()) pieces.push_back(std::move(current));
    return pieces;
}

void MonitoringChart::setAutoScale(bool on) {
    m_autoScale = on;
    refresh();
}

void MonitoringChart::setSeriesVisible(int series, bool visible) {
    m_visible[std::size_t(series)] = visible;
    // The empty series is the legend entry: it follows.
    m_lines[std::size_t(series)]->setVisible(visible);
    // If auto-scale moves the value axis, its signal repaints; otherwise the plot is repainted
    // here.
    if (!(m_autoScale && fitValueAxis())) repaintPlot();
}
bool MonitoringChart::seriesVisible(int series) const {
    return m_visible[std::size_t(series)];
}

void MonitoringChart::setLegendShown(bool shown) {
    m_chart->legend()->setVisible(shown);
}
bool MonitoringChart::legendShown() const {
    return m_chart->legend()->isVisible();
}

void MonitoringChart::setValueRange(double min, double max) {
    m_axisY->setRange(min, max);
}
double MonitoringChart::valueMin() const {
    return m_axisY->min();
}
double MonitoringChart::valueMax() const {
    return m_axisY->max();
}
double MonitoringChart::xMin() const {
    return m_axisX->min();
}
double MonitoringChart::xMax() const {
    return m_axisX->max();
}
QRectF MonitoringChart::plotArea() const {
    return m_chart->plotArea();
}

void MonitoringChart::scheduleRefresh() {
    // A running timer is left alone, so the delay counts from the first request, not the last.
    if (!m_refreshTimer.isActive()) m_refreshTimer.start();
}

void MonitoringChart::repaintPlot() {
    ++m_plotUpdates;
    m_plot->update();
}

void MonitoringChart::repaintPlotFrom(std::size_t row) {
    // The line into the first changed bucket starts in the bucket before it.
    const std::size_t b = m_view.bucketSize();
    // For example, with 8 rows per bucket, row 20 repaints from row 12; a row of 8 or less
    // repaints everything.
    const std::size_t from = row > b ? row - b : 0;
    const QRectF area = m_plot->boundingRect();
    const double span = xMax() - xMin();
    // Starting from row 0, with an empty store, or with a zero axis span, the whole plot is
    // repainted.
    if (from == 0 || m_store.empty() || span <= 0) return repaintPlot();
    const double x = m_timeAxis ? rowToX(std::min(from, m_store.size() - 1)) : double(from);
    // The widest pen reaches two pixels to each side of a point.
    const double left = std::clamp((x - xMin()) / span * area.width() - 3, 0.0, area.width());
    ++m_plotUpdates;
    m_plot->update(QRectF(left, 0, area.width() - left, area.height()));
}

int MonitoringChart::columns() const {
    const int plotWidth = int(m_chart->plotArea().width());
    // Before the chart has laid out its plot area, the widget width less a fixed margin is used,
    // and never fewer than one column.
    return std::max(plotWidth > 0 ? plotWidth : width() - 100, 1);
}

void MonitoringChart::refresh() {
    // Stopping the timer means a direct call also cancels any pending scheduled refresh.
    m_refreshTimer.stop();
    m_plot->setArea(m_chart->plotArea());
    const ChartViewport::Range range = m_viewport.range(m_store);
    // Following everything, the axis starts at the first row and ends a little past the last
    // (bottomAxisMax); otherwise it is the range asked for.
    const bool all = m_viewport.following() && m_viewport.windowSeconds() == 0;
    const std::size_t first = all ? 0 : std::size_t(std::max(0.0, std::floor(range.first)));
    // When not following everything, the range runs from the floor of its first row to the ceiling
    // of its last, with end exclusive. For example, 10.4 to 20.6 gives rows 10 up to 22.
    const std::size_t end = all ? m_store.size() : std::size_t(std::ceil(range.last)) + 1;
    // update reports whether any bucket changed; if none did and the axes stay put, nothing is
    // rebuilt or repainted.
    bool changed = m_view.update(m_store, columns(), first, end);
    double xMin = all ? 0.0 : range.first;
    double xMax = all ? bottomAxisMax(m_store.size(), columns()) : range.last;
    if (m_timeAxis && !m_store.empty()) {
        const std::size_t last = m_store.size() - 1;
        xMin = all ? 0.0 : rowToX(first);
        xMax = rowToX(all ? last : std::min(end - 1, last));
        if (all) {
            // Rounded up to a 64th of the span, so the axis moves every so often, not per row.
            const double step = std::max(1.0, std::pow(2.0, std::ceil(std::log2(xMax / 64))));
            xMax = std::ceil((xMax + 1e-9) / step) * step;
        }
        // A single row, or a window of one instant, still gets a one-second span.
        if (xMax <= xMin) xMax = xMin + 1;
    }
    const bool axisMoved = m_axisX->min() != xMin || m_axisX->max() != xMax;
    if (axisMoved) {
        m_axisX->setRange(xMin, xMax);
        changed = true;
    }
    // A new value range repaints through the axis signal.
    const bool fitted = m_autoScale && fitValueAxis();
    if (!changed) return;
    for (int i = 0; i < kSeries; ++i) {
        SeriesView& view = m_views[std::size_t(i)];
        // Each series view is copied fresh from the decimation before it is split into pieces.
        view = m_view.series(i);
        if (m_timeAxis) {
            m_pieces[std::size_t(i)] = timePieces(i);
            for (auto& piece : view.failed) {
                // Failed stretches come back in rows and are moved to seconds here; timePieces
                // rebuilds the normal line.
                for (QPointF& p : piece) p.setX(rowToX(std::size_t(p.x())));
            }
        } else {
            // The pieces are the line: it is not kept twice.
            m_pieces[std::size_t(i)] = rowPieces(std::move(view.line));
            view.line = {};
        }
    }
    rebuildBottomLabels();
    // A fitted value axis has already repainted everything through its signal.
    if (fitted) return;
    if (axisMoved) {
        repaintPlot();
    } else {
        // Only the axis-steady case reaches here, so just the columns from the first changed row
        // are repainted.
        repaintPlotFrom(m_view.firstChangedRow());
    }
}

// At the on-screen size the view is drawn directly. At any other size the chart is resized,
// decimated for that width and rendered from the scene, then restored and decimated again for the
// screen.
void MonitoringChart::renderAt(QPainter& painter, const QSize& size) {
    refresh();
    // New axis labels are placed by the chart's layout, which otherwise waits for the event loop.
    if (m_chart->layout()) m_chart->layout()->activate();
    const QSizeF onScreen = m_chart->size();
    if (size == onScreen.toSize()) {
        // The size matches the screen, so the current decimation serves the picture as it is.
        render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), rect());
        return;
    }
    const QRectF area(m_chart->pos(), QSizeF(size));
    m_chart->resize(QSizeF(size));
    if (m_chart->layout()) m_chart->layout()->activate();
    m_view.clear();  // decimated anew for the picture's width
    refresh();
    scene()->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), area);
    m_chart->resize(onScreen);
    if (m_chart->layout()) m_chart->layout()->activate();
    // Back at screen size, the picture's decimation is dropped as well.
    m_view.clear();
    refresh();
}

// Fits the value axis to the visible series over the decimated buckets, with a margin of 5% of the
// span but at least 5. Returns true only when the range changed. For example, 100 to 300 gives 90
// to 310, and a flat 200 gives 195 to 205.
bool MonitoringChart::fitValueAxis() {
    ChartStore::MinMax mm;
    for (const DecimatedView::Bucket& bucket : m_view.buckets()) {
        for (int i = 0; i < kSeries; ++i) {
            if (seriesVisible(i)) mm.add(bucket.range[std::size_t(i)]);
        }
    }
    // With no visible series or no buckets, mm is left with min above max and the axis is kept.
    if (mm.min > mm.max) return false;
    const double margin = std::max(5.0, (mm.max - mm.min) * 0.05);
    const double low = mm.min - margin, high = mm.max + margin;
    if (m_axisY->min() == low && m_axisY->max() == high) return false;
    m_axisY->setRange(low, high);
    return true;
}

// Maps a view x in pixels to a row. In row mode it returns the axis value itself, which can be
// fractional and outside the data. In time mode it returns the stored row at that time, clamped to
// the last row.
double MonitoringChart::rowAt(double x) const {
    const QRectF plot = m_chart->plotArea();
    const QPointF scene = mapToScene(QPoint(int(x), 0));
    const double share = plot.width() > 0 ? (scene.x() - plot.left()) / plot.width() : 0;
    const double value = xMin() + share * (xMax() - xMin());
    if (!m_timeAxis || m_store.empty()) return value;
    const std::size_t row = m_store.rowAtMs(std::uint32_t(std::max(0.0, value * 1000.0)));
    return double(std::min(row, m_store.size() - 1));
}

QString MonitoringChart::readout(double row) const {
    if (m_store.empty()) return {};
    const auto i =
        std::size_t(std::clamp(std::llround(row), 0ll, static_cast<long long>(m_store.size()) - 1));
    QString text =
        QStringLiteral("t = %1 с").arg(locale().toString(m_store.ms(i) / 1000.0, 'f', 3));
    for (int s = 0; s < kSeries; ++s) {
        text += QStringLiteral("   Д%1 %2").arg(s + 1).arg(m_store.value(s, i));
    }
    // A failed exchange still shows its stored values, with the no-answer note added.
    if (m_store.failed(i)) text += QStringLiteral("   нет ответа");
    return text;
}

QString MonitoringChart::crosshairText() const {
    return m_crossText->isVisible() ? m_crossText->text() : QString();
}

void MonitoringChart::showCrosshair(const QPointF& at) {
    const QRectF plot = m_chart->plotArea();
    const QPointF scene = mapToScene(at.toPoint());
    // Outside the plot area, or with no data, the crosshair is hidden.
    if (!plot.contains(scene) || m_store.empty()) {
        hideCrosshair();
        return;
    }
    const double row = rowAt(at.x());
    // The line snaps to the row's x rather than to the mouse's x.
    const double x =
        plot.left() + (rowToX(std::size_t(std::llround(std::max(row, 0.0)))) - xMin()) /
                          (xMax() - xMin()) * plot.width();
    m_crossLine->setLine(x, plot.top(), x, plot.bottom());
    m_crossText->setText(readout(row));
    emit crosshairMoved(std::size_t(
        std::clamp(std::llround(row), 0ll, static_cast<long long>(m_store.size()) - 1)));
    const QRectF box = m_crossText->boundingRect();
    // The text sits 6 px right of the line, moved left to stay inside the plot but never past its
    // left edge.
    const double left = std::min(x + 6, plot.right() - box.width());
    m_crossText->setPos(std::max(plot.left(), left), plot.top() + 2);
    m_crossLine->show();
    m_crossText->show();
}

void MonitoringChart::hideCrosshair() {
    m_crossLine->hide();
    m_crossText->hide();
}

void MonitoringChart::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    // With no vertical wheel turn or no data, the base class handles the event.
    if (delta == 0 || m_store.empty()) return QChartView::wheelEvent(event);
    // Turning up zooms in to 80% of the range around the row under the cursor; turning down zooms
    // out by 1.25.
    m_viewport.zoom(m_store, rowAt(event->position().x()), delta > 0 ? 0.8 : 1.25);
    refresh();
    emit viewportChanged();
    event->accept();
}

void MonitoringChart::mousePressEvent(QMouseEvent* event) {
    QChartView::mousePressEvent(event);
    const QPointF scene = mapToScene(event->position().toPoint());
    if (event->button() != Qt::LeftButton || !m_chart->plotArea().contains(scene)) return;
    m_dragStart = event->position().toPoint();
    // The range at press time: panning offsets it by the whole drag distance, so rounding does not
    // add up over many moves.
    m_dragRange = m_viewport.range(m_store);
    if (event->modifiers() & Qt::ShiftModifier) {
        m_drag = Drag::Band;
        // Created on the first banded drag and reused after that; the view's viewport is its
        // parent.
        if (!m_band) m_band = new QRubberBand(QRubberBand::Rectangle, viewport());
        m_band->setGeometry(QRect(m_dragStart, QSize()));
        m_band->show();
    } else {
        m_drag = Drag::Pan;
    }
}

void MonitoringChart::mouseMoveEvent(QMouseEvent* event) {
    QChartView::mouseMoveEvent(event);
    const QPoint at = event->position().toPoint();
    if (m_drag == Drag::Pan && at.x() != m_dragStart.x()) {
        // For example, a range 1000 rows wide on a 500 px plot gives 2 rows per pixel, so dragging
        // 50 px right shifts the view 100 rows back.
        const double perPixel = m_dragRange.width() / std::max(1.0, m_chart->plotArea().width());
        const double rows = -(at.x() - m_dragStart.x()) * perPixel;
        m_viewport.zoomTo(m_store, m_dragRange.first + rows, m_dragRange.last + rows);
        refresh();
        emit viewportChanged();
    } else if (m_drag == Drag::Band) {
        const QRect plot = mapFromScene(m_chart->plotArea()).boundingRect();
        m_band->setGeometry(
            QRect(QPoint(m_dragStart.x(), plot.top()), QPoint(at.x(), plot.bottom())).normalized());
    }
    // The crosshair keeps following the mouse while dragging, too.
    showCrosshair(event->position());
}

void MonitoringChart::mouseReleaseEvent(QMouseEvent* event) {
    QChartView::mouseReleaseEvent(event);
    if (m_drag == Drag::Band) {
        m_band->hide();
        const int x = event->position().toPoint().x();
        // A band narrower than 4 px counts as a click and does not zoom.
        if (std::abs(x - m_dragStart.x()) >= 4) {
            m_viewport.zoomTo(m_store, rowAt(m_dragStart.x()), rowAt(x));
            refresh();
            emit viewportChanged();
        }
    }
    m_drag = Drag::None;
}

void MonitoringChart::leaveEvent(QEvent* event) {
    QChartView::leaveEvent(event);
    hideCrosshair();
}

std::vector<ChartPicture::Tick> MonitoringChart::bottomTicks() const {
    std::vector<ChartPicture::Tick> ticks;
    const std::size_t n = m_store.size();
    if (n == 0) return ticks;
    if (m_timeAxis) {
        // Round seconds: 1, 2 or 5 times a power of ten.
        const double raw = std::max((m_axisX->max() - m_axisX->min()) / kBottomLabels, 0.001);
        const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
        double step = magnitude;
        for (double f : {1.0, 2.0, 5.0, 10.0}) {
            step = f * magnitude;
            if (step >= raw) break;
        }
        for (double v = std::ceil(m_axisX->min() / step) * step; v <= m_axisX->max() + 1e-9;
             v += step) {
            ticks.push_back({v, locale().toString(v, 'g', 6) + QStringLiteral(" с")});
        }
        return ticks;
    }
    const double low = std::max(0.0, m_axisX->min());
    const double high = std::min(double(n - 1), m_axisX->max());
    // A round step in rows, so the labels do not jitter as points arrive.
    const double shown = m_axisX->min() == 0.0 && m_viewport.following() ? double(n) : high - low;
    const double raw = shown / kBottomLabels;
    const double magnitude = std::pow(10.0, std::floor(std::log10(std::max(raw, 1.0))));
    double step = magnitude;
    for (double f : {1.0, 2.0, 5.0, 10.0}) {
        step = f * magnitude;
        if (step >= raw) break;
    }
    const auto stride = std::max<std::size_t>(std::size_t(step), 1);
    // The first tick is the first multiple of stride at or after low.
    for (std::size_t i = (std::size_t(std::ceil(low)) + stride - 1) / stride * stride;
         double(i) <= high; i += stride) {
        // The tick sits at a row index but shows that row's stored label.
        ticks.push_back({double(i), QString::number(m_store.label(i))});
    }
    return ticks;
}

void MonitoringChart::rebuildBottomLabels() {
    // Each label removed or added relayouts the axis and re-renders its texts: touch them only
    // when the set of ticks has changed, which happens once per label step of rows.
    const std::vector<ChartPicture::Tick> ticks = bottomTicks();
    const QStringList shown = m_axisX->categoriesLabels();
    bool same = qsizetype(ticks.size()) == shown.size();
    for (std::size_t i = 0; same && i < ticks.size(); ++i) {
        // Both text and position must match for the old labels to stay.
        same = ticks[i].text == shown[qsizetype(i)] &&
               m_axisX->endValue(shown[qsizetype(i)]) == ticks[i].value;
    }
    if (same) return;
    // Labels are removed by their text, and all old ones go before the new ones are appended.
    for (const QString& label : shown) m_axisX->remove(label);
    for (const auto& tick : ticks) m_axisX->append(tick.text, tick.value);
}

// Describes the chart for export: sizes, axis ranges, ticks, and the visible lines with their
// failed stretches from the current decimation.
ChartPicture MonitoringChart::picture() {
    refresh();
    ChartPicture pic;
    pic.size = m_chart->size().toSize();
    pic.plot = m_chart->plotArea();
    pic.title = m_chart->title();
    pic.xMin = m_axisX->min();
    pic.xMax = m_axisX->max();
    pic.yMin = m_axisY->min();
    pic.yMax = m_axisY->max();
    pic.xTicks = bottomTicks();
    const int ticks = m_axisY->tickCount();
    for (int i = 0; i < ticks; ++i) {
        // The value ticks are spaced evenly over the axis; for example, 0 to 1000 with 5 ticks
        // gives 0, 250, 500, 750 and 1000.
        const double v = pic.yMin + (pic.yMax - pic.yMin) * i / std::max(ticks - 1, 1);
        pic.yTicks.push_back({v, QString::number(std::llround(v))});
    }
    // The metafile is fed by the view at the plot's current width, like the screen.
    for (int i = 0; i < kSeries; ++i) {
        if (!seriesVisible(i)) continue;
        const auto s = std::size_t(i);
        pic.lines.push_back({kLooks[s].colour, kLooks[s].width, drawnLine(i), m_views[s].failed});
        // The legend lists only visible series, and only while the legend is shown.
        if (legendShown()) pic.legend.push_back({kLooks[s].colour, m_lines[s]->name()});
    }
    return pic;
}

void MonitoringChart::mouseDoubleClickEvent(QMouseEvent* event) {
    QChartView::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

void MonitoringChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    // Scheduled, so a resize and the plot-area change it causes cost one refresh.
    scheduleRefresh();
}

bool MonitoringChart::event(QEvent* event) {
    // On show and on a move to another screen, the axis pens are fitted to the pixel ratio.
    if (event->type() == QEvent::Show || event->type() == QEvent::ScreenChangeInternal)
        fitLinePens();
    return QChartView::event(event);
}

void MonitoringChart::fitLinePens() {
    // A width of 0 is Qt's cosmetic one-pixel pen, used at ratio 1; scaled screens get 1.0. Only
    // pens of width 1 or less are changed.
    const qreal width = devicePixelRatioF() == 1.0 ? 0.0 : 1.0;
    const auto fit = [width](QPen pen) {
        if (pen.widthF() <= 1.0) pen.setWidthF(width);
        return pen;
    };
    for (QAbstractAxis* axis :
         {static_cast<QAbstractAxis*>(m_axisX), static_cast<QAbstractAxis*>(m_axisY)}) {
        // Only a pen that would change is set again.
        if (axis->linePen() != fit(axis->linePen())) axis->setLinePen(fit(axis->linePen()));
        if (axis->gridLinePen() != fit(axis->gridLinePen()))
            axis->setGridLinePen(fit(axis->gridLinePen()));
        if (axis->minorGridLinePen() != fit(axis->minorGridLinePen()))
            axis->setMinorGridLinePen(fit(axis->minorGridLinePen()));
    }
}

}  // namespace vel::monitoring
