// The simulated device's frame record stays bounded however long it runs.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "link/frames.h"
#include "sim/simulated_device.h"

namespace vel::sim {
namespace {

// A plain blocking client: each request waits for its 32-byte reply, so the device has recorded
// the request before the next one goes out.
class StatusClient {
  public:
    explicit StatusClient(quint16 port) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~StatusClient() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    // Sends a status read whose P[6] is `tag`, so the record shows which request it was.
    bool exchange(std::uint8_t tag) {
        const auto request = link::statusReadRequest({1, tag});
        if (::send(m_fd, request.data(), request.size(), 0) != ssize_t(request.size()))
            return false;
        std::array<std::uint8_t, 32> reply{};
        std::size_t got = 0;
        while (got < reply.size()) {
            const ssize_t n = ::recv(m_fd, reply.data() + got, reply.size() - got, 0);
            if (n <= 0) return false;
            got += std::size_t(n);
        }
        return true;
    }

  private:
    int m_fd;
    bool m_connected = false;
};

TEST(FrameRecord, KeepsOnlyTheNewestFramesUpToItsLimit) {
    SimulatedDevice device;
    EXPECT_EQ(device.recordLimit(), SimulatedDevice::kDefaultRecordLimit);
    device.setRecordLimit(5);
    StatusClient client(device.start());
    ASSERT_TRUE(client.connected());
    for (std::uint8_t i = 0; i < 12; ++i) ASSERT_TRUE(client.exchange(i));
    const auto frames = device.received();
    ASSERT_EQ(frames.size(), 5u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(std::uint8_t(frames[i].bytes[6]), 7 + i) << i;  // oldest first
        if (i > 0) {
            EXPECT_GE(frames[i].atUs, frames[i - 1].atUs);
        }
    }
    EXPECT_EQ(device.droppedFrames(), 7u);

    // A smaller limit drops the oldest at once; clearing resets the count.
    device.setRecordLimit(2);
    ASSERT_EQ(device.received().size(), 2u);
    EXPECT_EQ(std::uint8_t(device.received()[0].bytes[6]), 10);
    device.clearReceived();
    EXPECT_EQ(device.droppedFrames(), 0u);

    // No record at all: frames are only counted.
    device.setRecordLimit(0);
    ASSERT_TRUE(client.exchange(20));
    ASSERT_TRUE(client.exchange(21));
    EXPECT_TRUE(device.received().empty());
    EXPECT_EQ(device.droppedFrames(), 2u);
}

}  // namespace
}  // namespace vel::sim
