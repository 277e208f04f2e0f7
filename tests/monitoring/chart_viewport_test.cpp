/*
 * Tests ChartViewport, which picks the inclusive, fractional row range [first,last] the chart
 * shows. By default it follows all rows, or the newest window of seconds, worked out from row
 * times. Zoom, pan and rubber-band selection stop following and hold a range clamped to the rows
 * present. Pause holds the range while rows arrive; follow and resume return to live. Rows are
 * grown 300 ms apart, so 60 seconds is 200 rows.
 */
#include "monitoring/chart_viewport.h"

#include <gtest/gtest.h>

#include <functional>

namespace vel::monitoring {
namespace {

// Rows 300 ms apart, as at the default poll interval.
void grow(ChartStore& store, std::size_t rows) {
    for (std::size_t i = 0; i < rows; ++i) {
        // The new row's index gives label index+1 and time index*300 ms.
        const auto row = std::uint32_t(store.size());
        store.append({1, 2, 3, 4}, row + 1, false, row * 300);
    }
}

using Range = ChartViewport::Range;

// An empty store still reports {0,1}. With 1000 rows the range ends at the last index, 999. A 60 s
// window is 200 rows, {799,999}, and ten more rows shift it to {809,1009}.
TEST(ChartViewport, FollowsAllRowsOrTheNewestWindow) {
    ChartStore store;
    ChartViewport view;
    EXPECT_EQ(view.range(store), (Range{0, 1}));
    grow(store, 1000);
    EXPECT_TRUE(view.following());
    EXPECT_EQ(view.range(store), (Range{0, 999}));
    view.setWindowSeconds(60);  // 200 rows of 300 ms
    EXPECT_EQ(view.range(store), (Range{799, 999}));
    grow(store, 10);
    EXPECT_EQ(view.range(store), (Range{809, 1009}));
    view.setWindowSeconds(900);  // more than there is: all of it
    EXPECT_EQ(view.range(store), (Range{0, 1009}));
}

// The user's actions, one after another, with the range each leaves.
TEST(ChartViewport, ZoomPanAndBackToLive) {
    ChartStore store;
    grow(store, 1001);
    ChartViewport view;
    // Worked through in order. Zoom 0.5 about 500 in [0,1000] keeps 500 at the same fraction,
    // giving {250,750}. Zoom 0.5 about 300, which is 50 rows in, leaves 25 rows before it:
    // {275,525}. Pans keep the width of 250 and stop at 0 or 1000. A band from 100 to 101 widens
    // to the least width of 8, centred on 100.5.
    struct Step {
        const char* what;
        std::function<void()> act;
        Range expected;
        bool following;
    } steps[] = {
        {"zoom in by half about row 500", [&] { view.zoom(store, 500, 0.5); }, {250, 750}, false},
        {"zoom in about row 300 keeps its place",
         [&] { view.zoom(store, 300, 0.5); },
         {275, 525},
         false},
        {"pan towards newer rows", [&] { view.pan(store, 100); }, {375, 625}, false},
        {"pan past the newest row stops at it", [&] { view.pan(store, 1000); }, {750, 1000}, false},
        {"pan past the first row stops at it", [&] { view.pan(store, -5000); }, {0, 250}, false},
        {"rubber band, drawn right to left",
         [&] { view.zoomTo(store, 640, 600); },
         {600, 640},
         false},
        {"a band narrower than the least width",
         [&] { view.zoomTo(store, 100, 101); },
         {96.5, 104.5},
         false},
        {"zooming in stops at the least width",
         [&] { view.zoom(store, 100, 0.01); },
         {96.5, 104.5},
         false},
        {"zoom out past everything shows everything",
         [&] { view.zoom(store, 500, 1000); },
         {0, 1000},
         false},
        {"К текущим", [&] { view.follow(); }, {0, 1000}, true},
    };
    // Every step is checked against the range and following state left by all the steps before it.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        const Range r = view.range(store);
        EXPECT_DOUBLE_EQ(r.first, s.expected.first);
        EXPECT_DOUBLE_EQ(r.last, s.expected.last);
        EXPECT_EQ(view.following(), s.following);
    }
    // Following again, new rows show.
    grow(store, 5);
    // 1006 rows while following give {0,1005}.
    EXPECT_EQ(view.range(store), (Range{0, 1005}));
}

// 400 rows with a 60 s window show {199,399}, and pause keeps that range while 300 more rows
// arrive. On resume it follows again, ending at row 699 with the window still 60 s.
TEST(ChartViewport, PauseHoldsTheRangeWhileRowsArrive) {
    ChartStore store;
    grow(store, 400);
    ChartViewport view;
    view.setWindowSeconds(60);
    const Range shown = view.range(store);
    view.pause(store);
    EXPECT_TRUE(view.paused());
    grow(store, 300);
    EXPECT_EQ(view.range(store), shown);
    // Zooming while paused keeps it paused and held.
    view.zoom(store, shown.first, 0.5);
    EXPECT_TRUE(view.paused());
    EXPECT_EQ(view.range(store).first, shown.first);
    view.resume();
    EXPECT_FALSE(view.paused());
    EXPECT_EQ(view.range(store).last, 699);
    EXPECT_EQ(view.windowSeconds(), 60);
}

// A held band of 800 to 900 cannot fit in 50 rows, so it is clamped to the whole history, a width
// of 49.
TEST(ChartViewport, AHeldRangeStaysInsideAClearedHistory) {
    ChartStore store;
    grow(store, 1000);
    ChartViewport view;
    view.zoomTo(store, 800, 900);
    store.clear();
    grow(store, 50);
    const Range r = view.range(store);
    EXPECT_GE(r.first, 0);
    EXPECT_LE(r.last, 49);
    EXPECT_DOUBLE_EQ(r.width(), 49);
}

}  // namespace
}  // namespace vel::monitoring
