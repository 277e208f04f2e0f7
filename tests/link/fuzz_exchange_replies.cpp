// The device's reply stream is the fuzzer's input: whatever arrives, every exchange either
// completes with exactly its bytes or fails with a LinkError, and never reads what it must not.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "link/crc8.h"
#include "link/exchanges.h"
#include "link/link_error.h"

using namespace vel::link;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Replies come from the input in chunks whose sizes the input also chooses; a read that finds
// too few bytes waits in vain, as a silent device does.
class StreamTransport : public Transport {
  public:
    StreamTransport(const std::uint8_t* data, std::size_t size) : m_bytes(data, data + size) {}

    void write(std::span<const std::uint8_t> bytes) override {
        require(!bytes.empty());
        if (m_closeAtWrite == ++m_writes) throw LinkError(LinkError::Kind::Closed, "closed");
        // Each request lets the next chunk of the stream arrive.
        const std::size_t chunk =
            m_bytes.empty() ? 0 : std::min<std::size_t>(m_bytes.front(), m_bytes.size() - 1);
        if (!m_bytes.empty()) m_bytes.pop_front();
        m_arrived.insert(m_arrived.end(), m_bytes.begin(), m_bytes.begin() + chunk);
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + chunk);
    }
    void readExact(std::span<std::uint8_t> dest) override {
        require(!dest.empty());
        if (m_arrived.size() < dest.size()) throw LinkError(LinkError::Kind::Timeout, "timeout");
        std::copy_n(m_arrived.begin(), dest.size(), dest.begin());
        m_arrived.erase(m_arrived.begin(), m_arrived.begin() + dest.size());
    }
    void discardInput() override { m_arrived.clear(); }
    bool isOpen() const override { return true; }

    void closeAtWrite(int n) { m_closeAtWrite = n; }
    std::size_t pending() const { return m_arrived.size(); }

  private:
    std::deque<std::uint8_t> m_bytes;
    std::deque<std::uint8_t> m_arrived;
    int m_writes = 0;
    int m_closeAtWrite = -1;
};

class NoPause : public Pause {
  public:
    void pause(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    StreamTransport transport(data + 2, size - 2);
    transport.closeAtWrite(data[1] % 16 == 0 ? data[1] / 16 : -1);
    NoPause pause;
    Exchanges exchanges(transport, pause);
    const BlockId blocks[] = {kPassportBlock, kSettingsBlock, kCalibrationBlock};

    for (int step = 0; step < 8; ++step) {
        const int kind = (data[0] >> (step % 4) * 2) & 3;
        try {
            switch (kind) {
                case 0: {
                    const BlockId block = blocks[step % 3];
                    std::vector<std::uint8_t> dest(block.size, 0xA5);
                    const CrcCheck crc = exchanges.blockRead(block, dest, Destination::Clear);
                    require(crc.computed == crc8(dest));
                    require(transport.pending() == 0);
                    break;
                }
                case 1: {
                    std::array<std::uint8_t, kStatusSize> status;
                    status.fill(0x5A);
                    try {
                        exchanges.statusRead(kMonitoringStatus, status);
                    } catch (const LinkError&) {
                        // A failed read leaves the record as it was.
                        require(std::all_of(status.begin(), status.end(),
                                            [](std::uint8_t b) { return b == 0x5A; }));
                        throw;
                    }
                    require(transport.pending() == 0);
                    break;
                }
                case 2: {
                    const BlockId block = blocks[step % 3];
                    const std::vector<std::uint8_t> bytes(block.size, std::uint8_t(step));
                    exchanges.blockWrite(block, 0, bytes, {1, 2, (step & 1) == 0});
                    break;
                }
                default:
                    exchanges.command(serviceCommand(ServiceAction::Enter, step & 3));
                    break;
            }
        } catch (const LinkError&) {
        }
    }
    return 0;
}
