/*
 * Exercises MonitoringPoller against fakes, driving its two ticks by hand or through the real Qt
 * timers under QTest::qWait. The fixture puts a fake transport and a fake pause behind
 * link::Exchanges, and both record into one event log so tests can check the order of link steps.
 * pollTick writes the status request, reads a 32-byte reply into the shared StatusRecord and arms
 * the decode timer. decodeTick then judges the CRC and reports through the captionChanged and
 * decoded signals. setPolling switches polling and reports the switch to the fake host as a word.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <array>

#include "link/crc8.h"
#include "monitoring/monitoring_poller.h"
#include "tests/support/fakes.h"

namespace vel::monitoring {
namespace {

struct PollerTest : ::testing::Test {
    // Members are built in declaration order, so the log exists before the fakes that record into
    // it, and exchanges exists before the poller that uses it.
    test::EventLog log;
    test::FakeTransport transport{&log};
    test::FakePause pause{&log};
    link::Exchanges exchanges{transport, pause};
    test::FakeHost host;
    StatusRecord status;
    MonitoringPoller poller{exchanges, status, host};

    // Builds a 32-byte reply with the mode in byte 5 and the CRC of the first 31 bytes in byte 31;
    // with goodCrc false, that byte is XORed so the check fails.
    static std::array<std::uint8_t, 32> reply(std::uint8_t mode, bool goodCrc = true) {
        std::array<std::uint8_t, 32> r{};
        r[5] = mode;
        r[6] = 0x80;
        r[7] = 0x3E;
        r[31] = link::crc8(std::span(r).first(31));
        if (!goodCrc) r[31] ^= 0x5A;
        return r;
    }
};

TEST_F(PollerTest, SwitchRoutineSetsIntervalsFromTheSettingAndTellsTheMirror) {
    EXPECT_EQ(poller.pollTimer().objectName(), "Timer1");
    EXPECT_EQ(poller.decodeTimer().objectName(), "Timer2");
    for (int interval : {300, 3, 10000}) {
        poller.setPolling(true, interval);
        EXPECT_EQ(poller.pollTimer().interval(), interval);
        // The decode timer always runs 5 ms behind the poll timer, e.g. 300 gives 305, so a decode
        // follows the reply it reads.
        EXPECT_EQ(poller.decodeTimer().interval(), interval + 5);
        EXPECT_TRUE(poller.pollTimer().isActive());
        poller.setPolling(false, interval);
        EXPECT_FALSE(poller.pollTimer().isActive());
    }
    // Setting the value the switch already has does nothing, mirror word included.
    poller.setPolling(false, 300);
    // Three on/off pairs give six words; the last setPolling(false) adds none because polling was
    // already off.
    EXPECT_EQ(host.words, (QStringList{"Monitoring True", "Monitoring False", "Monitoring True",
                                       "Monitoring False", "Monitoring True", "Monitoring False"}));
}

TEST_F(PollerTest, PollTickSendsTheStatusReadAndArmsTheDecode) {
    poller.setPolling(true, 300);
    transport.push(reply(4));
    poller.pollTick();
    // One tick is a request write, a 32-byte read and a discard, in that order.
    EXPECT_EQ(log.events, (std::vector<std::string>{"write 0B 03 01 00 00 00 A2 01 0D 0A",
                                                    "read 32", "discard"}));
    EXPECT_EQ(status.mode(), 4);
    EXPECT_FALSE(poller.exchangeFailed());
    EXPECT_EQ(poller.pollCount(), 1);
    EXPECT_TRUE(poller.pollTimer().isActive());
    EXPECT_TRUE(poller.decodeTimer().isActive());
    EXPECT_EQ(poller.decodeTimer().interval(), 305);
}

TEST_F(PollerTest, FailedExchangeKeepsTheRecordAndSetsTheFlag) {
    poller.setPolling(true, 300);
    transport.push(reply(4));
    poller.pollTick();
    // After a good reply gives mode 4, a read timeout must leave that record alone; pollCount
    // still counts the failed attempt.
    transport.failNextRead = link::LinkError::Kind::Timeout;
    poller.pollTick();
    EXPECT_TRUE(poller.exchangeFailed());
    EXPECT_EQ(status.mode(), 4);
    EXPECT_EQ(poller.pollCount(), 2);
    // Polling never stops by itself.
    EXPECT_TRUE(poller.pollTimer().isActive());
    transport.open = false;
    // With the transport closed, five more ticks are each still counted (2 + 5 = 7) and the timer
    // keeps running.
    for (int i = 0; i < 5; ++i) poller.pollTick();
    EXPECT_TRUE(poller.exchangeFailed());
    EXPECT_TRUE(poller.pollTimer().isActive());
    EXPECT_EQ(poller.pollCount(), 7);
    transport.open = true;
    transport.push(reply(1));
    // One good reply is enough to clear the failure flag.
    poller.pollTick();
    EXPECT_FALSE(poller.exchangeFailed());
}

TEST_F(PollerTest, TickAfterPollingStoppedDoesNothing) {
    poller.setPolling(true, 300);
    poller.setPolling(false, 300);
    // A tick that arrives after polling is switched off writes nothing, counts nothing and arms no
    // decode.
    poller.pollTick();
    EXPECT_TRUE(transport.writes.empty());
    EXPECT_EQ(poller.pollCount(), 0);
    EXPECT_FALSE(poller.decodeTimer().isActive());
}

TEST_F(PollerTest, SecondPollTickDoesNotRestartARunningDecodeCountdown) {
    poller.setPolling(true, 50);
    transport.push(reply(0));
    poller.pollTick();
    // Interval 50 arms the decode timer for 55 ms; 20 ms later, a restart would bring it back near
    // 55, so a remaining time more than 10 ms below the first reading shows the countdown kept
    // running.
    const int before = poller.decodeTimer().remainingTime();
    QTest::qWait(20);
    transport.push(reply(0));
    poller.pollTick();
    EXPECT_TRUE(poller.decodeTimer().isActive());
    EXPECT_LT(poller.decodeTimer().remainingTime(), before - 10);
}

TEST_F(PollerTest, DecodeTickJudgesTheCrcAndCounts) {
    QSignalSpy captions(&poller, &MonitoringPoller::captionChanged);
    QSignalSpy decoded(&poller, &MonitoringPoller::decoded);
    poller.setPolling(true, 300);

    // Nothing received yet: the all-zero record.
    poller.decodeTick();
    // Before any reply the record is all zeros, and the caption reports a CRC failure that quotes
    // two byte values.
    EXPECT_EQ(captions.takeLast().at(0).toString(), "Ошибка CRC A3 и 00");
    EXPECT_FALSE(poller.crcGood());

    transport.push(reply(2));
    poller.pollTick();
    poller.decodeTick();
    EXPECT_EQ(captions.takeLast().at(0).toString(), "Прямая связь");
    EXPECT_TRUE(poller.crcGood());
    // A decode leaves its timer stopped until the next poll arms it again.
    EXPECT_FALSE(poller.decodeTimer().isActive());

    transport.push(reply(2, false));
    poller.pollTick();
    poller.decodeTick();
    EXPECT_TRUE(captions.takeLast().at(0).toString().startsWith("Ошибка CRC "));
    EXPECT_FALSE(poller.crcGood());
    // decoded is emitted on every decode, good CRC or not, so three ticks give 3.
    EXPECT_EQ(decoded.count(), 3);
    EXPECT_EQ(poller.decodeCount(), 3u);

    poller.resetDecodeCounter();
    poller.decodeTick();
    // After the reset, counting starts again from zero.
    EXPECT_EQ(poller.decodeCount(), 1u);
}

TEST_F(PollerTest, TimersDriveTheTicksAtTheSetInterval) {
    // Answering each write with a good reply lets every timer-driven poll succeed.
    transport.onWrite = [](test::FakeTransport& t, std::span<const std::uint8_t>) {
        t.push(reply(1));
    };
    QSignalSpy decoded(&poller, &MonitoringPoller::decoded);
    poller.setPolling(true, 20);
    QTest::qWait(230);
    poller.setPolling(false, 20);
    poller.stopTimers();
    // About ten polls in 230 ms at 20 ms; a decode after one or two of them.
    EXPECT_GE(poller.pollCount(), 6);
    EXPECT_LE(poller.pollCount(), 12);
    // The 25 ms decode countdown is not restarted by a poll that comes 20 ms after the previous
    // one, so a decode follows every one or two polls.
    EXPECT_GE(decoded.count(), poller.pollCount() / 2 - 1);
    EXPECT_LE(decoded.count(), poller.pollCount());
    const int polls = poller.pollCount();
    QTest::qWait(60);
    // After both switches are off, 60 ms pass with no new polls.
    EXPECT_EQ(poller.pollCount(), polls);
}

}  // namespace
}  // namespace vel::monitoring
