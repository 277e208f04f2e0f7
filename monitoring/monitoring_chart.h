#pragma once

#include <QByteArray>
#include <QChartView>
#include <QTimer>
#include <array>

#include "monitoring/chart_picture.h"
#include "monitoring/chart_store.h"

class QCategoryAxis;
class QLineSeries;
class QValueAxis;

namespace vel::monitoring {

class PlotItem;

// The bottom axis maximum for `rows` points drawn over `columns` pixel columns.
double bottomAxisMax(std::size_t rows, int columns);

// The sensor chart. The whole history lives in a ChartStore; a DecimatedView keeps one bucket of
// rows per pixel column up to date, and a plot item draws those buckets straight onto the plot
// area, failed exchanges on top in black. Qt Charts only lays out the title, the axes and the
// legend: its series stay empty and serve as legend entries, so a refresh never rebuilds series
// geometry. Refreshes come at most kRefreshMs apart and repaint only when a drawn bucket or an
// axis changed.
class MonitoringChart : public QChartView {
    Q_OBJECT
  public:
    static constexpr int kSeries = ChartStore::kSeries;
    static constexpr int kRefreshMs = 40;
    static constexpr double kInitialMin = 8000;
    static constexpr double kInitialMax = 24000;

    explicit MonitoringChart(QWidget* parent = nullptr);
    ~MonitoringChart() override;

    void addPoint(const ChartStore::Codes& codes, std::uint32_t label, bool failed);
    void clearPoints();
    void setSeriesVisible(int series, bool visible);
    bool seriesVisible(int series) const;
    void setLegendShown(bool shown);
    bool legendShown() const;
    void setValueRange(double min, double max);
    double valueMin() const;
    double valueMax() const;
    double xMin() const;
    double xMax() const;

    // Brings the drawn view up to date now instead of at the next refresh.
    void refresh();

    const ChartStore& store() const { return m_store; }
    const DecimatedView& view() const { return m_view; }
    // What series `series` draws, in data coordinates.
    const SeriesView& seriesView(int series) const { return m_views[std::size_t(series)]; }
    // The legend entry of a series; it holds no points.
    QLineSeries* line(int series) const { return m_lines[std::size_t(series)]; }
    QTimer& refreshTimer() { return m_refreshTimer; }
    // Repaints the plot has asked for since it was built.
    std::uint64_t plotUpdates() const { return m_plotUpdates; }
    QRectF plotArea() const;

    // The chart as drawn at its current size.
    ChartPicture picture();
    QByteArray toWmf() { return monitoring::toWmf(picture()); }

  signals:
    void doubleClicked();

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    friend class PlotItem;
    void scheduleRefresh();
    void repaintPlot();
    int columns() const;
    void rebuildBottomLabels();
    std::vector<ChartPicture::Tick> bottomTicks() const;

    QChart* m_chart;
    std::array<QLineSeries*, kSeries> m_lines{};
    std::array<bool, kSeries> m_visible{true, true, true, true};
    QValueAxis* m_axisY;
    QCategoryAxis* m_axisX;
    PlotItem* m_plot;
    ChartStore m_store;
    DecimatedView m_view;
    QTimer m_refreshTimer;
    std::array<SeriesView, kSeries> m_views;
    std::uint64_t m_plotUpdates = 0;
};

}  // namespace vel::monitoring
