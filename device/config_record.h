#pragma once

#include <array>
#include <cstdint>

#include "link/frames.h"

namespace vel::config {

// The three blocks, in the order every load and write runs them: 4, 2, 1.
enum class Block { Passport, Settings, Calibration };

// The device configuration record: the same bytes on the wire, in memory and in the file.
// One instance serves the whole run; it starts as all zeros.
struct ConfigRecord {
    std::array<std::uint8_t, link::kPassportBlock.size> passport{};        // block 4
    std::array<std::uint8_t, link::kSettingsBlock.size> settings{};        // block 2
    std::array<std::uint8_t, link::kCalibrationBlock.size> calibration{};  // block 1
};

}  // namespace vel::config
