/*
 * Builds the request and data frames of the device protocol and the CRC checks of replies. Every
 * request is the ten bytes made by makeRequest; the block, status and service requests only choose
 * its five parameter bytes.
 */
#include "link/frames.h"

#include "link/crc8.h"

namespace vel::link {

RequestFrame makeRequest(Function function, std::uint8_t p2, std::uint8_t p3, std::uint8_t p4,
                         std::uint8_t p5, std::uint8_t p6) {
    RequestFrame f{kStartByte, static_cast<std::uint8_t>(function), p2, p3, p4, p5, p6, 0, 0x0D,
                   0x0A};
    // The CRC covers the start byte, the function and the five parameters (indices 0..6); index 7
    // carries it, followed by 0x0D 0x0A.
    f[7] = crc8(std::span(f).first(7));
    return f;
}

namespace {
std::uint8_t lo(std::uint16_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}
std::uint8_t hi(std::uint16_t v) {
    return static_cast<std::uint8_t>(v >> 8);
}
}  // namespace

RequestFrame blockReadRequest(BlockId block, std::uint16_t start) {
    // Sizes go low byte first: kPassportBlock (384 = 0x0180) from start 0 sends 4, 0x00, 0x00,
    // 0x80, 0x01.
    return makeRequest(Function::BlockRead, block.number, lo(start), hi(start), lo(block.size),
                       hi(block.size));
}

RequestFrame blockWriteRequest(BlockId block, std::uint16_t start) {
    // For kCalibrationBlock the count is 48 + 1 = 49, sent as 0x31, 0x00.
    const auto count = static_cast<std::uint16_t>(block.size + 1);
    return makeRequest(Function::BlockWrite, block.number, lo(start), hi(start), lo(count),
                       hi(count));
}

RequestFrame statusReadRequest(StatusVariant variant) {
    return makeRequest(Function::StatusRead, variant.selector, 0, 0, 0, variant.tail);
}

RequestFrame serviceCommand(ServiceAction action, std::uint8_t sensor, ServiceKey key,
                            std::uint8_t relays) {
    return makeRequest(Function::ServiceCommand, static_cast<std::uint8_t>(action), sensor,
                       static_cast<std::uint8_t>(key), relays, 0);
}

Bytes dataFrame(std::span<const std::uint8_t> data) {
    Bytes frame(data.begin(), data.end());
    frame.push_back(crc8(data));
    frame.push_back(0x0D);
    frame.push_back(0x0A);
    return frame;
}

CrcCheck checkBlock(std::span<const std::uint8_t> data, std::uint8_t received) {
    return CrcCheck{crc8(data), received};
}

CrcCheck checkStatus(std::span<const std::uint8_t, kStatusSize> status) {
    return CrcCheck{crc8(status.first(31)), status[31]};
}

std::string hex2(std::uint8_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // For 0x07 the high nibble picks '0' and the low one '7', giving "07".
    return {kDigits[value >> 4], kDigits[value & 0x0F]};
}

}  // namespace vel::link
