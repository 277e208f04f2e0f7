// The real transport against the simulated device over loopback TCP, with its fault modes.
#include "link/tcp_transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <array>
#include <optional>

#include "link/exchanges.h"
#include "link/link_error.h"
#include "sim/simulated_device.h"
#include "tests/support/fakes.h"

namespace vel::link {
namespace {

struct TcpTransportTest : ::testing::Test {
    sim::SimulatedDevice device;
    TcpTransport tcp;
    test::FakePause pause;
    Exchanges exchanges{tcp, pause};
    std::array<std::uint8_t, 32> status{};

    void SetUp() override { tcp.connectTo("127.0.0.1", device.start()); }
    void fault(const char* mode) { device.setFaults({*sim::parseFault(mode)}); }

    LinkError::Kind failingStatusRead(qint64* elapsedMs = nullptr) {
        QElapsedTimer clock;
        clock.start();
        try {
            exchanges.statusRead(kMonitoringStatus, status);
        } catch (const LinkError& e) {
            if (elapsedMs) *elapsedMs = clock.elapsed();
            return e.kind();
        }
        ADD_FAILURE() << "status read succeeded";
        return LinkError::Kind::Io;
    }
};

TEST_F(TcpTransportTest, GoodStatusExchange) {
    exchanges.statusRead(kMonitoringStatus, status);
    EXPECT_TRUE(checkStatus(status).ok());
    const auto frames = device.received();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(test::hexBytes(frames[0].bytes), "0B 03 01 00 00 00 A2 01 0D 0A");
}

TEST_F(TcpTransportTest, SilentDeviceTimesOutAfterAboutOneSecond) {
    fault("silent");
    qint64 ms = 0;
    EXPECT_EQ(failingStatusRead(&ms), LinkError::Kind::Timeout);
    EXPECT_GE(ms, 990);
    EXPECT_LT(ms, 1300);
}

TEST_F(TcpTransportTest, ShortReplyTimesOut) {
    fault("short=4");
    EXPECT_EQ(failingStatusRead(), LinkError::Kind::Timeout);
}

TEST_F(TcpTransportTest, DrippedReplySucceedsBecauseTheWaitRestartsWithEachByte) {
    fault("drip=45@block2");
    std::array<std::uint8_t, 32> block{};
    // 33 bytes at 45 ms each: beyond one read timeout in total, within the bound of a read.
    QElapsedTimer clock;
    clock.start();
    const CrcCheck check = exchanges.blockRead(kSettingsBlock, block, Destination::Clear);
    EXPECT_TRUE(check.ok());
    EXPECT_GT(clock.elapsed(), TcpTransport::kReadTimeoutMs);
}

TEST_F(TcpTransportTest, ADevicePassingBytesSlowlyCannotHoldAReadBeyondItsBound) {
    for (const char* mode : {"drip=200", "drip=900"}) {
        fault(mode);
        qint64 ms = 0;
        EXPECT_EQ(failingStatusRead(&ms), LinkError::Kind::Timeout) << mode;
        EXPECT_GE(ms, TcpTransport::kWholeReadTimeoutMs - 10) << mode;
        EXPECT_LT(ms, TcpTransport::kWholeReadTimeoutMs + 300) << mode;
        device.setFaults({});
        tcp.disconnectFromDevice();  // the drip goes on; start afresh
        tcp.connectTo("127.0.0.1", device.port());
    }
}

TEST_F(TcpTransportTest, AReplyThatCameTooLateNeverAnswersTheNextRequest) {
    fault("delay=1500@write");
    std::array<std::uint8_t, 32> block{};
    EXPECT_THROW(exchanges.blockWrite(kSettingsBlock, 0, block, {0, 0, true}), LinkError);
    device.setFaults({});
    QThread::msleep(800);  // the late acknowledgement arrives while nothing waits for it
    const CrcCheck check = exchanges.blockRead(kSettingsBlock, block, Destination::Clear);
    EXPECT_TRUE(check.ok()) << "the late acknowledgement was taken as the start of the block";
}

TEST_F(TcpTransportTest, TrailingBytesNeverShiftTheNextReply) {
    fault("trailing=5");
    for (int i = 0; i < 3; ++i) {
        exchanges.statusRead(kMonitoringStatus, status);
        EXPECT_TRUE(checkStatus(status).ok()) << "exchange " << i;
    }
}

TEST_F(TcpTransportTest, ClosingDeviceFailsAtOnceAndForEveryLaterExchange) {
    fault("close-after=1");
    exchanges.statusRead(kMonitoringStatus, status);
    qint64 ms = 0;
    EXPECT_EQ(failingStatusRead(&ms), LinkError::Kind::Closed);
    EXPECT_LT(ms, 500);
    EXPECT_EQ(failingStatusRead(&ms), LinkError::Kind::Closed);
    EXPECT_LT(ms, 100);
}

TEST_F(TcpTransportTest, ResetIsAConnectionError) {
    fault("reset");
    EXPECT_EQ(failingStatusRead(), LinkError::Kind::Closed);
    EXPECT_FALSE(tcp.isOpen());
}

TEST_F(TcpTransportTest, BadCrcArrivesAndIsDetected) {
    fault("badcrc@status");
    exchanges.statusRead(kMonitoringStatus, status);
    EXPECT_FALSE(checkStatus(status).ok());
}

TEST_F(TcpTransportTest, ConnectAndDisconnectNotifications) {
    QSignalSpy connected(&tcp, &TcpTransport::connected);
    QSignalSpy disconnected(&tcp, &TcpTransport::disconnected);
    tcp.disconnectFromDevice();
    EXPECT_EQ(disconnected.count(), 1);
    EXPECT_FALSE(tcp.isOpen());
    tcp.disconnectFromDevice();  // a second close of a closed link says nothing
    EXPECT_EQ(disconnected.count(), 1);
    tcp.connectTo("127.0.0.1", device.port());
    EXPECT_EQ(connected.count(), 1);
    EXPECT_TRUE(tcp.isOpen());
}

// A slow reply is waited for with the event loop running: timers and input go on between the
// bytes, and the exchange ends as it would have without them.
TEST_F(TcpTransportTest, ASlowReplyLeavesTheEventLoopTurning) {
    struct Case {
        const char* fault;
        bool answered;
    };
    for (const Case c : {Case{"delay=300", true}, Case{"drip=40", true}, Case{"silent", false}}) {
        SCOPED_TRACE(c.fault);
        fault(c.fault);
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        int turns = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
            ++turns;
        });
        clock.start();
        probe.start(2);
        bool answered = true;
        try {
            exchanges.statusRead(kMonitoringStatus, status);
        } catch (const LinkError& e) {
            answered = false;
            EXPECT_EQ(e.kind(), LinkError::Kind::Timeout);
        }
        probe.stop();
        longest = std::max(longest, clock.elapsed() - last);
        EXPECT_EQ(answered, c.answered);
        if (answered) {
            EXPECT_TRUE(checkStatus(status).ok());
        }
        EXPECT_GE(clock.elapsed(), 290);
        EXPECT_GT(turns, 50);
        EXPECT_LE(longest, 50);
        device.setFaults({});
    }
}

// Code that runs during a wait may close the link (the user disconnects) or try a second
// exchange (a tick of another timer): the read ends at once as closed, the second exchange is
// refused before it sends anything.
TEST_F(TcpTransportTest, WhatRunsDuringAWaitCanCloseTheLinkButNeverStartsAnotherExchange) {
    fault("delay=300");
    std::optional<LinkError::Kind> nested;
    QTimer::singleShot(50, [&] {
        EXPECT_TRUE(exchanges.busy());
        try {
            exchanges.statusRead(kMonitoringStatus, status);
        } catch (const LinkError& e) {
            nested = e.kind();
        }
    });
    exchanges.statusRead(kMonitoringStatus, status);
    EXPECT_TRUE(checkStatus(status).ok());
    EXPECT_EQ(nested, LinkError::Kind::Busy);
    EXPECT_FALSE(exchanges.busy());
    EXPECT_EQ(device.received().size(), 1u) << "the refused exchange sent a request";

    fault("silent");
    QTimer::singleShot(100, [&] { tcp.disconnectFromDevice(); });
    qint64 ms = 0;
    EXPECT_EQ(failingStatusRead(&ms), LinkError::Kind::Closed);
    EXPECT_LT(ms, 400) << "the read waited for its timeout on a closed link";
    EXPECT_FALSE(tcp.isOpen());
}

// A peer that keeps sending while no exchange waits: the tool keeps nothing of it in memory, so
// the flood stops at what the kernel buffers.
TEST(TcpTransportFlood, InputArrivingWhileIdleDoesNotPileUp) {
    const int listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::listen(listenFd, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    TcpTransport tcp;
    tcp.connectTo("127.0.0.1", ntohs(addr.sin_port));
    const int peer = ::accept(listenFd, nullptr, nullptr);
    ::fcntl(peer, F_SETFL, ::fcntl(peer, F_GETFL) | O_NONBLOCK);

    std::vector<char> chunk(64 * 1024, 'x');
    qint64 accepted = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 700) {
        const ssize_t n = ::send(peer, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n > 0) accepted += n;
        QCoreApplication::processEvents();  // the event loop runs as on the main window
    }
    EXPECT_LT(accepted, 32 * 1024 * 1024) << "the tool kept reading a flood nobody asked for";

    // Dropping what did arrive takes a bounded time, however much the peer still pushes.
    clock.restart();
    tcp.discardInput();
    EXPECT_LT(clock.elapsed(), 200);
    ::close(peer);
    ::close(listenFd);
}

TEST(TcpTransportConnect, RefusedConnectionIsATypedError) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();  // nothing listens there now
    TcpTransport tcp;
    try {
        tcp.connectTo("127.0.0.1", port);
        FAIL() << "connect to a closed port succeeded";
    } catch (const LinkError& e) {
        EXPECT_EQ(e.kind(), LinkError::Kind::ConnectFailed);
    }
    EXPECT_FALSE(tcp.isOpen());
    std::array<std::uint8_t, 1> one{};
    EXPECT_THROW(tcp.readExact(one), LinkError);
}

}  // namespace
}  // namespace vel::link
