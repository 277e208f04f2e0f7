#pragma once

#include <QPointF>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "monitoring/chunked_array.h"

namespace vel::monitoring {

// The whole history of the four sensor series in about three bytes per point per series, in
// fixed-size chunks so that growth never copies what is stored: codes as 16-bit values, each
// row's label and time (milliseconds since the first row) as small steps from the row before,
// failed exchanges as index runs. A min/max pyramid over the codes answers "lowest and highest in
// [begin, end)" in logarithmic time, so a view at the plot's width costs the same at any length.
class ChartStore {
  public:
    static constexpr int kSeries = 4;
    using Codes = std::array<std::uint16_t, kSeries>;

    ChartStore();

    struct MinMax {
        std::uint16_t min = 0xFFFF;
        std::uint16_t max = 0;
        void add(std::uint16_t v) {
            if (v < min) min = v;
            if (v > max) max = v;
        }
        void add(const MinMax& o) {
            if (o.min < min) min = o.min;
            if (o.max > max) max = o.max;
        }
        bool operator==(const MinMax&) const = default;
    };

    void append(const Codes& codes, std::uint32_t label, bool failed, std::uint32_t ms = 0);
    void clear();

    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    std::uint16_t value(int series, std::size_t i) const { return m_values[idx(series)][i]; }
    std::uint32_t label(std::size_t i) const { return m_labels[i]; }
    // Milliseconds since the first row, as appended.
    std::uint32_t ms(std::size_t i) const { return m_times[i]; }
    // The first row at or after `ms` (rows' times rise), or size().
    std::size_t rowAtMs(std::uint32_t ms) const;
    // A row that comes more than this after the one before starts a gap in time (the chart was
    // off, the window closed). Applies to rows appended from now on.
    void setGapMs(std::uint32_t ms) { m_gapMs = ms; }
    // Rows in [begin, end) that start after a gap, ascending.
    std::vector<std::size_t> gapsIn(std::size_t begin, std::size_t end) const;
    // The next row starts after a break in the link (a reconnect): a gap on either axis, never a
    // line across it.
    void markBreak() { m_breakPending = true; }
    // Rows in [begin, end) that start after a break, ascending.
    std::vector<std::size_t> breaksIn(std::size_t begin, std::size_t end) const;
    bool failed(std::size_t i) const;

    MinMax range(int series, std::size_t begin, std::size_t end) const;
    // The first failed row in [begin, end), or end.
    std::size_t firstFailed(std::size_t begin, std::size_t end) const;
    // The last failed row in [begin, end), or end.
    std::size_t lastFailed(std::size_t begin, std::size_t end) const;
    // Heap bytes held, capacity included.
    std::size_t bytesUsed() const;

  private:
    static constexpr int kChunkBits = 12;  // 4096 rows: 8 KiB of codes per series
    static constexpr int kFanBits = 6;     // 64 entries per pyramid block
    static constexpr int kLevels = 4;      // blocks up to 64^4 rows
    static std::size_t idx(int series) { return static_cast<std::size_t>(series); }
    static std::size_t blockSize(int level) { return std::size_t{1} << (kFanBits * (level + 1)); }
    const MinMax& block(int series, int level, std::size_t i) const;
    std::size_t firstRunEndingAfter(std::size_t row) const;

    std::size_t m_size = 0;
    // Each array starts a new chunk on other rows than the rest (see ChunkedArray).
    std::array<ChunkedArray<std::uint16_t, kChunkBits>, kSeries> m_values;
    DeltaColumn<std::uint8_t> m_labels;  // decode counts: mostly one apart
    DeltaColumn<std::uint16_t> m_times;  // poll intervals: well under a minute apart
    // The lowest level in chunks (it grows with the rows); the higher ones are small.
    std::array<ChunkedArray<MinMax, 10>, kSeries> m_level0;
    std::array<std::array<std::vector<MinMax>, kLevels - 1>, kSeries> m_upper;
    ChunkedArray<std::uint32_t, 10> m_gaps;  // rows that start after a gap; rare
    std::vector<std::uint32_t> m_breaks;     // rows that start after a link break; rarer
    bool m_breakPending = false;
    std::uint32_t m_gapMs = 3000;
    std::uint32_t m_lastMs = 0;
    // [first, last + 1) of each stretch of failed rows; in chunks too, as a flaky link adds many.
    ChunkedArray<std::pair<std::uint32_t, std::uint32_t>, 9> m_failedRuns;
};

// What one series shows: its line (x being the row index) and the failed exchanges as black
// pieces of line, each from the row before a failed run to the run's last row.
struct SeriesView {
    std::vector<QPointF> line;
    std::vector<std::vector<QPointF>> failed;
};

// Rows per column bucket: the smallest power of two that puts `rows` into at most `columns`
// buckets. Buckets start at multiples of it, so appending changes only the last bucket until the
// count doubles.
std::size_t bucketRows(std::size_t rows, int columns);

// The decimated chart: per fixed bucket of rows, the lowest and highest code of each series and
// the failed rows in it. Kept up to date from the store by recomputing only the buckets that new
// rows touched; a whole rebuild happens only when the bucket size or the column count changes.
class DecimatedView {
  public:
    struct Bucket {
        std::array<ChartStore::MinMax, ChartStore::kSeries> range;
        std::size_t firstFailed = kNone;
        std::size_t lastFailed = kNone;
        // Codes at firstFailed - 1, firstFailed and lastFailed: the black piece's corners.
        std::array<ChartStore::Codes, 3> failedCodes{};
        bool operator==(const Bucket&) const = default;
    };
    static constexpr std::size_t kNone = ~std::size_t{0};

    // Brings the buckets up to the store's rows; true when anything drawn has changed.
    bool update(const ChartStore& store, int columns);
    // The same over rows [first, end) only: buckets then fit that range into the columns.
    bool update(const ChartStore& store, int columns, std::size_t first, std::size_t end);
    void clear();

    std::size_t rows() const { return m_rows; }
    std::size_t bucketSize() const { return m_bucket; }
    const std::vector<Bucket>& buckets() const { return m_buckets; }
    std::size_t firstBucket() const { return m_first; }
    // The first row whose drawing the last update may have changed (0 when it may have changed
    // everything, kNone when it changed nothing): a repaint can start there.
    std::size_t firstChangedRow() const { return m_firstChanged; }
    SeriesView series(int series) const;

  private:
    Bucket makeBucket(const ChartStore& store, std::size_t index) const;
    static void merge(Bucket& left, const Bucket& right);

    std::vector<Bucket> m_buckets;  // from bucket index m_first on
    std::size_t m_first = 0;
    std::size_t m_rows = 0;  // store rows when the buckets were last brought up to date
    std::size_t m_bucket = 1;
    int m_columns = 0;
    std::size_t m_firstChanged = 0;
};

// A one-off view of a series at a given width (export, tests).
SeriesView decimate(const ChartStore& store, int series, int columns);

}  // namespace vel::monitoring
