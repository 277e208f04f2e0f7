/*
 * Tests the Reconnector that redials a lost session. ScriptedLine supplies the hang-up, dial and
 * identify hooks as counters, and the fixture drives the retry timer by hand. Each test follows
 * the same order: lose() then start(), elapse() to fire a dial, then dialled(ok) to report how the
 * dial ended. Whether the session resumes depends on the serial that identification returns,
 * compared with the one given to setKnownSerial. LinkState is observed through its phase, text,
 * counters and signals.
 */
#include "link/reconnector.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>

#include "link/link_state.h"

namespace vel::link {
namespace {

// The hooks as a script: what each dial and identification answers, and what was asked.
struct ScriptedLine {
    int dials = 0;
    int hangUps = 0;
    int identifications = 0;
    // The serial returned by identification. Resetting it to empty makes the dial look like a
    // connection without an answer.
    std::optional<QString> serial = QStringLiteral("70815");
    // The lambdas capture this, so the line must outlive the Reconnector holding them. The fixture
    // ensures that by declaring line before reconnector. They are given in the order hang-up,
    // dial, identify.
    Reconnector::Hooks hooks() {
        return {[this] { ++hangUps; }, [this] { ++dials; },
                [this] {
                    ++identifications;
                    return serial;
                }};
    }
};

// Member order matters: state and line are built before reconnector, which takes both, and are
// destroyed after it.
struct ReconnectorTest : ::testing::Test {
    LinkState state;
    ScriptedLine line;
    Reconnector reconnector{state, line.hooks()};

    // The pause runs out now instead of after its seconds.
    void elapse() {
        ASSERT_TRUE(reconnector.retryTimer().isActive());
        reconnector.retryTimer().stop();
        QMetaObject::invokeMethod(&reconnector.retryTimer(), "timeout");
    }
    // Builds a session with one good reply, loses it to a Closed report, then starts the
    // reconnector at the same address. The good counter of 1 is checked after the resume.
    void lose() {
        state.setConnected("127.0.0.1:8888");
        state.reportGood();
        state.reportFailure(LinkError::Kind::Closed);
        reconnector.setAddress("127.0.0.1:8888");
        reconnector.start();
    }
};

// The delay doubles from 1000 ms and is capped at 10000. Attempts 1 to 4 give 1000, 2000, 4000 and
// 8000, and attempt 5 would be 16000, so it is capped.
TEST(ReconnectDelay, GrowsFromOneSecondToTenAndStaysThere) {
    const int expected[] = {1000, 2000, 4000, 8000, 10000, 10000, 10000};
    for (int attempt = 1; attempt <= 7; ++attempt)
        EXPECT_EQ(Reconnector::delayMs(attempt), expected[attempt - 1]) << attempt;
}

TEST_F(ReconnectorTest, FailedDialsWaitLongerEachTimeAndTheSameDeviceResumesTheSession) {
    reconnector.setKnownSerial("70815");
    QSignalSpy resumedByState(&state, &LinkState::resumed);
    lose();
    EXPECT_EQ(line.hangUps, 1) << "the dead connection is closed first";
    EXPECT_EQ(state.phase(), LinkPhase::Reconnecting);
    EXPECT_TRUE(state.connected()) << "the session goes on while dialling";
    // For each attempt: the text names the attempt, the pause is delayMs(attempt), and the dial
    // comes only when that pause ends. dialled(false) arms the next, longer pause, and the fifth
    // dial is left open to succeed after the loop.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        EXPECT_EQ(state.text(), QString("Переподключение… (попытка %1)").arg(attempt));
        EXPECT_EQ(reconnector.retryTimer().interval(), Reconnector::delayMs(attempt));
        EXPECT_EQ(line.dials, attempt - 1) << "dialled before its pause ran out";
        elapse();
        EXPECT_EQ(line.dials, attempt);
        if (attempt < 5) reconnector.dialled(false);
    }
    // Exchange outcomes while dialling (a window polling a closed link) leave the phase alone.
    state.reportFailure(LinkError::Kind::Closed);
    EXPECT_EQ(state.phase(), LinkPhase::Reconnecting);
    // The dial succeeds and identification returns the known serial, asked exactly once. The
    // reconnector stops, the phase returns to Answering, and the state signals resumed with a
    // non-negative value. The session's counters carry on.
    reconnector.dialled(true);
    EXPECT_EQ(line.identifications, 1);
    EXPECT_FALSE(reconnector.running());
    EXPECT_EQ(state.phase(), LinkPhase::Answering);
    ASSERT_EQ(resumedByState.count(), 1);
    EXPECT_GE(resumedByState.at(0).at(0).toLongLong(), 0);
    EXPECT_EQ(state.counters().good, 1u) << "the session's counters go on";
    // A later loss is a loss again.
    QSignalSpy lost(&state, &LinkState::lostByDevice);
    state.reportFailure(LinkError::Kind::Closed);
    EXPECT_EQ(lost.count(), 1);
}

// A different serial is refused with a message naming the address and both serials. There is no
// resume and no further pause. There are two hang-ups: one from start() and one dropping the other
// device.
TEST_F(ReconnectorTest, ADifferentDeviceAtTheAddressIsRefusedAndNotDialledAgain) {
    reconnector.setKnownSerial("70815");
    line.serial = QStringLiteral("99999");
    QSignalSpy refused(&reconnector, &Reconnector::refused);
    QSignalSpy resumed(&reconnector, &Reconnector::resumed);
    lose();
    elapse();
    reconnector.dialled(true);
    ASSERT_EQ(refused.count(), 1);
    const QString message = refused.at(0).at(0).toString();
    EXPECT_TRUE(message.contains("127.0.0.1:8888")) << message.toStdString();
    EXPECT_TRUE(message.contains("99999") && message.contains("70815")) << message.toStdString();
    EXPECT_EQ(resumed.count(), 0);
    EXPECT_FALSE(reconnector.running());
    EXPECT_FALSE(reconnector.retryTimer().isActive());
    EXPECT_EQ(line.hangUps, 2) << "the other device's connection is dropped";
    EXPECT_NE(state.phase(), LinkPhase::Answering);
}

// Without an answer the connection is hung up and attempt 2 is armed with delayMs(2), 2000 ms.
// Once identification answers with the known serial, the next successful dial resumes the session.
TEST_F(ReconnectorTest, AConnectionWithoutAnAnswerIsDroppedAndTriedAgain) {
    reconnector.setKnownSerial("70815");
    line.serial.reset();
    lose();
    elapse();
    reconnector.dialled(true);
    EXPECT_TRUE(reconnector.running());
    EXPECT_EQ(line.hangUps, 2);
    EXPECT_EQ(reconnector.attempt(), 2);
    EXPECT_EQ(reconnector.retryTimer().interval(), 2000);
    line.serial = QStringLiteral("70815");
    elapse();
    reconnector.dialled(true);
    EXPECT_EQ(state.phase(), LinkPhase::Answering);
}

// With no known serial set, identification is skipped and any successful dial resumes the session.
TEST_F(ReconnectorTest, AnUnknownSerialIsNotAskedFor) {
    QSignalSpy resumed(&reconnector, &Reconnector::resumed);
    lose();
    elapse();
    reconnector.dialled(true);
    EXPECT_EQ(line.identifications, 0);
    EXPECT_EQ(resumed.count(), 1);
}

// Cancelling during a pause stops the timer without a hang-up, and a late dialled(true) leaves the
// phase at Reconnecting. Cancelling during a dial hangs it up, which is the third hang-up after
// the second lose().
TEST_F(ReconnectorTest, CancelStopsWaitingAndDropsADialUnderWay) {
    lose();
    reconnector.cancel();
    EXPECT_FALSE(reconnector.running());
    EXPECT_FALSE(reconnector.retryTimer().isActive());
    EXPECT_EQ(line.hangUps, 1) << "nothing under way to drop";
    reconnector.dialled(true);  // a late answer changes nothing
    EXPECT_EQ(state.phase(), LinkPhase::Reconnecting);

    lose();
    elapse();
    ASSERT_TRUE(reconnector.dialling());
    reconnector.cancel();
    EXPECT_EQ(line.hangUps, 3);
    EXPECT_FALSE(reconnector.dialling());
}

}  // namespace
}  // namespace vel::link
