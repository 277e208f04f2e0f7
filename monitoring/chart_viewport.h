#pragma once

#include <cstddef>

#include "monitoring/chart_store.h"

namespace vel::monitoring {

// Which rows of the history the chart shows. By default it follows the newest rows, over a time
// window or over everything; zooming, panning, a rubber band or a pause hold a range instead
// until "К текущим" or resume. No widgets and no clock: the chart feeds it the store and the
// user's actions, and tests read the range after each.
class ChartViewport {
  public:
    // Rows [first, last], both inclusive, as doubles so zooming stays smooth.
    struct Range {
        double first = 0;
        double last = 1;
        double width() const { return last - first; }
        bool operator==(const Range&) const = default;
    };
    static constexpr double kMinRows = 8;  // zooming in stops here

    bool following() const { return m_following; }
    bool paused() const { return m_paused; }
    int windowSeconds() const { return m_windowSeconds; }

    // The newest `seconds` of rows (0: all of them), following again.
    void setWindowSeconds(int seconds);
    // "К текущим": follow the newest rows again, unpaused.
    void follow();
    // Hold what is shown now while rows keep arriving; resume follows again.
    void pause(const ChartStore& store);
    void resume();
    // Zoom about `anchorRow` by `factor` (below 1 zooms in).
    void zoom(const ChartStore& store, double anchorRow, double factor);
    void zoomTo(const ChartStore& store, double firstRow, double lastRow);
    // Move the shown range by `rows` (positive: towards newer rows), keeping its width.
    void pan(const ChartStore& store, double rows);

    Range range(const ChartStore& store) const;

  private:
    Range followed(const ChartStore& store) const;
    static Range clamped(Range r, const ChartStore& store);

    bool m_following = true;
    bool m_paused = false;
    int m_windowSeconds = 0;
    Range m_held;
};

}  // namespace vel::monitoring
