/*
 * Tests ChartStore, which keeps rows of four 16-bit codes with a label, a failed flag and a
 * millisecond time, and answers min/max, failed-run, time and gap queries. It also tests the
 * decimation that turns a series into two extreme points per power-of-two bucket of rows, and
 * DecimatedView, which keeps those buckets up to date as rows arrive or the range slides. Most
 * checks compare the store's answers against a plain scan or a fresh build over random data from
 * fixed seeds, so a failure is repeatable.
 */
#include "monitoring/chart_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace vel::monitoring {
namespace {

// The seed fixes the data. Each row gets four codes drawn uniformly from 0 to 65535 and the label
// i+1. It is marked failed with probability failRate, so the default of 0 marks no row failed.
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

// There are 300 random intervals [a,b) over 70000 rows, and trial % 4 cycles through the four
// series. Each interval's min and max from range() must equal a linear scan through value().
TEST(ChartStore, RangeMatchesAScanForAnyInterval) {
    const ChartStore store = randomStore(70000, 1);
    std::mt19937 rng(2);
    std::uniform_int_distribution<std::size_t> pos(0, store.size());
    for (int trial = 0; trial < 300; ++trial) {
        std::size_t a = pos(rng), b = pos(rng);
        if (a > b) std::swap(a, b);
        if (a == b) ++b;
        const int s = trial % 4;
        // lo and hi start at the opposite extremes, so the first value read replaces both.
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

// Rows 1, 2, 5 and 7 are failed. firstFailed returns the first failed row in [begin,end), or end
// when there is none. So (3,5) gives 5 even though row 5 itself is outside the interval.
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
    // After clear, an empty interval answers with its end, 0.
    store.clear();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.firstFailed(0, 0), 0u);
}

// Three rows fit in 100 columns, so each row is one point at (row, code), and row 1 is (1,9).
TEST(Decimate, SmallSeriesAreDrawnAsTheyAre) {
    ChartStore store;
    for (const std::uint16_t v : {std::uint16_t{5}, std::uint16_t{9}, std::uint16_t{7}})
        store.append({v, 0, 0, 0}, v, v == 9);
    const SeriesView view = decimate(store, 0, 100);
    ASSERT_EQ(view.line.size(), 3u);
    EXPECT_EQ(view.line[1], QPointF(1, 9));
    // The failed point is its own stretch of line: from the point before it to itself.
    ASSERT_EQ(view.failed.size(), 1u);
    EXPECT_EQ(view.failed[0], (std::vector<QPointF>{{0, 5}, {1, 9}}));
}

// The bucket is the smallest power of two b with ceil(rows/b) no more than columns. For example,
// 1,000,003 rows with b=1024 would give 977 buckets, more than 700, so b is 2048. Zero rows give
// 1, and 0 columns behave like 1 here.
TEST(Decimate, BucketsArePowersOfTwoThatFitTheColumns) {
    struct Case {
        std::size_t rows;
        int columns;
        std::size_t bucket;
    } cases[] = {{0, 700, 1},    {700, 700, 1},          {701, 700, 2}, {1400, 700, 2},
                 {1401, 700, 4}, {1'000'003, 700, 2048}, {5, 1, 8},     {5, 0, 8}};
    for (const Case& c : cases) {
        EXPECT_EQ(bucketRows(c.rows, c.columns), c.bucket) << c.rows << " " << c.columns;
    }
}

// With b=2048, 1,000,003 rows make 489 buckets, the last holding 579 rows. Each bucket draws two
// points, so the line has 978. About one row in a thousand fails, so there is at least one failed
// piece and at most one per bucket.
TEST(Decimate, EachBucketKeepsItsExtremes) {
    const ChartStore store = randomStore(1'000'003, 3, 0.001);
    const int columns = 700;
    const std::size_t b = bucketRows(store.size(), columns);
    const std::size_t buckets = (store.size() + b - 1) / b;
    ASSERT_LE(buckets, std::size_t(columns));
    for (int s = 0; s < 4; ++s) {
        const SeriesView view = decimate(store, s, columns);
        ASSERT_EQ(view.line.size(), 2 * buckets);
        EXPECT_LE(view.failed.size(), buckets);
        EXPECT_FALSE(view.failed.empty());
        // Only every 97th bucket is checked. Its points sit at x = a and x = a+b-1, even in a last
        // bucket cut short. Their y values, in either order, are the min and max over the rows
        // actually present, [a,e).
        for (std::size_t k = 0; k < buckets; k += 97) {
            const std::size_t a = k * b;
            const std::size_t e = std::min(a + b, store.size());
            const auto first = view.line.begin() + std::ptrdiff_t(2 * k);
            EXPECT_EQ(first[0].x(), double(a));
            EXPECT_EQ(first[1].x(), double(a + b - 1));
            const auto [lo, hi] = std::minmax({first[0].y(), first[1].y()});
            const auto mm = store.range(s, a, e);
            EXPECT_EQ(lo, mm.min);
            EXPECT_EQ(hi, mm.max);
        }
        // x ascends, so the drawn line never runs backwards.
        EXPECT_TRUE(
            std::is_sorted(view.line.begin(), view.line.end(),
                           [](const QPointF& p, const QPointF& q) { return p.x() < q.x(); }));
    }
}

// Growing row by row, the kept view must equal one built from scratch, and it must report a
// change exactly when what it draws differs.
TEST(DecimatedView, IncrementalUpdatesMatchAFreshBuild) {
    // Codes follow a random walk, so neighbouring rows are close and a new row often stays within
    // its bucket's existing extremes.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> step(-3, 3);
    std::uniform_real_distribution<double> chance(0, 1);
    ChartStore store;
    DecimatedView kept;
    int v = 16000;
    int changes = 0, unchanged = 0;
    for (std::size_t i = 0; i < 20'000; ++i) {
        v += step(rng);
        store.append({std::uint16_t(v), std::uint16_t(v / 2), 7, std::uint16_t(i % 50)},
                     std::uint32_t(i + 1), chance(rng) < 0.01);
        // Buckets and bucket size are snapshotted before each update, so update's return value can
        // be checked against whether anything drawn really changed.
        const std::vector<DecimatedView::Bucket> before = kept.buckets();
        const std::size_t bucketBefore = kept.bucketSize();
        const bool changed = kept.update(store, 300);
        const bool differs = before != kept.buckets() || bucketBefore != kept.bucketSize();
        ASSERT_EQ(changed, differs) << i;
        (changed ? changes : unchanged) += 1;
        // Every 997th row and the last row, the kept view must match a fresh build in its buckets
        // and in every series' line and failed pieces.
        if (i % 997 == 0 || i + 1 == 20'000) {
            DecimatedView fresh;
            fresh.update(store, 300);
            ASSERT_EQ(kept.buckets(), fresh.buckets()) << i;
            for (int s = 0; s < 4; ++s) {
                ASSERT_EQ(kept.series(s).line, fresh.series(s).line) << i;
                ASSERT_EQ(kept.series(s).failed, fresh.series(s).failed) << i;
            }
        }
    }
    // Once a bucket holds many rows, many new rows change nothing that is drawn.
    EXPECT_GT(unchanged, (changes + unchanged) / 4);
    // A cleared store empties the view and says so.
    store.clear();
    // The first update after clear reports a change and empties the buckets. The next finds
    // nothing different and reports false.
    EXPECT_TRUE(kept.update(store, 300));
    EXPECT_TRUE(kept.buckets().empty());
    EXPECT_FALSE(kept.update(store, 300));
}

// A range that slides (a time window following new rows, a pan) keeps only the buckets it needs
// and must still equal a view built from scratch over the same rows.
TEST(DecimatedView, SlidingRangesMatchAFreshBuild) {
    // A 3000-row window slides by 137 rows across 20000. At each position the first bucket and the
    // buckets must match a fresh build over that window.
    ChartStore store = randomStore(20'000, 9, 0.01);
    DecimatedView kept;
    for (std::size_t first = 0; first + 3000 <= store.size(); first += 137) {
        kept.update(store, 300, first, first + 3000);
        DecimatedView fresh;
        fresh.update(store, 300, first, first + 3000);
        ASSERT_EQ(kept.firstBucket(), fresh.firstBucket()) << first;
        ASSERT_TRUE(kept.buckets() == fresh.buckets()) << first;
        ASSERT_EQ(kept.series(1).line, fresh.series(1).line) << first;
    }
    // Following the newest 2000 rows while rows arrive.
    std::mt19937 rng(4);
    std::uniform_int_distribution<int> code(0, 65535);
    // The range [size-2000, size) moves with each appended row, and every 250th step is checked
    // against a fresh build.
    for (int i = 0; i < 5000; ++i) {
        store.append({std::uint16_t(code(rng)), 1, 2, 3}, std::uint32_t(store.size() + 1),
                     i % 50 == 0);
        kept.update(store, 300, store.size() - 2000, store.size());
        if (i % 250 == 0) {
            DecimatedView fresh;
            fresh.update(store, 300, store.size() - 2000, store.size());
            ASSERT_TRUE(kept.buckets() == fresh.buckets()) << i;
        }
    }
    // From the first half to all of it, the bucket size doubling on the way.
    DecimatedView widening;
    // 5000 rows in 700 columns need buckets of 8, since 5000/8 = 625 fits but 5000/4 = 1250 does
    // not. 10000 rows need 16, since 10000/16 = 625. The bucket therefore doubles, and the result
    // must still match a fresh build.
    widening.update(store, 700, 0, 5000);
    const std::size_t before = widening.bucketSize();
    widening.update(store, 700, 0, 10'000);
    EXPECT_EQ(widening.bucketSize(), 2 * before);
    DecimatedView whole;
    whole.update(store, 700, 0, 10'000);
    EXPECT_TRUE(widening.buckets() == whole.buckets());
    // The drawn x covers the range asked for.
    const SeriesView view = kept.series(0);
    EXPECT_LE(view.line.front().x(), double(store.size() - 2000));
    EXPECT_GE(view.line.back().x(), double(store.size() - 1));
}

// Eight rows in 100 columns give one row per bucket. Row 0 has no point before it, so its piece is
// the point (0,10) repeated. Rows 3 to 5 each give a piece from the row before: 2 to 3, 3 to 4 and
// 4 to 5, making four pieces in all. With 2 columns the buckets hold four rows and there are two
// pieces. The second covers x 3, 4 and 5 across the bucket edge at 4.
TEST(DecimatedView, FailedRunsBecomeBlackPiecesFromThePointBefore) {
    ChartStore store;
    // Rows 3..5 failed and repeat row 2's codes; row 0 failed too.
    const std::uint16_t codes[] = {10, 20, 30, 30, 30, 30, 40, 50};
    for (std::size_t i = 0; i < std::size(codes); ++i)
        store.append({codes[i], 0, 0, 0}, std::uint32_t(i + 1), i == 0 || (i >= 3 && i <= 5));
    const SeriesView one = decimate(store, 0, 100);  // one row per bucket
    ASSERT_EQ(one.failed.size(), 4u);
    EXPECT_EQ(one.failed[0], (std::vector<QPointF>{{0, 10}, {0, 10}}));
    EXPECT_EQ(one.failed[1], (std::vector<QPointF>{{2, 30}, {3, 30}}));
    EXPECT_EQ(one.failed[3], (std::vector<QPointF>{{4, 30}, {5, 30}}));
    const SeriesView four = decimate(store, 0, 2);  // four rows per bucket
    ASSERT_EQ(four.failed.size(), 2u);
    EXPECT_EQ(four.failed[1], (std::vector<QPointF>{{3, 30}, {4, 30}, {5, 30}}));
}

// Labels jump by up to about four billion and still read back exactly. The second store jumps by
// 90000 after row 5000 across 10000 rows.
TEST(ChartStore, LabelsSurviveLongGaps) {
    ChartStore store;
    const std::uint32_t labels[] = {1, 2, 70'000, 70'001, 4'000'000'000u, 4'000'000'001u};
    for (std::uint32_t l : labels) store.append({1, 2, 3, 4}, l, false);
    for (std::size_t i = 0; i < std::size(labels); ++i) EXPECT_EQ(store.label(i), labels[i]) << i;
    ChartStore many;
    for (std::uint32_t i = 0; i < 10'000; ++i)
        many.append({1, 2, 3, 4}, i * 3 + (i > 5000 ? 90'000 : 0), false);
    for (std::uint32_t i = 0; i < 10'000; i += 7)
        ASSERT_EQ(many.label(i), i * 3 + (i > 5000 ? 90'000 : 0)) << i;
}

// Most steps are 3 ms. Every seventh row repeats the previous time, and every thousandth adds 100
// s. rowAtMs must return the first row whose time is at least the probe, like lower_bound. A probe
// past the last time gives 5000.
TEST(ChartStore, TimesReadBackAndFindRows) {
    ChartStore store;
    std::vector<std::uint32_t> times;
    std::uint32_t t = 0;
    for (std::uint32_t i = 0; i < 5000; ++i) {
        // Mostly 3 ms apart, a 100 s gap now and then, a reading in the same millisecond.
        t += i % 1000 == 999 ? 100'000 : (i % 7 == 0 ? 0 : 3);
        times.push_back(t);
        store.append({1, 2, 3, 4}, i + 1, false, t);
    }
    for (std::size_t i = 0; i < times.size(); ++i) ASSERT_EQ(store.ms(i), times[i]) << i;
    for (std::uint32_t probe : {0u, 1u, 2999u, 3000u, 100'500u, times.back(), times.back() + 1}) {
        const std::size_t row = store.rowAtMs(probe);
        const std::size_t expected =
            std::size_t(std::lower_bound(times.begin(), times.end(), probe) - times.begin());
        EXPECT_EQ(row, expected) << probe;
    }
}

// Gaps start at row 3 (600 to 5000), row 6 (5300 to 8301, 3001 ms) and row 7. A step of 300 ms or
// 0 ms starts none. gapsIn(0,3) is empty because row 3 lies outside it.
TEST(ChartStore, RowsAfterALongPauseStartGaps) {
    ChartStore store;
    store.setGapMs(3000);
    const std::uint32_t times[] = {0, 300, 600, 5000, 5300, 5300, 8301, 20'000};
    for (std::uint32_t t : times) store.append({1, 2, 3, 4}, 1, false, t);
    EXPECT_EQ(store.gapsIn(0, store.size()), (std::vector<std::size_t>{3, 6, 7}));
    EXPECT_EQ(store.gapsIn(4, 7), (std::vector<std::size_t>{6}));
    EXPECT_TRUE(store.gapsIn(0, 3).empty());
}

// Rows 1, 2, 5 and 7 are failed. lastFailed gives the last failed row in [begin,end), so (0,7)
// gives 5. With none failed it gives end: (3,5) gives 5 and (0,1) gives 1.
TEST(ChartStore, LastFailedFindsTheEndOfRuns) {
    ChartStore store;
    const bool pattern[] = {false, true, true, false, false, true, false, true};
    for (bool f : pattern) store.append({1, 2, 3, 4}, 0, f);
    struct Case {
        std::size_t begin, end, last;
    } cases[] = {{0, 8, 7}, {0, 7, 5}, {0, 3, 2}, {0, 2, 1},
                 {3, 5, 5}, {3, 6, 5}, {0, 1, 1}, {2, 3, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(store.lastFailed(c.begin, c.end), c.last) << c.begin << ".." << c.end;
}

// At checkpoints of 100000 rows, then 1.3 times the previous one, bytesUsed is divided by the four
// codes per row. The worst ratio seen must stay at or below 3.3 bytes per code, labels and flags
// included.
TEST(ChartStore, KeepsWholeHistoryInFewBytesPerPoint) {
    // At every size, not only just below a capacity step: growth is by fixed chunks.
    ChartStore store;
    std::size_t next = 100'000;
    double worst = 0;
    for (std::size_t i = 0; i < 3'000'000; ++i) {
        store.append({std::uint16_t(i), std::uint16_t(i * 3), 7, 9}, std::uint32_t(i), i % 10 == 0);
        if (store.size() == next) {
            worst = std::max(worst, double(store.bytesUsed()) / double(store.size() * 4));
            next = next * 13 / 10;
        }
    }
    // Series 1 holds i*3 cut to 16 bits, and the last row must read it back intact.
    EXPECT_EQ(store.value(1, store.size() - 1), std::uint16_t((store.size() - 1) * 3));
    EXPECT_LE(worst, 3.3) << worst;
}

}  // namespace
}  // namespace vel::monitoring
