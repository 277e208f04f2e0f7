#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vel::link {

using Bytes = std::vector<std::uint8_t>;
using RequestFrame = std::array<std::uint8_t, 10>;

constexpr std::uint8_t kStartByte = 0x0B;
constexpr std::size_t kStatusSize = 32;

enum class Function : std::uint8_t {
    BlockRead = 0x01,
    BlockWrite = 0x02,
    StatusRead = 0x03,
    ServiceCommand = 0x04,
};

// The three blocks of the device configuration record.
struct BlockId {
    std::uint8_t number;
    std::uint16_t size;
};
constexpr BlockId kCalibrationBlock{1, 48};
constexpr BlockId kSettingsBlock{2, 32};
constexpr BlockId kPassportBlock{4, 384};

// Service command actions (byte 2) and key codes (byte 4).
enum class ServiceAction : std::uint8_t { Enter = 1, Leave = 2 };
enum class ServiceKey : std::uint8_t { None = 0, Zero = 1, Full = 2 };

// Status-read variants: (selector, byte 6) per sender.
struct StatusVariant {
    std::uint8_t selector;
    std::uint8_t tail;
};
constexpr StatusVariant kMonitoringStatus{1, 0xA2};
constexpr StatusVariant kBoardStatus{0, 0xA2};
constexpr StatusVariant kServiceStatus{1, 0x00};

RequestFrame makeRequest(Function function, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4,
                         std::uint8_t p5, std::uint8_t p6);
RequestFrame blockReadRequest(BlockId block, std::uint16_t start = 0);
// The count sent is the data size plus one: it includes the data frame's CRC byte.
RequestFrame blockWriteRequest(BlockId block, std::uint16_t start = 0);
RequestFrame statusReadRequest(StatusVariant variant);
RequestFrame serviceCommand(ServiceAction action, std::uint8_t sensor = 0,
                            ServiceKey key = ServiceKey::None, std::uint8_t relays = 0);

// N data bytes, their CRC-8, 0x0D, 0x0A.
Bytes dataFrame(std::span<const std::uint8_t> data);

struct CrcCheck {
    std::uint8_t computed = 0;
    std::uint8_t received = 0;
    bool ok() const { return computed == received; }
};
CrcCheck checkBlock(std::span<const std::uint8_t> data, std::uint8_t received);
// Byte 31 against the CRC-8 of bytes 0..30.
CrcCheck checkStatus(std::span<const std::uint8_t, kStatusSize> status);

// Two upper-case hexadecimal digits with a leading zero.
std::string hex2(std::uint8_t value);

}  // namespace vel::link
