#include "monitoring/chart_store.h"

#include <algorithm>
#include <cmath>

namespace vel::monitoring {

void ChartStore::append(const Codes& codes, std::uint32_t label, bool failed) {
    const std::size_t row = m_labels.size();
    m_labels.push_back(label);
    for (int s = 0; s < kSeries; ++s) {
        const std::uint16_t v = codes[idx(s)];
        m_values[idx(s)].push_back(v);
        for (int level = 0; level < kLevels; ++level) {
            auto& blocks = m_pyramid[idx(s)][static_cast<std::size_t>(level)];
            const std::size_t block = row >> (kFanBits * (level + 1));
            if (block == blocks.size()) blocks.emplace_back();
            blocks[block].add(v);
        }
    }
    if (failed) {
        const auto r = static_cast<std::uint32_t>(row);
        if (!m_failedRuns.empty() && m_failedRuns.back().second == r) {
            m_failedRuns.back().second = r + 1;
        } else {
            m_failedRuns.emplace_back(r, r + 1);
        }
    }
}

void ChartStore::clear() {
    // Release the memory too: a cleared chart of a long session should not keep it.
    *this = ChartStore();
}

void ChartStore::reserve(std::size_t rows) {
    m_labels.reserve(rows);
    for (auto& values : m_values) values.reserve(rows);
}

bool ChartStore::failed(std::size_t i) const {
    return firstFailed(i, i + 1) == i;
}

ChartStore::MinMax ChartStore::range(int series, std::size_t begin, std::size_t end) const {
    MinMax result;
    const auto& values = m_values[idx(series)];
    const auto& pyramid = m_pyramid[idx(series)];
    end = std::min(end, values.size());
    while (begin < end) {
        int level = kLevels - 1;
        while (level >= 0 && (begin % blockSize(level) != 0 || begin + blockSize(level) > end)) {
            --level;
        }
        if (level < 0) {
            result.add(values[begin]);
            ++begin;
        } else {
            result.add(pyramid[static_cast<std::size_t>(level)][begin / blockSize(level)]);
            begin += blockSize(level);
        }
    }
    return result;
}

std::size_t ChartStore::firstFailed(std::size_t begin, std::size_t end) const {
    // The first run that ends after `begin`.
    auto it =
        std::upper_bound(m_failedRuns.begin(), m_failedRuns.end(), begin,
                         [](std::size_t b, const std::pair<std::uint32_t, std::uint32_t>& run) {
                             return b < run.second;
                         });
    if (it == m_failedRuns.end()) return end;
    const std::size_t first = std::max<std::size_t>(begin, it->first);
    return first < end ? first : end;
}

std::size_t ChartStore::bytesUsed() const {
    std::size_t bytes = m_labels.capacity() * sizeof(std::uint32_t) +
                        m_failedRuns.capacity() * sizeof(m_failedRuns.front());
    for (int s = 0; s < kSeries; ++s) {
        bytes += m_values[idx(s)].capacity() * sizeof(std::uint16_t);
        for (const auto& level : m_pyramid[idx(s)]) bytes += level.capacity() * sizeof(MinMax);
    }
    return bytes;
}

SeriesView decimate(const ChartStore& store, int series, int columns) {
    SeriesView view;
    const std::size_t n = store.size();
    const auto cols = static_cast<std::size_t>(std::max(columns, 1));
    if (n <= 2 * cols) {
        // Few enough to draw as they are.
        view.line.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            view.line.emplace_back(double(i), store.value(series, i));
            if (store.failed(i)) view.failed.emplace_back(double(i), store.value(series, i));
        }
        return view;
    }
    // Lowest and highest of each pixel column: the column's vertical stroke is all a screen can
    // show of it. Their order follows the previous point so the strokes join without a zig-zag.
    view.line.reserve(2 * cols);
    double previous = store.value(series, 0);
    for (std::size_t c = 0; c < cols; ++c) {
        const std::size_t begin = c * n / cols;
        const std::size_t end = (c + 1) * n / cols;
        if (begin >= end) continue;
        const ChartStore::MinMax mm = store.range(series, begin, end);
        const bool lowFirst = std::abs(previous - mm.min) <= std::abs(previous - mm.max);
        const double a = lowFirst ? mm.min : mm.max;
        const double b = lowFirst ? mm.max : mm.min;
        view.line.emplace_back(double(begin), a);
        view.line.emplace_back(double(end - 1), b);
        previous = b;
        const std::size_t f = store.firstFailed(begin, end);
        if (f < end) view.failed.emplace_back(double(f), store.value(series, f));
    }
    return view;
}

}  // namespace vel::monitoring
