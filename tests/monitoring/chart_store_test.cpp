#include "monitoring/chart_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vel::monitoring {
namespace {

ChartStore randomStore(std::size_t rows, unsigned seed, double failRate = 0.0) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> code(0, 65535);
    std::uniform_real_distribution<double> chance(0, 1);
    ChartStore store;
    for (std::size_t i = 0; i < rows; ++i) {
        store.append({std::uint16_t(code(rng)), std::uint16_t(code(rng)), std::uint16_t(code(rng)),
                      std::uint16_t(code(rng))},
                     std::uint32_t(i + 1), chance(rng) < failRate);
    }
    return store;
}

TEST(ChartStore, RangeMatchesAScanForAnyInterval) {
    const ChartStore store = randomStore(70000, 1);
    std::mt19937 rng(2);
    std::uniform_int_distribution<std::size_t> pos(0, store.size());
    for (int trial = 0; trial < 300; ++trial) {
        std::size_t a = pos(rng), b = pos(rng);
        if (a > b) std::swap(a, b);
        if (a == b) ++b;
        const int s = trial % 4;
        std::uint16_t lo = 0xFFFF, hi = 0;
        for (std::size_t i = a; i < b; ++i) {
            lo = std::min(lo, store.value(s, i));
            hi = std::max(hi, store.value(s, i));
        }
        const auto mm = store.range(s, a, b);
        ASSERT_EQ(mm.min, lo) << a << ".." << b;
        ASSERT_EQ(mm.max, hi) << a << ".." << b;
    }
}

TEST(ChartStore, FailedRowsAreFoundByRuns) {
    ChartStore store;
    const bool pattern[] = {false, true, true, false, false, true, false, true};
    for (bool f : pattern) store.append({1, 2, 3, 4}, 0, f);
    for (std::size_t i = 0; i < std::size(pattern); ++i)
        EXPECT_EQ(store.failed(i), pattern[i]) << i;
    EXPECT_EQ(store.firstFailed(0, 8), 1u);
    EXPECT_EQ(store.firstFailed(2, 8), 2u);
    EXPECT_EQ(store.firstFailed(3, 5), 5u);  // none inside: the end
    EXPECT_EQ(store.firstFailed(3, 8), 5u);
    store.clear();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.firstFailed(0, 0), 0u);
}

TEST(Decimate, SmallSeriesAreDrawnAsTheyAre) {
    ChartStore store;
    for (std::uint16_t v : {5, 9, 7}) store.append({v, 0, 0, 0}, v, v == 9);
    const SeriesView view = decimate(store, 0, 100);
    ASSERT_EQ(view.line.size(), 3u);
    EXPECT_EQ(view.line[1], QPointF(1, 9));
    ASSERT_EQ(view.failed.size(), 1u);
    EXPECT_EQ(view.failed[0], QPointF(1, 9));
}

TEST(Decimate, EachColumnKeepsItsExtremes) {
    const ChartStore store = randomStore(1'000'003, 3, 0.001);
    const int columns = 700;
    for (int s = 0; s < 4; ++s) {
        const SeriesView view = decimate(store, s, columns);
        ASSERT_EQ(view.line.size(), std::size_t(2 * columns));
        EXPECT_LE(view.failed.size(), std::size_t(columns));
        EXPECT_FALSE(view.failed.empty());
        for (int c = 0; c < columns; c += 97) {
            const std::size_t a = std::size_t(c) * store.size() / columns;
            const std::size_t b = std::size_t(c + 1) * store.size() / columns;
            const auto first = view.line.begin() + 2 * c;
            EXPECT_EQ(first[0].x(), double(a));
            EXPECT_EQ(first[1].x(), double(b - 1));
            const auto [lo, hi] = std::minmax({first[0].y(), first[1].y()});
            const auto mm = store.range(s, a, b);
            EXPECT_EQ(lo, mm.min);
            EXPECT_EQ(hi, mm.max);
        }
        // x ascends, so the drawn line never runs backwards.
        EXPECT_TRUE(
            std::is_sorted(view.line.begin(), view.line.end(),
                           [](const QPointF& p, const QPointF& q) { return p.x() < q.x(); }));
    }
}

TEST(ChartStore, KeepsWholeHistoryInFewBytesPerPoint) {
    ChartStore store;
    const std::size_t rows = 1'000'000;
    for (std::size_t i = 0; i < rows; ++i) {
        store.append({std::uint16_t(i), std::uint16_t(i * 3), 7, 9}, std::uint32_t(i), i % 10 == 0);
    }
    EXPECT_EQ(store.size(), rows);
    EXPECT_EQ(store.value(1, rows - 1), std::uint16_t((rows - 1) * 3));
    const double perPointPerSeries = double(store.bytesUsed()) / double(rows * 4);
    EXPECT_LE(perPointPerSeries, 12.0) << perPointPerSeries;
}

}  // namespace
}  // namespace vel::monitoring
