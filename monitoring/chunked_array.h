#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace vel::monitoring {

// A growing array kept in fixed-size chunks: appending never moves what is stored, so growth
// costs one small allocation per chunk instead of a copy of everything at each doubling, and at
// most one chunk stands unused.
template <typename T, int kChunkBits>
class ChunkedArray {
  public:
    static constexpr std::size_t kChunk = std::size_t{1} << kChunkBits;

    // `stagger` elements of the first chunk stay unused, so arrays that grow together take
    // their new chunks on different rows instead of all on the same one.
    explicit ChunkedArray(std::size_t stagger = 0) : m_stagger(stagger % kChunk) {}

    void push_back(const T& value) {
        const std::size_t at = m_size + m_stagger;
        const std::size_t chunk = at >> kChunkBits;
        // Not value-initialised: a fresh chunk's pages are touched as rows arrive, not at once.
        if (chunk == m_chunks.size())
            m_chunks.push_back(std::make_unique_for_overwrite<T[]>(kChunk));
        m_chunks[chunk][at & (kChunk - 1)] = value;
        ++m_size;
    }
    T& operator[](std::size_t i) {
        const std::size_t at = i + m_stagger;
        return m_chunks[at >> kChunkBits][at & (kChunk - 1)];
    }
    const T& operator[](std::size_t i) const {
        const std::size_t at = i + m_stagger;
        return m_chunks[at >> kChunkBits][at & (kChunk - 1)];
    }
    T& back() { return (*this)[m_size - 1]; }
    const T& back() const { return (*this)[m_size - 1]; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear() {
        m_chunks.clear();
        m_chunks.shrink_to_fit();
        m_size = 0;
    }
    // Heap bytes held, the unused parts of the first and the last chunk included.
    std::size_t bytesUsed() const {
        return m_chunks.size() * kChunk * sizeof(T) +
               m_chunks.capacity() * sizeof(std::unique_ptr<T[]>);
    }

  private:
    std::vector<std::unique_ptr<T[]>> m_chunks;
    std::size_t m_size = 0;
    std::size_t m_stagger = 0;
};

// A mostly rising 32-bit column (labels, times) kept as small steps from the previous row: the
// full value every kBlock rows, and the rare step too large for Delta (or a fall) set aside.
// Reading a row adds up at most kBlock - 1 steps.
template <typename Delta>
class DeltaColumn {
  public:
    static constexpr std::size_t kBlock = 64;

    explicit DeltaColumn(std::size_t stagger = 0)
        : m_deltas(stagger), m_checkpoints(stagger / kBlock) {}

    void push_back(std::uint32_t value) {
        const std::size_t row = m_deltas.size();
        if (row % kBlock == 0) {
            m_checkpoints.push_back(value);
            m_deltas.push_back(0);
        } else if (value >= m_last && value - m_last < kEscape) {
            m_deltas.push_back(Delta(value - m_last));
        } else {
            m_deltas.push_back(kEscape);
            m_escapes.emplace_back(std::uint32_t(row), value);
        }
        m_last = value;
    }
    std::uint32_t operator[](std::size_t i) const {
        const std::size_t start = i - i % kBlock;
        std::uint32_t sum = 0;
        for (std::size_t j = i; j > start; --j) {
            const Delta d = m_deltas[j];
            if (d == kEscape) return escaped(j) + sum;
            sum += d;
        }
        return m_checkpoints[i / kBlock] + sum;
    }
    std::size_t size() const { return m_deltas.size(); }

    std::size_t bytesUsed() const {
        return m_deltas.bytesUsed() + m_checkpoints.bytesUsed() +
               m_escapes.capacity() * sizeof(m_escapes.front());
    }

  private:
    static constexpr Delta kEscape = std::numeric_limits<Delta>::max();
    std::uint32_t escaped(std::size_t row) const {
        const auto it = std::lower_bound(m_escapes.begin(), m_escapes.end(), row,
                                         [](const std::pair<std::uint32_t, std::uint32_t>& e,
                                            std::size_t r) { return e.first < r; });
        return it->second;
    }

    ChunkedArray<Delta, 12> m_deltas;
    ChunkedArray<std::uint32_t, 10> m_checkpoints;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_escapes;  // (row, value)
    std::uint32_t m_last = 0;
};

}  // namespace vel::monitoring
