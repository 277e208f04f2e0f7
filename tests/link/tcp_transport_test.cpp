// The real transport against the simulated device over loopback TCP, with its fault modes.
#include "link/tcp_transport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <array>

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
    fault("drip=200@block2");
    std::array<std::uint8_t, 32> block{};
    // 33 bytes at 200 ms each: far beyond one read timeout in total.
    const CrcCheck check = exchanges.blockRead(kSettingsBlock, block, Destination::Clear);
    EXPECT_TRUE(check.ok());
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
