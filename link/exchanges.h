#pragma once

#include <cstdint>
#include <span>

#include "link/frames.h"
#include "link/pause.h"
#include "link/transport.h"

namespace vel::link {

class LinkState;

// How a block write is paced; the windows differ only in these values.
struct BlockWriteTiming {
    int pauseAfterRequestMs = 0;
    int pauseAfterDataMs = 0;
    bool readAcknowledgement = true;
};

enum class Destination { Clear, Overwrite };

// The four exchanges of the protocol. Each throws LinkError on a failed write or read, and
// reports its outcome to the link state when there is one.
//
// The user interface runs while an exchange waits (its pauses, a slow reply), so a handler may
// try to start another one on the same link. That one is refused with LinkError::Busy before a
// byte is sent: two requests in flight would take each other's replies. Ticks check busy() and
// try again at their next period.
class Exchanges {
  public:
    static constexpr std::size_t kAckSize = 3;

    Exchanges(Transport& transport, Pause& pause, LinkState* state = nullptr)
        : m_transport(transport), m_pause(pause), m_state(state) {}

    Transport& transport() { return m_transport; }
    Pause& pause() { return m_pause; }
    LinkState* linkState() { return m_state; }
    // An exchange is under way (this call comes from code run during its wait).
    bool busy() const { return m_depth > 0; }

    // Service command: the frame alone, no reply. Discarding afterwards is the caller's choice.
    void command(const RequestFrame& frame);
    // Status read: 32 bytes into `status`, then the input is discarded. On failure `status`
    // keeps its previous content. The CRC verdict is the caller's; it is only reported here.
    void statusRead(StatusVariant variant, std::span<std::uint8_t, kStatusSize> status);
    // Block read: N bytes into `dest` (cleared first, or overwritten in place), then the CRC byte,
    // then the input is discarded. Returns the CRC comparison. When only the CRC byte fails to
    // arrive, `dest` holds the data bytes.
    CrcCheck blockRead(BlockId block, std::span<std::uint8_t> dest, Destination mode);
    // Block write: request, pause, data frame, pause, acknowledgement (or not), discard.
    void blockWrite(BlockId block, std::uint16_t start, std::span<const std::uint8_t> data,
                    const BlockWriteTiming& timing);

  private:
    template <typename F>
    auto reported(F&& run) -> decltype(run());

    Transport& m_transport;
    Pause& m_pause;
    LinkState* m_state;
    int m_depth = 0;
};

}  // namespace vel::link
