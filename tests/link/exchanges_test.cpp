/*
 * Tests how Exchanges runs one request-and-reply exchange over the transport: the order of writes,
 * pauses, reads and discards, what a failure does to the caller's buffer, and when a block write
 * waits for an acknowledgement. The fake transport and fake pause write into one shared event log,
 * so each test can check the exact order of their steps.
 */
#include "link/exchanges.h"

#include <gtest/gtest.h>

#include <array>

#include "link/crc8.h"
#include "tests/support/fakes.h"

namespace vel::link {
namespace {

using test::EventLog;
using test::FakePause;
using test::FakeTransport;

// The log is made before the fakes that hold a pointer to it, and both fakes before Exchanges,
// which takes them by reference; the order of these fields keeps that working.
struct ExchangesTest : ::testing::Test {
    EventLog log;
    FakeTransport transport{&log};
    FakePause pause{&log};
    Exchanges exchanges{transport, pause};
};

TEST_F(ExchangesTest, StatusReadWritesReadsAndDiscards) {
    std::array<std::uint8_t, 32> reply{};
    reply[5] = 3;
    transport.push(reply);
    // These bytes follow the 32-byte reply. The final discard must drop them so that they cannot
    // leak into the next exchange.
    transport.push({0x0D, 0x0A});  // trailing bytes
    std::array<std::uint8_t, 32> status{};
    exchanges.statusRead(kMonitoringStatus, status);
    EXPECT_EQ(status[5], 3);
    EXPECT_TRUE(transport.input.empty());
    EXPECT_EQ(log.events, (std::vector<std::string>{"write 0B 03 01 00 00 00 A2 01 0D 0A",
                                                    "read 32", "discard"}));
}

TEST_F(ExchangesTest, FailedStatusReadLeavesTheRecordAlone) {
    std::array<std::uint8_t, 32> status{};
    status.fill(0x55);
    // Three bytes where 32 are expected. The read fails, and the caller's record must still hold
    // its 0x55 fill rather than a partial reply.
    transport.push({1, 2, 3});  // short reply
    EXPECT_THROW(exchanges.statusRead(kBoardStatus, status), LinkError);
    EXPECT_TRUE(std::all_of(status.begin(), status.end(), [](auto b) { return b == 0x55; }));
}

TEST_F(ExchangesTest, BlockReadClearsOrOverwritesAndReportsCrc) {
    std::array<std::uint8_t, 32> block{};
    block.fill(0x77);
    std::array<std::uint8_t, 32> reply{};
    reply[0] = 9;
    transport.push(reply);
    // The single byte after the 32 data bytes is taken as the received CRC. The two 0xEE bytes are
    // discarded. A mismatch is not thrown; it is returned in CrcCheck for the caller to judge.
    transport.push({0x3F});
    transport.push({0xEE, 0xEE});
    const CrcCheck check = exchanges.blockRead(kSettingsBlock, block, Destination::Clear);
    EXPECT_EQ(check.computed, crc8(reply));
    EXPECT_EQ(check.received, 0x3F);
    EXPECT_EQ(block, reply);
    EXPECT_TRUE(transport.input.empty());

    // A read that times out: a cleared destination stays cleared, an overwritten one keeps its
    // bytes.
    block.fill(0x77);
    EXPECT_THROW(exchanges.blockRead(kSettingsBlock, block, Destination::Clear), LinkError);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](auto b) { return b == 0; }));
    block.fill(0x77);
    EXPECT_THROW(exchanges.blockRead(kSettingsBlock, block, Destination::Overwrite), LinkError);
    EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](auto b) { return b == 0x77; }));
}

TEST_F(ExchangesTest, BlockReadKeepsDataWhenOnlyTheCrcByteIsMissing) {
    std::array<std::uint8_t, 48> block{};
    std::array<std::uint8_t, 48> reply{};
    reply[8] = 0x42;
    // All 48 data bytes arrive, but the CRC byte after them never does. The call still throws, yet
    // the data already read stays in the block.
    transport.push(reply);
    EXPECT_THROW(exchanges.blockRead(kCalibrationBlock, block, Destination::Clear), LinkError);
    EXPECT_EQ(block[8], 0x42);
}

TEST_F(ExchangesTest, BlockWriteIsPacedAndReadsTheAcknowledgement) {
    std::array<std::uint8_t, 48> block{};
    block[0] = 1;
    transport.onWrite = [](FakeTransport& t, std::span<const std::uint8_t> bytes) {
        // Only the data frame triggers a reply: 48 data bytes plus CRC, CR and LF make 51. The
        // acknowledgement therefore arrives only after the data is written.
        if (bytes.size() == 51) t.push({0xAA, 0xBB, 0xCC, 0xDD});
    };
    // The log shows how the options are used: 50 is the pause after the request, 2 the pause after
    // the data frame, and true asks for a 3-byte acknowledgement read. The fourth pushed byte is
    // dropped by the discard.
    exchanges.blockWrite(kCalibrationBlock, 0, block, {50, 2, true});
    ASSERT_EQ(log.events.size(), 6u);
    EXPECT_EQ(log.events[0], "write 0B 02 01 00 00 31 00 8E 0D 0A");
    EXPECT_EQ(log.events[1], "pause 50");
    EXPECT_EQ(log.events[2].substr(0, 9), "write 01 ");
    EXPECT_EQ(log.events[3], "pause 2");
    EXPECT_EQ(log.events[4], "read 3");
    EXPECT_EQ(log.events[5], "discard");
    EXPECT_EQ(transport.writes[1], dataFrame(block));
    EXPECT_TRUE(transport.input.empty());
}

TEST_F(ExchangesTest, BlockWriteWithoutAcknowledgementOnlyDiscards) {
    std::array<std::uint8_t, 48> block{};
    // The second argument changes one byte of the request, giving the frame the frames test calls
    // "from service mode".
    exchanges.blockWrite(kCalibrationBlock, 1, block, {3, 3, false});
    EXPECT_EQ(log.events[0], "write 0B 02 01 01 00 31 00 15 0D 0A");
    EXPECT_EQ(log.events.back(), "discard");
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "read 3"), 0);
}

TEST_F(ExchangesTest, MissingAcknowledgementFailsTheWrite) {
    std::array<std::uint8_t, 384> block{};
    // Nothing answers, so the acknowledgement read fails only after both writes: the request and
    // the 387-byte data frame (384 + 3).
    EXPECT_THROW(exchanges.blockWrite(kPassportBlock, 0, block, {50, 2, true}), LinkError);
    EXPECT_EQ(transport.writes.size(), 2u);
    EXPECT_EQ(transport.writes[1].size(), 387u);
}

}  // namespace
}  // namespace vel::link
