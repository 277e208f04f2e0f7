#pragma once

#include <cstdint>
#include <span>

namespace vel::link {

// Width 8, polynomial 0x31, initial value 0xFF, not reflected, no final XOR.
std::uint8_t crc8(std::span<const std::uint8_t> bytes);

}  // namespace vel::link
