#include "link/exchanges.h"

#include <algorithm>
#include <array>
#include <cassert>

namespace vel::link {

void Exchanges::command(const RequestFrame& frame) {
    m_transport.write(frame);
}

void Exchanges::statusRead(StatusVariant variant, std::span<std::uint8_t, kStatusSize> status) {
    m_transport.write(statusReadRequest(variant));
    m_transport.readExact(status);
    m_transport.discardInput();
}

CrcCheck Exchanges::blockRead(BlockId block, std::span<std::uint8_t> dest, Destination mode) {
    assert(dest.size() == block.size);
    if (mode == Destination::Clear) std::fill(dest.begin(), dest.end(), std::uint8_t{0});
    m_transport.write(blockReadRequest(block));
    m_transport.readExact(dest);
    std::array<std::uint8_t, 1> crc{};
    m_transport.readExact(crc);
    m_transport.discardInput();
    return checkBlock(dest, crc[0]);
}

void Exchanges::blockWrite(BlockId block, std::uint16_t start, std::span<const std::uint8_t> data,
                           const BlockWriteTiming& timing) {
    assert(data.size() == block.size);
    m_transport.write(blockWriteRequest(block, start));
    m_pause.pause(timing.pauseAfterRequestMs);
    m_transport.write(dataFrame(data));
    m_pause.pause(timing.pauseAfterDataMs);
    if (timing.readAcknowledgement) {
        std::array<std::uint8_t, kAckSize> ack{};
        m_transport.readExact(ack);
    }
    m_transport.discardInput();
}

}  // namespace vel::link
