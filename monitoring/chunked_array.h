#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace vel::monitoring {

// A growing array kept in fixed-size chunks: appending never moves what is stored, so growth
// costs one small allocation per chunk instead of a copy of everything at each doubling, and at
// most one chunk stands unused.
template <typename T, int kChunkBits>
class ChunkedArray {
  public:
    static constexpr std::size_t kChunk = std::size_t{1} << kChunkBits;

    void push_back(const T& value) {
        const std::size_t chunk = m_size >> kChunkBits;
        if (chunk == m_chunks.size()) m_chunks.push_back(std::make_unique<T[]>(kChunk));
        m_chunks[chunk][m_size & (kChunk - 1)] = value;
        ++m_size;
    }
    T& operator[](std::size_t i) { return m_chunks[i >> kChunkBits][i & (kChunk - 1)]; }
    const T& operator[](std::size_t i) const { return m_chunks[i >> kChunkBits][i & (kChunk - 1)]; }
    T& back() { return (*this)[m_size - 1]; }
    std::size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    void clear() {
        m_chunks.clear();
        m_chunks.shrink_to_fit();
        m_size = 0;
    }
    // Heap bytes held, the unused part of the last chunk included.
    std::size_t bytesUsed() const {
        return m_chunks.size() * kChunk * sizeof(T) +
               m_chunks.capacity() * sizeof(std::unique_ptr<T[]>);
    }

  private:
    std::vector<std::unique_ptr<T[]>> m_chunks;
    std::size_t m_size = 0;
};

}  // namespace vel::monitoring
