#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "link/frames.h"
#include "link/little_endian.h"

namespace vel::monitoring {

// The device's 32-byte live status. One instance serves the whole run; the monitoring poll,
// the service-mode exchange and the display board all read their replies into it.
struct StatusRecord {
    std::array<std::uint8_t, link::kStatusSize> bytes{};

    std::span<std::uint8_t, link::kStatusSize> span() { return bytes; }
    void clear() { bytes.fill(0); }

    std::uint8_t inputs() const { return bytes[0]; }
    std::uint8_t outputs() const { return bytes[1]; }
    std::uint8_t sounds() const { return bytes[2]; }
    std::uint8_t state() const { return bytes[3]; }
    std::uint8_t errors() const { return bytes[4]; }
    std::uint8_t mode() const { return bytes[5]; }
    // Live ADC code of sensor index 0..3 (shown as sensor 1..4).
    std::uint16_t adcCode(int sensor) const {
        return u16(6 + 2 * static_cast<std::size_t>(sensor));
    }
    // Indicator 1 in hundredths.
    std::uint16_t indicator() const { return u16(14); }
    std::uint8_t errorCode() const { return bytes[16]; }
    // Loads in hundredths of a percent.
    std::int16_t load1() const { return static_cast<std::int16_t>(u16(17)); }
    std::int16_t load2() const { return static_cast<std::int16_t>(u16(19)); }
    link::CrcCheck crc() const { return link::checkStatus(bytes); }

  private:
    std::uint16_t u16(std::size_t at) const { return link::getU16(bytes, at); }
};

}  // namespace vel::monitoring
