#include "monitoring/monitoring_chart.h"

#include <QCategoryAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <cmath>

namespace vel::monitoring {

namespace {

struct SeriesLook {
    const char* name;
    const char* title;
    QColor colour;
    int width;
};
const std::array<SeriesLook, ChartStore::kSeries> kLooks{{
    {"Series1", "Датчик 1", QColor(255, 0, 0), 2},
    {"Series2", "Датчик 2", QColor(0, 128, 64), 1},
    {"Series3", "Датчик 3", QColor(0, 0, 255), 1},
    {"Series4", "Датчик 4", QColor(255, 128, 64), 1},
}};
constexpr int kValueTicks = 5;
constexpr int kBottomLabels = 6;

QList<QPointF> toList(const std::vector<QPointF>& points) {
    return QList<QPointF>(points.begin(), points.end());
}

}  // namespace

double bottomAxisMax(std::size_t rows, int columns) {
    if (rows <= 1) return 1.0;
    // Rounded up to the rows one pixel column holds: the axis then moves every few refreshes
    // instead of at each, and the slack at the right end stays under one column.
    const std::size_t last = rows - 1;
    const std::size_t step = std::max<std::size_t>(last / std::size_t(std::max(columns, 1)), 1);
    return double((last + step - 1) / step * step);
}

MonitoringChart::MonitoringChart(QWidget* parent)
    : QChartView(parent),
      m_chart(new QChart),
      m_axisY(new QValueAxis(m_chart)),
      m_axisX(new QCategoryAxis(m_chart)) {
    setObjectName(QStringLiteral("Chart1"));
    setChart(m_chart);
    m_chart->setTitle(QStringLiteral("АЦП датчиков во времени"));
    m_chart->setPlotAreaBackgroundVisible(false);
    m_chart->legend()->setAlignment(Qt::AlignBottom);
    m_chart->addAxis(m_axisY, Qt::AlignLeft);
    m_chart->addAxis(m_axisX, Qt::AlignBottom);
    m_axisY->setRange(kInitialMin, kInitialMax);
    m_axisY->setTickCount(kValueTicks);
    m_axisY->setLabelFormat(QStringLiteral("%.0f"));
    m_axisX->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    m_axisX->setRange(0, 1);

    for (int i = 0; i < kSeries; ++i) {
        const SeriesLook& look = kLooks[std::size_t(i)];
        auto* line = new QLineSeries(m_chart);
        line->setObjectName(QString::fromLatin1(look.name));
        line->setName(QString::fromUtf8(look.title));
        line->setPen(QPen(look.colour, look.width));
        auto* dots = new QScatterSeries(m_chart);
        dots->setObjectName(QString::fromLatin1(look.name) + QStringLiteral("Failed"));
        dots->setColor(Qt::black);
        dots->setBorderColor(Qt::black);
        dots->setMarkerSize(5);
        for (QXYSeries* s : {static_cast<QXYSeries*>(line), static_cast<QXYSeries*>(dots)}) {
            m_chart->addSeries(s);
            s->attachAxis(m_axisX);
            s->attachAxis(m_axisY);
        }
        for (QLegendMarker* marker : m_chart->legend()->markers(dots)) marker->setVisible(false);
        m_lines[std::size_t(i)] = line;
        m_dots[std::size_t(i)] = dots;
    }

    m_refreshTimer.setObjectName(QStringLiteral("chartRefreshTimer"));
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(kRefreshMs);
    connect(&m_refreshTimer, &QTimer::timeout, this, &MonitoringChart::refresh);
}

void MonitoringChart::addPoint(const ChartStore::Codes& codes, std::uint32_t label, bool failed) {
    m_store.append(codes, label, failed);
    scheduleRefresh();
}

void MonitoringChart::clearPoints() {
    m_store.clear();
    refresh();
}

void MonitoringChart::setSeriesVisible(int series, bool visible) {
    m_lines[std::size_t(series)]->setVisible(visible);
    m_dots[std::size_t(series)]->setVisible(visible);
    // Showing a series shows its legend marker again; the dots never have one.
    for (QLegendMarker* marker : m_chart->legend()->markers(m_dots[std::size_t(series)])) {
        marker->setVisible(false);
    }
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

void MonitoringChart::scheduleRefresh() {
    if (!m_refreshTimer.isActive()) m_refreshTimer.start();
}

int MonitoringChart::columns() const {
    const int plotWidth = int(m_chart->plotArea().width());
    return std::max(plotWidth > 0 ? plotWidth : width() - 100, 1);
}

void MonitoringChart::refresh() {
    m_refreshTimer.stop();
    const int cols = columns();
    std::array<SeriesView, kSeries> views;
    for (int i = 0; i < kSeries; ++i) views[std::size_t(i)] = decimate(m_store, i, cols);

    // Every geometry update of a line series strokes its whole outline (Qt Charts keeps it as
    // the hover shape), and a change of the bottom axis range updates every series that holds
    // points. Emptying the series before the range moves leaves one stroke per line per refresh.
    const double xMax = bottomAxisMax(m_store.size(), cols);
    if (m_axisX->min() != 0.0 || m_axisX->max() != xMax) {
        for (int i = 0; i < kSeries; ++i) {
            m_lines[std::size_t(i)]->clear();
            m_dots[std::size_t(i)]->clear();
        }
        m_axisX->setRange(0, xMax);
    }
    for (int i = 0; i < kSeries; ++i) {
        const auto s = std::size_t(i);
        m_lines[s]->replace(toList(views[s].line));
        if (views[s].failed != m_views[s].failed ||
            m_dots[s]->count() != int(views[s].failed.size()))
            m_dots[s]->replace(toList(views[s].failed));
    }
    m_views = std::move(views);
    rebuildBottomLabels();
}

std::vector<ChartPicture::Tick> MonitoringChart::bottomTicks() const {
    std::vector<ChartPicture::Tick> ticks;
    const std::size_t n = m_store.size();
    if (n == 0) return ticks;
    // A round step in rows, so the labels do not jitter as points arrive.
    const double raw = double(n) / kBottomLabels;
    const double magnitude = std::pow(10.0, std::floor(std::log10(std::max(raw, 1.0))));
    double step = magnitude;
    for (double f : {1.0, 2.0, 5.0, 10.0}) {
        step = f * magnitude;
        if (step >= raw) break;
    }
    const auto stride = std::max<std::size_t>(std::size_t(step), 1);
    for (std::size_t i = 0; i < n; i += stride) {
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
        same = ticks[i].text == shown[qsizetype(i)] &&
               m_axisX->endValue(shown[qsizetype(i)]) == ticks[i].value;
    }
    if (same) return;
    for (const QString& label : shown) m_axisX->remove(label);
    for (const auto& tick : ticks) m_axisX->append(tick.text, tick.value);
}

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
        const double v = pic.yMin + (pic.yMax - pic.yMin) * i / std::max(ticks - 1, 1);
        pic.yTicks.push_back({v, QString::number(std::llround(v))});
    }
    // The metafile is fed by the view at the plot's current width, like the screen.
    for (int i = 0; i < kSeries; ++i) {
        const QLineSeries* s = m_lines[std::size_t(i)];
        if (!s->isVisible()) continue;
        pic.lines.push_back({kLooks[std::size_t(i)].colour, kLooks[std::size_t(i)].width,
                             m_views[std::size_t(i)].line, m_views[std::size_t(i)].failed});
        if (legendShown()) pic.legend.push_back({kLooks[std::size_t(i)].colour, s->name()});
    }
    return pic;
}

void MonitoringChart::mouseDoubleClickEvent(QMouseEvent* event) {
    QChartView::mouseDoubleClickEvent(event);
    emit doubleClicked();
}

void MonitoringChart::resizeEvent(QResizeEvent* event) {
    QChartView::resizeEvent(event);
    scheduleRefresh();
}

}  // namespace vel::monitoring
