#pragma once

#include <QByteArray>
#include <QChartView>
#include <QTimer>
#include <array>

#include "monitoring/chart_picture.h"
#include "monitoring/chart_store.h"

class QCategoryAxis;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

namespace vel::monitoring {

// The bottom axis maximum for `rows` points drawn over `columns` pixel columns.
double bottomAxisMax(std::size_t rows, int columns);

// The sensor chart: the whole history lives in a ChartStore; the Qt series only ever hold the
// decimated view at the plot's width, rebuilt at most kRefreshMs apart. Failed exchanges show as
// black dots on a scatter series over each line, so a line keeps its colour and its shape.
class MonitoringChart : public QChartView {
    Q_OBJECT
  public:
    static constexpr int kSeries = ChartStore::kSeries;
    static constexpr int kRefreshMs = 40;
    static constexpr double kInitialMin = 8000;
    static constexpr double kInitialMax = 24000;

    explicit MonitoringChart(QWidget* parent = nullptr);

    void addPoint(const ChartStore::Codes& codes, std::uint32_t label, bool failed);
    void clearPoints();
    void setSeriesVisible(int series, bool visible);
    void setLegendShown(bool shown);
    bool legendShown() const;
    void setValueRange(double min, double max);
    double valueMin() const;
    double valueMax() const;

    // Rebuilds the drawn view now instead of at the next refresh.
    void refresh();

    const ChartStore& store() const { return m_store; }
    QLineSeries* line(int series) const { return m_lines[std::size_t(series)]; }
    QScatterSeries* failedDots(int series) const { return m_dots[std::size_t(series)]; }
    QTimer& refreshTimer() { return m_refreshTimer; }

    // The chart as drawn at its current size.
    ChartPicture picture();
    QByteArray toWmf() { return monitoring::toWmf(picture()); }

  signals:
    void doubleClicked();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void scheduleRefresh();
    int columns() const;
    void rebuildBottomLabels();
    std::vector<ChartPicture::Tick> bottomTicks() const;

    QChart* m_chart;
    std::array<QLineSeries*, kSeries> m_lines{};
    std::array<QScatterSeries*, kSeries> m_dots{};
    QValueAxis* m_axisY;
    QCategoryAxis* m_axisX;
    ChartStore m_store;
    QTimer m_refreshTimer;
    std::array<SeriesView, kSeries> m_views;
};

}  // namespace vel::monitoring
