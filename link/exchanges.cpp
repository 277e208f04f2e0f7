/*
 * Runs the four protocol exchanges over the transport and pause it was given, each wrapped in
 * reported(), which refuses a nested exchange and passes any LinkError kind to the link state
 * before rethrowing. Once the wrapped steps succeed, reads report a good reply or a CRC failure
 * themselves, and a write reports a good reply only when it read an acknowledgement.
 */
#include "link/exchanges.h"

#include <algorithm>
#include <array>
#include <cassert>

#include "link/link_error.h"
#include "link/link_state.h"

namespace vel::link {

template <typename F>
auto Exchanges::reported(F&& run) -> decltype(run()) {
    // Refused before anything is sent, and not a fault of the link: the state hears nothing.
    if (m_depth > 0) {
        throw LinkError(LinkError::Kind::Busy, "another exchange with the device is under way");
    }
    // The counter drops in the destructor, so a thrown LinkError or any other exception still
    // leaves the link free for the next exchange.
    struct Depth {
        int& depth;
        explicit Depth(int& d) : depth(d) { ++depth; }
        ~Depth() { --depth; }
    } depth(m_depth);
    try {
        return run();
    } catch (const LinkError& e) {
        if (m_state) m_state->reportFailure(e.kind());
        throw;
    }
}

void Exchanges::command(const RequestFrame& frame) {
    reported([&] { m_transport.write(frame); });
}

void Exchanges::statusRead(StatusVariant variant, std::span<std::uint8_t, kStatusSize> status) {
    reported([&] {
        m_transport.write(statusReadRequest(variant));
        m_transport.readExact(status);
        m_transport.discardInput();
    });
    if (!m_state) return;
    if (checkStatus(status).ok()) {
        m_state->reportGood();
    } else {
        m_state->reportCrcFailure();
    }
}

CrcCheck Exchanges::blockRead(BlockId block, std::span<std::uint8_t> dest, Destination mode) {
    assert(dest.size() == block.size);
    if (mode == Destination::Clear) std::fill(dest.begin(), dest.end(), std::uint8_t{0});
    const CrcCheck check = reported([&] {
        m_transport.write(blockReadRequest(block));
        m_transport.readExact(dest);
        std::array<std::uint8_t, 1> crc{};
        m_transport.readExact(crc);
        m_transport.discardInput();
        // A CRC mismatch throws nothing: the verdict leaves the wrapper as a value, is reported
        // afterwards and is handed back to the caller.
        return checkBlock(dest, crc[0]);
    });
    if (m_state) {
        if (check.ok()) {
            m_state->reportGood();
        } else {
            m_state->reportCrcFailure();
        }
    }
    return check;
}

void Exchanges::blockWrite(BlockId block, std::uint16_t start, std::span<const std::uint8_t> data,
                           const BlockWriteTiming& timing) {
    assert(data.size() == block.size);
    reported([&] {
        m_transport.write(blockWriteRequest(block, start));
        m_pause.pause(timing.pauseAfterRequestMs);
        m_transport.write(dataFrame(data));
        m_pause.pause(timing.pauseAfterDataMs);
        if (timing.readAcknowledgement) {
            std::array<std::uint8_t, kAckSize> ack{};
            m_transport.readExact(ack);
        }
        m_transport.discardInput();
    });
    // Without an acknowledgement nothing shows the device answered, so a successful write of that
    // kind reports nothing to the state.
    if (m_state && timing.readAcknowledgement) m_state->reportGood();
}

}  // namespace vel::link
