#pragma once

#include <QString>
#include <optional>
#include <span>

#include "link/exchanges.h"

namespace vel {

// The device's serial number ("Зав. номер прибора") from passport bytes, trailing zeros and
// spaces dropped.
QString deviceSerialOf(std::span<const std::uint8_t> passport);

// Reads the passport block and returns the serial; none when the read fails or its CRC does not
// hold. Tells the device at an address from another one after a reconnect.
std::optional<QString> readDeviceSerial(link::Exchanges& exchanges);

}  // namespace vel
