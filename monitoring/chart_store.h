#pragma once

#include <QPointF>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vel::monitoring {

// The whole history of the four sensor series in about three bytes per point per series:
// codes as 16-bit values, one shared label per row, failed exchanges as index runs. A min/max
// pyramid over the codes answers "lowest and highest in [begin, end)" in logarithmic time, so a
// view at the plot's width costs the same at any length.
class ChartStore {
  public:
    static constexpr int kSeries = 4;
    using Codes = std::array<std::uint16_t, kSeries>;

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
    };

    void append(const Codes& codes, std::uint32_t label, bool failed);
    void clear();
    void reserve(std::size_t rows);

    std::size_t size() const { return m_labels.size(); }
    bool empty() const { return m_labels.empty(); }
    std::uint16_t value(int series, std::size_t i) const { return m_values[idx(series)][i]; }
    std::uint32_t label(std::size_t i) const { return m_labels[i]; }
    bool failed(std::size_t i) const;

    MinMax range(int series, std::size_t begin, std::size_t end) const;
    // The first failed row in [begin, end), or end.
    std::size_t firstFailed(std::size_t begin, std::size_t end) const;
    // Heap bytes held, capacity included.
    std::size_t bytesUsed() const;

  private:
    static constexpr int kFanBits = 4;  // 16 entries per pyramid block
    static constexpr int kLevels = 6;   // blocks up to 16^6 rows
    static std::size_t idx(int series) { return static_cast<std::size_t>(series); }
    static std::size_t blockSize(int level) { return std::size_t{1} << (kFanBits * (level + 1)); }

    std::vector<std::uint32_t> m_labels;
    std::array<std::vector<std::uint16_t>, kSeries> m_values;
    std::array<std::array<std::vector<MinMax>, kLevels>, kSeries> m_pyramid;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_failedRuns;  // [first, last + 1)
};

// What one series shows at a given width: at most two points per pixel column (its lowest and
// highest), x being the row index; and the failed rows to mark, at most one per column.
struct SeriesView {
    std::vector<QPointF> line;
    std::vector<QPointF> failed;
};
SeriesView decimate(const ChartStore& store, int series, int columns);

}  // namespace vel::monitoring
