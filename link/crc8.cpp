/*
 * Computes the header's CRC-8 with a 256-entry table built at compile time, so each byte takes one
 * XOR and one table lookup.
 */
#include "link/crc8.h"

#include <array>

namespace vel::link {
namespace {

constexpr std::array<std::uint8_t, 256> makeTable() {
    std::array<std::uint8_t, 256> table{};
    for (int i = 0; i < 256; ++i) {
        auto reg = static_cast<std::uint8_t>(i);
        for (int bit = 0; bit < 8; ++bit) {
            reg = (reg & 0x80) ? static_cast<std::uint8_t>((reg << 1) ^ 0x31)
                               : static_cast<std::uint8_t>(reg << 1);
        }
        table[static_cast<std::size_t>(i)] = reg;
    }
    return table;
}

constexpr auto kTable = makeTable();

}  // namespace

std::uint8_t crc8(std::span<const std::uint8_t> bytes) {
    std::uint8_t reg = 0xFF;
    // Empty input returns the initial 0xFF; otherwise each byte indexes the table with the
    // register XOR that byte.
    for (std::uint8_t b : bytes) reg = kTable[reg ^ b];
    return reg;
}

}  // namespace vel::link
