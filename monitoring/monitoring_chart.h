#pragma once

#include <QByteArray>
#include <QChartView>
#include <QElapsedTimer>
#include <QTimer>
#include <array>

#include "monitoring/chart_picture.h"
#include "monitoring/chart_store.h"
#include "monitoring/chart_viewport.h"

class QCategoryAxis;
class QGraphicsLineItem;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QRubberBand;
class QValueAxis;

class QPainter;

namespace vel::monitoring {

class PlotItem;

struct StatusRecording;

// The bottom axis maximum for `rows` points drawn over `columns` pixel columns, while the chart
// follows all of them: at or past the last row, in steps of about a sixteenth of the rows.
double bottomAxisMax(std::size_t rows, int columns);

// The sensor chart. The whole history lives in a ChartStore; a DecimatedView keeps one bucket of
// rows per pixel column up to date, and a plot item draws those buckets straight onto the plot
// area, failed exchanges on top in black. Qt Charts only lays out the title, the axes and the
// legend: its series stay empty and serve as legend entries, so a refresh never rebuilds series
// geometry. Refreshes come at most kRefreshMs apart and repaint only when a drawn bucket or an
// axis changed; while the axes stay, only from the first changed bucket to the right edge.
class MonitoringChart : public QChartView {
    Q_OBJECT
  public:
    static constexpr int kSeries = ChartStore::kSeries;
    static constexpr int kRefreshMs = 40;
    static constexpr double kInitialMin = 8000;
    static constexpr double kInitialMax = 24000;

    explicit MonitoringChart(QWidget* parent = nullptr);
    ~MonitoringChart() override;

    // `ms` is the time since the first point; by default the chart's own clock.
    void addPoint(const ChartStore::Codes& codes, std::uint32_t label, bool failed, qint64 ms = -1);
    void clearPoints();
    // Replaces what the chart holds with a recording: its rows at their seconds since the
    // start, no-answer rows in black, a break row left out with the line cut there. Returns the
    // recording's row of each chart row.
    std::vector<std::uint32_t> showRecording(const StatusRecording& recording);
    // The next point starts after a break in the link: no line joins it to the one before.
    void markBreak() { m_store.markBreak(); }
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
    // Draws the chart laid out afresh at `size` (axes, labels and lines at their usual pixel
    // sizes, the history decimated for that width), then puts it back as it was on screen.
    void renderAt(QPainter& painter, const QSize& size);

    // What part of the history is shown; change it, then refresh().
    ChartViewport& navigation() { return m_viewport; }
    // The bottom axis in seconds since the first point, a gap in time left as a gap in the
    // lines; off, the axis of decode-count labels.
    void setTimeAxis(bool on);
    bool timeAxis() const { return m_timeAxis; }
    // Rows further apart than this start a gap (applies to rows added from now on).
    void setGapMs(std::uint32_t ms);
    // The pieces of line series `series` draws, in axis units.
    const std::vector<std::vector<QPointF>>& linePieces(int series) const {
        return m_pieces[std::size_t(series)];
    }
    // Fits the value axis to what is shown at every refresh, until switched off.
    void setAutoScale(bool on);
    bool autoScale() const { return m_autoScale; }
    // The row under a point of the widget, in the shown range.
    double rowAt(double x) const;
    // The crosshair's text for the row nearest to `row`: its time and the four codes.
    QString readout(double row) const;
    // What the crosshair shows now, empty while it is hidden.
    QString crosshairText() const;

    const ChartStore& store() const { return m_store; }
    const DecimatedView& view() const { return m_view; }
    // What series `series` draws, in data coordinates: its failed stretches, and its line only
    // on the time axis (on the row axis the line lives in linePieces; drawnLine joins them).
    const SeriesView& seriesView(int series) const { return m_views[std::size_t(series)]; }
    // The line series `series` draws, in rows.
    std::vector<QPointF> drawnLine(int series) const;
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
    // A click on the legend entry of a series.
    void legendClicked(int series);
    // The user zoomed, panned or drew a band: the chart no longer follows the newest rows.
    void viewportChanged();
    // The crosshair stands on row `row` of the store.
    void crosshairMoved(std::size_t row);

  protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

  private:
    // The axes' and grid's 1-pixel pens as cosmetic (zero-width) pens on a screen of one device
    // pixel per pixel, where they draw the same pixels: Qt works out a wide pen's line bounds by
    // stroking its outline, for every line on every repaint. Elsewhere they stay 1 pixel wide.
    void fitLinePens();
    friend class PlotItem;
    void scheduleRefresh();
    void repaintPlot();
    // Repaints the plot from the drawing of `row` to its right edge.
    void repaintPlotFrom(std::size_t row);
    int columns() const;
    void rebuildBottomLabels();
    std::vector<ChartPicture::Tick> bottomTicks() const;
    bool fitValueAxis();
    double rowToX(std::size_t row) const;
    std::vector<std::vector<QPointF>> timePieces(int series) const;
    // The row-axis line cut where the link broke.
    std::vector<std::vector<QPointF>> rowPieces(std::vector<QPointF> line) const;
    void showCrosshair(const QPointF& at);
    void hideCrosshair();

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
    ChartViewport m_viewport;
    QElapsedTimer m_clock;  // started by the first point after a clear
    bool m_autoScale = false;
    bool m_timeAxis = false;
    std::uint32_t m_gapMs = 3000;
    std::array<std::vector<std::vector<QPointF>>, kSeries> m_pieces;
    // Dragging: a pan from where the press was, or a rubber band with Shift held.
    enum class Drag { None, Pan, Band } m_drag = Drag::None;
    QPoint m_dragStart;
    ChartViewport::Range m_dragRange;
    QRubberBand* m_band = nullptr;
    QGraphicsLineItem* m_crossLine = nullptr;
    QGraphicsSimpleTextItem* m_crossText = nullptr;
};

}  // namespace vel::monitoring
