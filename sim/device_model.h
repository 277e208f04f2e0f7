#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "link/frames.h"

namespace vel::sim {

class StatusReplay;

using Status = std::array<std::uint8_t, link::kStatusSize>;

// What a plausible load limiter knows and answers: the three configuration blocks, service
// mode with keys and relays, and a live status record whose loads follow a slow lifting cycle.
// Not thread-safe; SimulatedDevice serialises access.
class DeviceModel {
  public:
    DeviceModel();

    // The reply to a request frame (empty when the request has none). Block writes return
    // nothing here: the data frame follows and is answered by handleData().
    std::vector<std::uint8_t> handleRequest(const link::RequestFrame& frame, std::int64_t nowMs);
    // Stores a block-write data frame (when its CRC holds) and returns the 3-byte acknowledgement.
    std::vector<std::uint8_t> handleData(std::uint8_t block, std::span<const std::uint8_t> frame);

    Status status(std::int64_t nowMs) const;
    std::uint16_t liveCode(int sensor, std::int64_t nowMs) const;

    // The passport's device serial number ("Зав. номер прибора"), 16 bytes at most.
    void setDeviceSerial(const char* utf8);

    std::vector<std::uint8_t>* block(std::uint8_t number);
    const std::vector<std::uint8_t>* block(std::uint8_t number) const;

    std::uint8_t mode = 0;
    bool serviceMode = false;
    std::uint8_t selectedSensor = 0;
    std::uint8_t relays = 0;
    std::uint8_t errorBits = 0;
    std::uint8_t errorCode = 0;
    std::uint8_t inputs = 0;
    std::optional<std::array<std::uint16_t, 4>> frozenCodes;  // fixed live ADC codes
    std::optional<Status> statusOverride;                     // sent as is, CRC included
    // Statuses answered from a recording, its clock started by the first status request.
    std::shared_ptr<const StatusReplay> replay;
    std::int64_t replayStartMs = -1;
    int statusCount = 0;
    // A device that keeps something other than what it acknowledged: after a stored write of
    // `block`, the byte at `offset` is XOR-ed with `mask`.
    struct StoredByteChange {
        std::uint8_t block;
        std::size_t offset;
        std::uint8_t mask;
    };
    std::optional<StoredByteChange> alterAfterWrite;

  private:
    double loadPercent(int sensor, std::int64_t nowMs) const;

    std::vector<std::uint8_t> m_calibration;
    std::vector<std::uint8_t> m_settings;
    std::vector<std::uint8_t> m_passport;
};

}  // namespace vel::sim
