// The behaviour every Transport must show, run against the fake and the real TCP transport.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QThread>
#include <array>
#include <memory>

#include "link/link_error.h"
#include "link/tcp_transport.h"
#include "tests/support/fakes.h"

namespace vel::link {
namespace {

// The fake's queue takes the bytes the device sends, and deviceCloses clears its open flag, so
// both harnesses offer the same three operations.
class FakeHarness {
  public:
    Transport& transport() { return m_fake; }
    void deviceSends(std::initializer_list<std::uint8_t> bytes) { m_fake.push(bytes); }
    void deviceCloses() { m_fake.open = false; }

  private:
    test::FakeTransport m_fake;
};

// A raw loopback peer on plain sockets, so the real transport is tested against nothing of ours.
class TcpHarness {
  public:
    // Binds loopback port 0 so the kernel picks a free port, then getsockname reads that port
    // back. The listen backlog lets connectTo complete its handshake before accept takes the peer
    // socket.
    TcpHarness() {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listen, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len);
        m_tcp.connectTo("127.0.0.1", ntohs(addr.sin_port));
        m_peer = ::accept(m_listen, nullptr, nullptr);
    }
    // m_peer is -1 after deviceCloses, so the peer socket is never closed twice.
    ~TcpHarness() {
        if (m_peer >= 0) ::close(m_peer);
        ::close(m_listen);
    }
    Transport& transport() { return m_tcp; }
    void deviceSends(std::initializer_list<std::uint8_t> bytes) {
        std::vector<std::uint8_t> v(bytes);
        ASSERT_EQ(::send(m_peer, v.data(), v.size(), 0), static_cast<ssize_t>(v.size()));
        QThread::msleep(20);  // let the bytes arrive before the test goes on
    }
    // Closing the peer socket ends the stream. The pause gives the transport time to see that end
    // before the test reads.
    void deviceCloses() {
        ::close(m_peer);
        m_peer = -1;
        QThread::msleep(20);
    }

  private:
    int m_listen = -1;
    int m_peer = -1;
    TcpTransport m_tcp;
};

// Each typed test gets a fresh harness, so the fake and the TCP transport meet the same assertions
// from the same starting point.
template <typename Harness>
class TransportContract : public ::testing::Test {
  protected:
    Harness h;
};

using Harnesses = ::testing::Types<FakeHarness, TcpHarness>;
TYPED_TEST_SUITE(TransportContract, Harnesses);

// Two reads split one arrival in order: the first three bytes go to the first read, and the
// remaining two go to the next read.
TYPED_TEST(TransportContract, ReadsExactlyTheBytesAskedFor) {
    this->h.deviceSends({1, 2, 3, 4, 5});
    std::array<std::uint8_t, 3> first{};
    this->h.transport().readExact(first);
    EXPECT_EQ(first, (std::array<std::uint8_t, 3>{1, 2, 3}));
    std::array<std::uint8_t, 2> rest{};
    this->h.transport().readExact(rest);
    EXPECT_EQ(rest, (std::array<std::uint8_t, 2>{4, 5}));
}

// Discarding drops only bytes that arrived before the call. The 7 sent afterwards must be the next
// byte read.
TYPED_TEST(TransportContract, DiscardDropsWhatArrivedAndNothingLater) {
    this->h.deviceSends({9, 9, 9});
    this->h.transport().discardInput();
    this->h.deviceSends({7});
    std::array<std::uint8_t, 1> one{};
    this->h.transport().readExact(one);
    EXPECT_EQ(one[0], 7);
}

// Only 2 of the 4 bytes asked for arrive. The read must fail with Timeout and copy none of the
// partial bytes into dest.
TYPED_TEST(TransportContract, MissingBytesTimeOutAndLeaveTheDestinationAlone) {
    this->h.deviceSends({1, 2});
    std::array<std::uint8_t, 4> dest{0xEE, 0xEE, 0xEE, 0xEE};
    try {
        this->h.transport().readExact(dest);
        FAIL() << "read of missing bytes returned";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.kind(), LinkError::Kind::Timeout);
    }
    EXPECT_EQ(dest, (std::array<std::uint8_t, 4>{0xEE, 0xEE, 0xEE, 0xEE}));
}

// Once the peer closes, every read fails with Closed, not only the first. A write throws and
// isOpen reports false.
TYPED_TEST(TransportContract, ClosedPeerFailsEveryLaterExchangeWithClosed) {
    this->h.deviceCloses();
    std::array<std::uint8_t, 1> one{};
    for (int i = 0; i < 2; ++i) {
        try {
            this->h.transport().readExact(one);
            FAIL() << "read on a closed link returned";
        } catch (const LinkError& e) {
            EXPECT_EQ(e.kind(), LinkError::Kind::Closed) << e.what();
        }
    }
    const std::uint8_t frame[] = {0x0B};
    EXPECT_THROW(this->h.transport().write(frame), LinkError);
    EXPECT_FALSE(this->h.transport().isOpen());
}

// Asking for 32 bytes when only 3 arrive before the close must fail with Closed rather than return
// the partial reply.
TYPED_TEST(TransportContract, PeerClosingMidReplyIsAConnectionErrorNotAHang) {
    this->h.deviceSends({1, 2, 3});
    this->h.deviceCloses();
    std::array<std::uint8_t, 32> dest{};
    try {
        this->h.transport().readExact(dest);
        FAIL() << "a reply cut off by a close was returned";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.kind(), LinkError::Kind::Closed) << e.what();
    }
}

}  // namespace
}  // namespace vel::link
