#pragma once

#include <span>

#include "device/config_record.h"
#include "link/crc8.h"
#include "tests/support/fakes.h"

namespace vel::config::test {

// A device made of a FakeTransport: answers block reads from its own record, acknowledges
// every data frame, and keeps what was written.
struct FakeDevice {
    // Data frames of this block are not acknowledged (0: every block is).
    std::uint8_t silentBlock = 0;
    // After the unacknowledged data frame nothing more is answered.
    bool silentAfterMissingAck = false;

    ConfigRecord blocks;
    bool answering = true;
    int requests = 0;

    std::span<std::uint8_t> block(std::uint8_t number) {
        switch (number) {
            case 4:
                return blocks.passport;
            case 2:
                return blocks.settings;
            default:
                return blocks.calibration;
        }
    }

    void attach(vel::test::FakeTransport& transport) {
        transport.onWrite = [this](vel::test::FakeTransport& t, std::span<const std::uint8_t> b) {
            if (!answering) return;
            if (b.size() == 10 && b[1] == 0x01) {
                ++requests;
                const auto data = block(b[2]);
                t.push(data);
                t.push({link::crc8(data)});
            } else if (b.size() == 10 && b[1] == 0x02) {
                ++requests;
                m_writing = b[2];
            } else if (b.size() > 10) {
                if (m_writing == silentBlock) {
                    if (silentAfterMissingAck) answering = false;
                    return;
                }
                const auto dest = block(m_writing);
                std::copy_n(b.begin(), dest.size(), dest.begin());
                t.push({0x06, 0x0D, 0x0A});
            }
        };
    }

  private:
    std::uint8_t m_writing = 0;
};

}  // namespace vel::config::test
