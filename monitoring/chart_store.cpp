/*
 * Stores each appended row in staggered chunked columns, a four-level min/max pyramid per series,
 * gap and break row lists and failed-row runs, then answers range and failure queries over them
 * with binary searches and pyramid walks. DecimatedView builds on those queries: update picks a
 * power-of-two bucket size for the rows shown, holds one Bucket per bucket index, and recomputes
 * only buckets from the previous row count on, merging pairs when the size doubles. series turns
 * the held buckets into a polyline of up to two points per bucket plus black pieces for failed
 * rows. rowAtMs relies on times being appended in rising order.
 */
#include "monitoring/chart_store.h"

#include <algorithm>
#include <cmath>

namespace vel::monitoring {

namespace {
// An eighth of a chunk apart: the arrays' new chunks come on different rows.
constexpr std::size_t kStagger = (std::size_t{1} << 12) / 8;
}  // namespace

// The six 4096-row arrays sit an eighth of a chunk apart; the level-0 arrays chunk every 1024
// entries, so they take their own staggers, a quarter of their chunk apart. DeltaColumn hands its
// stagger to its delta array and stagger / 64 to its checkpoints.
ChartStore::ChartStore()
    : m_values{ChunkedArray<std::uint16_t, kChunkBits>(0 * kStagger),
               ChunkedArray<std::uint16_t, kChunkBits>(1 * kStagger),
               ChunkedArray<std::uint16_t, kChunkBits>(2 * kStagger),
               ChunkedArray<std::uint16_t, kChunkBits>(3 * kStagger)},
      m_labels(4 * kStagger),
      m_times(5 * kStagger),
      m_level0{ChunkedArray<MinMax, 10>(128), ChunkedArray<MinMax, 10>(384),
               ChunkedArray<MinMax, 10>(640), ChunkedArray<MinMax, 10>(896)} {}

void ChartStore::append(const Codes& codes, std::uint32_t label, bool failed, std::uint32_t ms) {
    const std::size_t row = m_size;
    m_labels.push_back(label);
    m_times.push_back(ms);
    // A break marked before the first row is dropped, as there is no line to cut; the flag is
    // cleared either way.
    const bool broken = m_breakPending && row > 0;
    m_breakPending = false;
    if (broken) m_breaks.push_back(std::uint32_t(row));
    // A break always counts as a gap too; a time that falls or stands still never does. Example
    // with the default 3000: rows at 1000 and 4500 ms differ by 3500 > 3000, so the second starts
    // a gap.
    if (row > 0 && (broken || (ms > m_lastMs && ms - m_lastMs > m_gapMs)))
        m_gaps.push_back(std::uint32_t(row));
    m_lastMs = ms;
    for (int s = 0; s < kSeries; ++s) {
        const std::uint16_t v = codes[idx(s)];
        m_values[idx(s)].push_back(v);
        auto& level0 = m_level0[idx(s)];
        // A new level-0 block opens every 64 rows: on rows 0, 64, 128 and so on.
        if ((row & (blockSize(0) - 1)) == 0) level0.push_back(MinMax{});
        level0.back().add(v);
        for (int level = 1; level < kLevels; ++level) {
            auto& blocks = m_upper[idx(s)][std::size_t(level - 1)];
            // Level 1 blocks hold 4096 rows, level 2 262144, level 3 64^4; b rises by at most one
            // per row, so a block is added exactly when the row enters it.
            const std::size_t b = row >> (kFanBits * (level + 1));
            if (b == blocks.size()) blocks.emplace_back();
            blocks[b].add(v);
        }
    }
    if (failed) {
        const auto r = static_cast<std::uint32_t>(row);
        // A failed row right after the last run extends it: failed rows 5 and 6 give {5, 7}, a
        // later row 9 opens {9, 10}. Runs stay sorted and disjoint as rows arrive in order.
        if (!m_failedRuns.empty() && m_failedRuns.back().second == r) {
            m_failedRuns.back().second = r + 1;
        } else {
            m_failedRuns.push_back({r, r + 1});
        }
    }
    ++m_size;
}

// Also puts the gap threshold back to its default of 3000 ms and drops any pending break.
void ChartStore::clear() {
    // Release the memory too: a cleared chart of a long session should not keep it.
    *this = ChartStore();
}

std::size_t ChartStore::rowAtMs(std::uint32_t ms) const {
    // Binary search over the rows' times, which rise.
    std::size_t low = 0, high = m_size;
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (m_times[mid] < ms) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    // size() when every row is earlier than ms; 0 on an empty store.
    return low;
}

std::vector<std::size_t> ChartStore::gapsIn(std::size_t begin, std::size_t end) const {
    // ChunkedArray has no iterators, so the lower bound of begin is searched by hand.
    std::size_t low = 0, high = m_gaps.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (m_gaps[mid] < begin) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    std::vector<std::size_t> rows;
    for (std::size_t i = low; i < m_gaps.size() && m_gaps[i] < end; ++i) rows.push_back(m_gaps[i]);
    return rows;
}

std::vector<std::size_t> ChartStore::breaksIn(std::size_t begin, std::size_t end) const {
    std::vector<std::size_t> rows;
    auto it = std::lower_bound(m_breaks.begin(), m_breaks.end(), begin);
    for (; it != m_breaks.end() && *it < end; ++it) rows.push_back(*it);
    return rows;
}

bool ChartStore::failed(std::size_t i) const {
    // True exactly when row i lies inside a run; otherwise firstFailed returns i + 1.
    return firstFailed(i, i + 1) == i;
}

const ChartStore::MinMax& ChartStore::block(int series, int level, std::size_t i) const {
    // Level 0 lives in the chunked arrays, levels 1 to 3 in m_upper at index level - 1.
    if (level == 0) return m_level0[idx(series)][i];
    return m_upper[idx(series)][std::size_t(level - 1)][i];
}

ChartStore::MinMax ChartStore::range(int series, std::size_t begin, std::size_t end) const {
    // An empty range returns the untouched MinMax, min 0xFFFF above max 0.
    MinMax result;
    const auto& values = m_values[idx(series)];
    end = std::min(end, m_size);
    while (begin < end) {
        int level = kLevels - 1;
        // Greedy walk: take the largest block that starts at begin and ends by end, else a single
        // code. Example: [60, 200) reads rows 60 to 63 singly, the level-0 blocks at indices 1 and
        // 2 (rows 64 to 191), then rows 192 to 199 singly.
        while (level >= 0 && (begin % blockSize(level) != 0 || begin + blockSize(level) > end)) {
            --level;
        }
        if (level < 0) {
            result.add(values[begin]);
            ++begin;
        } else {
            result.add(block(series, level, begin / blockSize(level)));
            begin += blockSize(level);
        }
    }
    return result;
}

std::size_t ChartStore::firstRunEndingAfter(std::size_t row) const {
    std::size_t low = 0, high = m_failedRuns.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        // Finds the first run whose exclusive end lies past row, that is the first run not wholly
        // before it, or the run count.
        if (m_failedRuns[mid].second <= row) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    return low;
}

std::size_t ChartStore::firstFailed(std::size_t begin, std::size_t end) const {
    const std::size_t run = firstRunEndingAfter(begin);
    if (run == m_failedRuns.size()) return end;
    // A run that began before begin gives begin itself.
    const std::size_t first = std::max<std::size_t>(begin, m_failedRuns[run].first);
    return first < end ? first : end;
}

std::size_t ChartStore::lastFailed(std::size_t begin, std::size_t end) const {
    if (begin >= end) return end;
    // The last run that starts before `end`.
    std::size_t low = 0, high = m_failedRuns.size();
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (m_failedRuns[mid].first < end) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    // No run starts before end.
    if (low == 0) return end;
    const auto& run = m_failedRuns[low - 1];
    // Example: runs {5, 7} and {9, 10}, range [0, 8): {5, 7} is the last run starting before 8,
    // and min(7, 8) - 1 gives 6. If that run ended before begin, nothing in range failed.
    const std::size_t last = std::min<std::size_t>(run.second, end) - 1;
    return last >= begin ? last : end;
}

std::size_t ChartStore::bytesUsed() const {
    std::size_t bytes = m_labels.bytesUsed() + m_times.bytesUsed() + m_gaps.bytesUsed() +
                        m_failedRuns.bytesUsed() + m_breaks.capacity() * sizeof(std::uint32_t);
    for (int s = 0; s < kSeries; ++s) {
        bytes += m_values[idx(s)].bytesUsed() + m_level0[idx(s)].bytesUsed();
        for (const auto& level : m_upper[idx(s)]) bytes += level.capacity() * sizeof(MinMax);
    }
    return bytes;
}

// Example: 1000 rows into 300 columns tries 1 (1000 buckets), 2 (500), then 4 (250), so 4. Zero
// rows give 1; columns below 1 count as 1.
std::size_t bucketRows(std::size_t rows, int columns) {
    const auto cols = static_cast<std::size_t>(std::max(columns, 1));
    std::size_t b = 1;
    while ((rows + b - 1) / b > cols) b <<= 1;
    return b;
}

DecimatedView::Bucket DecimatedView::makeBucket(const ChartStore& store, std::size_t index) const {
    Bucket bucket;
    // Bucket indices count from row 0: bucket k covers [k * m_bucket, (k + 1) * m_bucket), the
    // last one cut at the store's end.
    const std::size_t begin = index * m_bucket;
    const std::size_t end = std::min(begin + m_bucket, store.size());
    for (int s = 0; s < ChartStore::kSeries; ++s)
        bucket.range[std::size_t(s)] = store.range(s, begin, end);
    const std::size_t first = store.firstFailed(begin, end);
    if (first < end) {
        const std::size_t last = store.lastFailed(begin, end);
        bucket.firstFailed = first;
        bucket.lastFailed = last;
        // Row 0 has no row before it, so the first corner repeats the failed row.
        const std::size_t corners[3] = {first > 0 ? first - 1 : first, first, last};
        for (std::size_t c = 0; c < 3; ++c) {
            for (int s = 0; s < ChartStore::kSeries; ++s)
                bucket.failedCodes[c][std::size_t(s)] = store.value(s, corners[c]);
        }
    }
    return bucket;
}

// The joined bucket keeps left's first failed row and its two corners and takes right's last
// failed row and code; a side with no failed rows leaves the other's as they are.
void DecimatedView::merge(Bucket& left, const Bucket& right) {
    for (std::size_t s = 0; s < left.range.size(); ++s) left.range[s].add(right.range[s]);
    if (right.firstFailed == kNone) return;
    if (left.firstFailed == kNone) {
        left = Bucket{left.range, right.firstFailed, right.lastFailed, right.failedCodes};
        return;
    }
    left.lastFailed = right.lastFailed;
    left.failedCodes[2] = right.failedCodes[2];
}

bool DecimatedView::update(const ChartStore& store, int columns) {
    return update(store, columns, 0, store.size());
}

bool DecimatedView::update(const ChartStore& store, int columns, std::size_t first,
                           std::size_t end) {
    const std::size_t n = store.size();
    end = std::min(end, n);
    first = std::min(first, end);
    const int cols = std::max(columns, 1);
    // b fits only [first, end) into the columns, but k0 and k1 count buckets from row 0, so a row
    // keeps its bucket for a given size. k1 rounds up so a partly filled last bucket is held.
    const std::size_t b = bucketRows(end - first, cols);
    const std::size_t k0 = first / b;
    const std::size_t k1 = (end + b - 1) / b;
    bool changed = false;
    m_firstChanged = kNone;
    // Taken only when the store did not shrink, the columns stayed, the size exactly doubled and
    // the view starts at bucket 0 before and now.
    if (n >= m_rows && cols == m_columns && b == 2 * m_bucket && m_first == 0 && k0 == 0) {
        // The bucket size doubled as rows arrived: pairs of buckets merge, no row is read again.
        std::vector<Bucket> merged((m_buckets.size() + 1) / 2);
        for (std::size_t k = 0; k < merged.size(); ++k) {
            merged[k] = m_buckets[2 * k];
            if (2 * k + 1 < m_buckets.size()) merge(merged[k], m_buckets[2 * k + 1]);
        }
        m_buckets = std::move(merged);
        m_bucket = b;
        // The last merged bucket may lack its second half (the range ended there): redo it.
        if (!m_buckets.empty()) m_rows = std::min(m_rows, (m_buckets.size() - 1) * b);
        changed = true;
        m_firstChanged = 0;
    } else if (n < m_rows || b != m_bucket || cols != m_columns || k0 < m_first ||
               k0 >= m_first + m_buckets.size()) {
        // Full rebuild when the store shrank, the size or columns changed, or the range starts
        // outside the held buckets; it counts as a change only if something was or will be drawn.
        changed = !m_buckets.empty() || end > first;
        m_firstChanged = 0;
        m_buckets.clear();
        m_first = k0;
        m_rows = 0;
        m_bucket = b;
        m_columns = cols;
    }
    // Buckets that left the range on either side go.
    if (k0 > m_first) {
        m_buckets.erase(m_buckets.begin(), m_buckets.begin() + std::ptrdiff_t(k0 - m_first));
        m_first = k0;
        changed = true;
        m_firstChanged = 0;
    }
    if (m_first + m_buckets.size() > k1) {
        m_buckets.resize(k1 - m_first);
        changed = true;
        // The drawing changed from row k1 * b on, the first row no longer held.
        m_firstChanged = std::min(m_firstChanged, k1 * b);
    }
    // Only the bucket the previous rows ended in and the ones not held yet can differ.
    const std::size_t stale = std::min(m_rows / b, m_first + m_buckets.size());
    // Buckets before stale were complete at the last update; each new bucket is appended in order,
    // as the loop never starts past the held end.
    for (std::size_t k = std::max(k0, stale); k < k1; ++k) {
        Bucket bucket = makeBucket(store, k);
        const std::size_t i = k - m_first;
        if (i < m_buckets.size()) {
            // A recomputed bucket equal to the held one leaves changed and m_firstChanged alone,
            // so a repaint can skip it.
            if (!(bucket == m_buckets[i])) {
                m_buckets[i] = bucket;
                changed = true;
                m_firstChanged = std::min(m_firstChanged, k * b);
            }
        } else {
            m_buckets.push_back(bucket);
            changed = true;
            m_firstChanged = std::min(m_firstChanged, k * b);
        }
    }
    // Records the store's whole row count, even when end was below it.
    m_rows = n;
    return changed;
}

void DecimatedView::clear() {
    *this = DecimatedView();
}

SeriesView DecimatedView::series(int series) const {
    SeriesView view;
    const auto s = std::size_t(series);
    view.line.reserve(m_bucket == 1 ? m_buckets.size() : 2 * m_buckets.size());
    double previous = m_buckets.empty() ? 0.0 : m_buckets.front().range[s].min;
    for (std::size_t k = 0; k < m_buckets.size(); ++k) {
        const Bucket& bucket = m_buckets[k];
        // x is the bucket's first row, counted from row 0.
        const double x = double((m_first + k) * m_bucket);
        const ChartStore::MinMax& mm = bucket.range[s];
        if (m_bucket == 1) {
            // A one-row bucket has min equal to max: one point.
            view.line.emplace_back(x, mm.min);
        } else {
            // Lowest and highest of the bucket: its vertical stroke is all a screen can show of
            // it. Their order follows the previous point so the strokes join without a zig-zag.
            const bool lowFirst = std::abs(previous - mm.min) <= std::abs(previous - mm.max);
            const double a = lowFirst ? mm.min : mm.max;
            const double b = lowFirst ? mm.max : mm.min;
            view.line.emplace_back(x, a);
            view.line.emplace_back(x + double(m_bucket - 1), b);
            previous = b;
        }
        if (bucket.firstFailed != kNone) {
            // The segment leading to a failed point is the point's own: black.
            std::vector<QPointF> piece;
            const std::size_t first = bucket.firstFailed;
            // Corners as makeBucket captured them: the row before the first failed row, the first,
            // and the last when it differs.
            piece.emplace_back(double(first > 0 ? first - 1 : first), bucket.failedCodes[0][s]);
            piece.emplace_back(double(first), bucket.failedCodes[1][s]);
            if (bucket.lastFailed != first)
                piece.emplace_back(double(bucket.lastFailed), bucket.failedCodes[2][s]);
            view.failed.push_back(std::move(piece));
        }
    }
    return view;
}

// Builds a fresh view on each call, reading every row the store holds.
SeriesView decimate(const ChartStore& store, int series, int columns) {
    DecimatedView view;
    view.update(store, columns);
    return view.series(series);
}

}  // namespace vel::monitoring
