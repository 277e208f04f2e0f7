/*
 * Reads and writes 16-bit, 32-bit and float fields at a byte offset in little-endian order; the
 * float helpers move the raw 32 bits through the integer ones. No bounds are checked, so the
 * caller keeps `at` plus the field width within the span.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace vel::link {

// Numbers in device records are little-endian and packed without padding.

inline std::uint16_t getU16(std::span<const std::uint8_t> bytes, std::size_t at) {
    // Bytes 0x34, 0x12 at `at` give 0x1234.
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

inline void putU16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline std::int32_t getI32(std::span<const std::uint8_t> bytes, std::size_t at) {
    const std::uint32_t v = std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 |
                            std::uint32_t{bytes[at + 2]} << 16 | std::uint32_t{bytes[at + 3]} << 24;
    // Four 0xFF bytes assemble 0xFFFFFFFF, which converts to -1.
    return static_cast<std::int32_t>(v);
}

inline void putI32(std::span<std::uint8_t> bytes, std::size_t at, std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

inline float getFloat(std::span<const std::uint8_t> bytes, std::size_t at) {
    const auto bits = static_cast<std::uint32_t>(getI32(bytes, at));
    float value;
    // memcpy copies the bits without aliasing the integer as a float.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

inline void putFloat(std::span<std::uint8_t> bytes, std::size_t at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    putI32(bytes, at, static_cast<std::int32_t>(bits));
}

}  // namespace vel::link
