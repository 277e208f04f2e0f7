/*
 * Keeps either a following flag or a held range; range() works out the followed window from the
 * store's newest time on each call, or slides the held range back inside the rows there are. Each
 * zoom or pan starts from the range shown now, stores its result as held and stops following.
 */
#include "monitoring/chart_viewport.h"

#include <algorithm>

namespace vel::monitoring {

namespace {
// Never below 1, so an empty or one-row store still gives [0, 1].
double lastRow(const ChartStore& store) {
    return store.size() > 1 ? double(store.size() - 1) : 1.0;
}
}  // namespace

void ChartViewport::setWindowSeconds(int seconds) {
    // A negative count shows all rows, as 0 does.
    m_windowSeconds = std::max(seconds, 0);
    follow();
}

void ChartViewport::follow() {
    m_following = true;
    m_paused = false;
}

void ChartViewport::pause(const ChartStore& store) {
    // Pausing while already holding keeps the held range; only a followed range is captured.
    if (m_following) m_held = followed(store);
    m_following = false;
    m_paused = true;
}

void ChartViewport::resume() {
    follow();
}

void ChartViewport::zoom(const ChartStore& store, double anchorRow, double factor) {
    const Range r = range(store);
    const double width = std::max(r.width() * factor, kMinRows);
    // Example: range [0, 100], anchor 25, factor 0.5: width 50, share 0.25, so [12.5, 62.5], the
    // anchor staying a quarter in.
    const double anchor = std::clamp(anchorRow, r.first, r.last);
    const double share = r.width() > 0 ? (anchor - r.first) / r.width() : 0.5;
    m_held = clamped({anchor - share * width, anchor - share * width + width}, store);
    m_following = false;
}

void ChartViewport::zoomTo(const ChartStore& store, double firstRow, double lastRow) {
    if (firstRow > lastRow) std::swap(firstRow, lastRow);
    // A band narrower than kMinRows widens to 8 rows about its middle.
    if (lastRow - firstRow < kMinRows) {
        const double middle = (firstRow + lastRow) / 2;
        firstRow = middle - kMinRows / 2;
        lastRow = middle + kMinRows / 2;
    }
    m_held = clamped({firstRow, lastRow}, store);
    m_following = false;
}

void ChartViewport::pan(const ChartStore& store, double rows) {
    const Range r = range(store);
    m_held = clamped({r.first + rows, r.last + rows}, store);
    m_following = false;
}

ChartViewport::Range ChartViewport::range(const ChartStore& store) const {
    return m_following ? followed(store) : clamped(m_held, store);
}

ChartViewport::Range ChartViewport::followed(const ChartStore& store) const {
    const double last = lastRow(store);
    if (m_windowSeconds == 0 || store.empty()) return {0, last};
    const std::uint32_t newest = store.ms(store.size() - 1);
    const std::uint32_t span = std::uint32_t(m_windowSeconds) * 1000u;
    const std::size_t first = store.rowAtMs(newest > span ? newest - span : 0);
    // At least first + 1 keeps the width positive when the window holds only the newest row.
    return {double(first), std::max(last, double(first) + 1)};
}

ChartViewport::Range ChartViewport::clamped(Range r, const ChartStore& store) {
    // Keep the width where it fits, sliding the range back inside the rows there are.
    const double last = lastRow(store);
    const double width = std::min(r.width(), last);
    if (r.first < 0) r = {0, width};
    // Example with last = 100: [-10, 40] becomes [0, 50], [90, 130] becomes [60, 100], and [0,
    // 150] becomes [0, 100].
    if (r.last > last) r = {last - width, last};
    r.first = std::max(r.first, 0.0);
    return r;
}

}  // namespace vel::monitoring
