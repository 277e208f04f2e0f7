/*
 * Tests the service-mode exchange against a scripted device: entry and its failures, the per-tick
 * poll, keys, recalculation, relay writes, error counting and leaving. RecordingView stands in for
 * the window and keeps every caption, label, message and set of shown values. The rig's log
 * records each write, pause, read and discard as text, so a test can check the exact order of
 * frames and pauses. Frames are compared as hex strings, either fixed constants or frames built
 * with serviceCommand where a field varies. The recalculation formula is checked on its own as a
 * free function.
 */
#include "normalization/service_mode.h"

#include <gtest/gtest.h>

#include "tests/normalization/device_script.h"

namespace vel::normalization {
namespace {

using test::hexBytes;

// showValues also copies need and both codes into the inputs that recalcInputs returns, so a
// recalculation works on the values last shown. Tests then set only fakt.
struct RecordingView : ServiceModeView {
    QStringList captions, labels, messages;
    std::vector<ShownValues> shown;
    // Stays −1 until showOutputs is called, so a test can tell "never shown" from 0.
    int outputsShown = -1;
    bool showing = false;
    int closes = 0;
    bool timerRunning = false;
    RecalcInputs inputs;

    void setCaption(const QString& t) override { captions << t; }
    void setAdcLabel(const QString& t) override { labels << t; }
    void showValues(const ShownValues& v) override {
        shown.push_back(v);
        inputs.need = v.need;
        inputs.zeroCode = v.zeroCode;
        inputs.fullCode = v.fullCode;
    }
    void showOutputs(std::uint8_t o) override { outputsShown = o; }
    void message(const QString& t) override { messages << t; }
    bool isShowing() const override { return showing; }
    void closeWindow() override { ++closes; }
    RecalcInputs recalcInputs() const override { return inputs; }
    void setPollTimer(bool running) override { timerRunning = running; }
};

struct ServiceModeTest : ::testing::Test, test::ServiceModeRig {
    RecordingView view;

    void SetUp() override { sm.setView(&view); }
    // Clears the log and the transport writes after entry, so a test sees only what later ticks
    // send.
    void enter() {
        sm.enter();
        log.events.clear();
        transport.writes.clear();
    }
    std::vector<std::string> writes() const {
        std::vector<std::string> w;
        for (const auto& e : log.events) {
            // rfind with position 0 tests the prefix. substr(6) drops "write " and leaves the hex
            // frame. pauses() does the same with "pause " and parses the milliseconds.
            if (e.rfind("write ", 0) == 0) w.push_back(e.substr(6));
        }
        return w;
    }
    std::vector<int> pauses() const {
        std::vector<int> p;
        for (const auto& e : log.events) {
            if (e.rfind("pause ", 0) == 0) p.push_back(std::stoi(e.substr(6)));
        }
        return p;
    }
};

const std::string kEnter = "0B 04 01 00 00 00 00 0B 0D 0A";
const std::string kStatus = "0B 03 01 00 00 00 00 9F 0D 0A";
const std::string kReadSettings = "0B 01 02 00 00 20 00 A9 0D 0A";
const std::string kReadCalibration = "0B 01 01 00 00 30 00 83 0D 0A";
const std::string kLeave = "0B 04 02 00 00 00 00 4F 0D 0A";

// The new 100 % code is c0 + (c100 − c0) × need / fakt, rounded in single precision, with the low
// 16 bits kept. For example, 1000 + 8000 × 1000 / 800 = 11000. Equal need and fakt leave c100
// unchanged. 10000 + 30000 × 2 = 70000 wraps to 4464. An inverted pair gives 3000 − 2000 × 0.5 =
// 2000.
TEST(Recalculation, SinglePrecisionRoundingsAndLow16Bits) {
    struct Case {
        int need, fakt, c0, c100;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {1000, 749, 1000, 20286, 26749},  // exact 26748.9987 rounds up in single precision
        {1000, 800, 1000, 9000, 11000},
        {1000, 1000, 1200, 3400, 3400},
        {2000, 1000, 10000, 40000, (70000 & 0xFFFF)},
        {1000, 2000, 3000, 1000, 2000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(recalculatedFullCode(c.need, c.fakt, c.c0, c.c100), c.expected)
            << c.need << "/" << c.fakt << " " << c.c0 << ".." << c.c100;
    }
}

// Entry writes enter, discards input, pauses 2000 ms, then reads status and settings. The relays
// come from status byte 1, the mode from byte 5, and a calibration reload is left pending for the
// first tick.
TEST_F(ServiceModeTest, EntrySendsEnterWaitsReadsStatusAndSettings) {
    device.settings[16] = 0x0A;  // sensors 2 and 4
    device.status[1] = 0xF3;
    device.status[5] = 1;
    sm.enter();
    EXPECT_EQ(writes(), (std::vector<std::string>{kEnter, kStatus, kReadSettings}));
    EXPECT_EQ(log.events[1], "discard");
    EXPECT_EQ(log.events[2], "pause 2000");
    // Bit 0 of 0x0A is clear, so the first present sensor is index 1.
    EXPECT_EQ(sm.selectedSensor(), 1);
    EXPECT_EQ(sm.currentMode(), 1);
    EXPECT_EQ(sm.relays(), 0xF3);
    EXPECT_EQ(view.outputsShown, 0xF3);
    EXPECT_TRUE(sm.reloadPending());
    EXPECT_TRUE(sm.pollArmed());
    EXPECT_TRUE(view.timerRunning);
    EXPECT_FALSE(sm.linkLost());
    EXPECT_EQ(record.settings, device.settings) << "the settings block is read into the record";
}

// Each case spoils one reply from a fresh script. A bad status CRC stops the poll, while a bad
// settings CRC or invalid settings leave it armed. Enables without any of the low four bits also
// leave it unarmed. No case counts as a lost link or shows a message.
TEST_F(ServiceModeTest, EntryOutcomes) {
    struct Case {
        const char* name;
        std::function<void(test::DeviceScript&)> spoil;
        const char* caption;
        const char* label;
        bool armed;
    };
    const Case cases[] = {
        {"status CRC", [](auto& d) { d.badStatusCrc = true; }, "Ошибка CRC! Oper", nullptr, false},
        {"settings CRC", [](auto& d) { d.badSettingsCrc = true; }, "Ошибка CRC! Regim", nullptr,
         true},
        {"settings invalid", [](auto& d) { d.settings[14] = 0x00; }, "", "E - 13", true},
        {"no sensor", [](auto& d) { d.settings[16] = 0xF0; }, "", nullptr, false},
    };
    for (const Case& c : cases) {
        test::DeviceScript d;
        d.status[5] = 2;
        c.spoil(d);
        d.attach(transport);
        // A fresh exchange and view per case keep the fixture's sm out of it, while exchanges,
        // status, record and host are shared.
        ServiceModeExchange fresh(exchanges, status, record, host);
        RecordingView v;
        fresh.setView(&v);
        fresh.enter();
        // value() returns an empty QString when nothing was set, so no caption at all compares
        // equal to the "" case.
        EXPECT_EQ(v.captions.value(v.captions.size() - 1), QString::fromUtf8(c.caption)) << c.name;
        EXPECT_EQ(v.labels.value(0), c.label ? QString::fromUtf8(c.label) : QString()) << c.name;
        EXPECT_EQ(fresh.pollArmed(), c.armed) << c.name;
        EXPECT_FALSE(fresh.linkLost()) << c.name;
        EXPECT_TRUE(v.messages.isEmpty()) << c.name;
    }
}

// With the window hidden, the failed entry does its own cleanup: one message, the leave as the
// last write, the host locked and a lock timer started, and no close.
TEST_F(ServiceModeTest, EntryFailureWithTheWindowHiddenLeavesAndLocks) {
    device.silent = true;
    sm.enter();
    EXPECT_TRUE(sm.linkLost());
    EXPECT_FALSE(sm.pollArmed());
    EXPECT_EQ(view.messages, QStringList{ServiceModeExchange::kEntryFailed});
    EXPECT_EQ(writes().back(), kLeave);
    EXPECT_EQ(host.locks, 1);
    EXPECT_EQ(host.lockTimers, 1);
    EXPECT_EQ(view.closes, 0);
}

// With the window showing, the failed entry only closes it, and the leave and the lock are left to
// the window's close path.
TEST_F(ServiceModeTest, EntryFailureWithTheWindowShowingClosesIt) {
    view.showing = true;
    device.silent = true;
    sm.enter();
    EXPECT_EQ(view.closes, 1);
    EXPECT_EQ(host.locks, 0) << "the window's close path locks";
    EXPECT_NE(writes().back(), kLeave);
}

// Each step moves to the next present sensor and wraps around. With 0x05 (sensors 0 and 2), the
// start at 0 gives 2, 0, 2. With only 0x08, every step stays on 3.
TEST_F(ServiceModeTest, SensorStepsVisitOnlyPresentSensors) {
    struct Case {
        std::uint8_t enables;
        std::vector<int> afterSteps;
    };
    const Case cases[] = {
        {0x05, {2, 0, 2}}, {0x08, {3, 3, 3}}, {0x02, {1, 1}}, {0x0F, {1, 2, 3, 0}}};
    for (const Case& c : cases) {
        device.settings[16] = c.enables;
        sm.enter();
        std::vector<int> seen;
        for (std::size_t i = 0; i < c.afterSteps.size(); ++i) {
            sm.postSensorStep();
            sm.tick();
            seen.push_back(sm.selectedSensor());
        }
        EXPECT_EQ(seen, c.afterSteps) << "enables " << int(c.enables);
    }
}

// A plain tick reads calibration, writes the enter frame, reads status and writes enter again,
// with pauses of 50, 10, 50 and 50 ms. The label joins the mode, the sensor and its live code.
// When status byte 4 is nonzero, the label shows byte 16 as E-13 instead.
TEST_F(ServiceModeTest, PlainTickOrderAndLabel) {
    device.setCalibration(0, 0, 1200, 3400);
    device.setCode(0, 2750);
    enter();
    sm.tick();
    EXPECT_EQ(writes(), (std::vector<std::string>{kReadCalibration, "0B 04 01 00 00 00 00 0B 0D 0A",
                                                  kStatus, "0B 04 01 00 00 00 00 0B 0D 0A"}));
    EXPECT_EQ(pauses(), (std::vector<int>{50, 10, 50, 50}));
    ASSERT_EQ(view.shown.size(), 1u);
    EXPECT_EQ(view.shown[0].zeroCode, 1200);
    EXPECT_EQ(view.shown[0].fullCode, 3400);
    EXPECT_EQ(view.shown[0].need, 10);
    EXPECT_EQ(view.labels.last(), "1  Д1:2750");
    EXPECT_TRUE(sm.pollArmed());

    device.status[4] = 0x01;
    device.status[16] = 13;
    sm.tick();
    EXPECT_EQ(view.labels.last(), "E-13");
}

TEST_F(ServiceModeTest, LabelShowsModeSensorAndLiveCode) {
    device.settings[16] = 0x03;
    device.setCode(1, 2750);
    sm.enter();
    sm.postSensorStep();
    sm.tick();
    EXPECT_EQ(view.labels.last(), "1  Д2:2750");
}

// With both keys posted, the tick reads calibration, sends only the zero key, pauses 2000 ms and
// ends without a status read. The next tick reloads before it sends the 100 % key, whose frame
// differs in byte 4.
TEST_F(ServiceModeTest, KeyEndsItsTickAfterTwoSecondsWithoutAStatusRead) {
    enter();
    sm.postZeroKey();
    sm.postFullKey();
    sm.tick();
    EXPECT_EQ(writes(),
              (std::vector<std::string>{
                  kReadCalibration, hexBytes(link::serviceCommand(link::ServiceAction::Enter, 0,
                                                                  link::ServiceKey::Zero, 0))}));
    EXPECT_EQ(pauses(), (std::vector<int>{50, 10, 2000}));
    EXPECT_TRUE(sm.reloadPending());
    EXPECT_TRUE(sm.pollArmed());
    EXPECT_TRUE(sm.fullKeyPosted()) << "the 100 % key waits for a later tick";
    log.events.clear();
    sm.tick();
    EXPECT_EQ(writes().at(0), kReadCalibration) << "the next tick reloads first";
    EXPECT_EQ(writes().at(1).substr(0, 14), "0B 04 01 00 02");
}

// Need 1000 from the settings float, codes 1000 and 9000, and load 800 give 11000 at bytes 8 and 9
// of the record. The block goes out as a header frame and then a 51-byte write, before the zero
// key, with 3 ms pauses around it.
TEST_F(ServiceModeTest, RecalculationIsWrittenBeforeTheKey) {
    device.setCalibration(0, 0, 1000, 9000);
    const float nominal = 1000.0f;
    std::memcpy(device.settings.data(), &nominal, 4);
    sm.enter();
    sm.tick();  // reload and show
    log.events.clear();
    transport.writes.clear();
    view.inputs.fakt = 800;
    sm.postRecalculation();
    sm.postZeroKey();
    sm.tick();
    const auto w = writes();
    ASSERT_EQ(w.size(), 3u);
    EXPECT_EQ(w[0], "0B 02 01 01 00 31 00 15 0D 0A");
    EXPECT_EQ(w[2].substr(0, 14), "0B 04 01 00 01");
    EXPECT_EQ(transport.writes[1].size(), 51u);
    EXPECT_EQ(record.calibration[8] | (record.calibration[9] << 8), 11000);
    EXPECT_EQ(record.calibration[40], 0);
    EXPECT_EQ(record.calibration[41], 0);
    EXPECT_EQ(record.calibration[42], 1);
    EXPECT_EQ(pauses(), (std::vector<int>{50, 3, 3, 10, 2000}));
    EXPECT_TRUE(std::find(log.events.begin(), log.events.end(), "read 3") == log.events.end())
        << "the acknowledgement is not read";
}

// A connection the device closed or reset is no failure a retry can get past: the poll stops at
// once, says that nothing goes on by itself, and the leave that could not be sent is still owed.
TEST_F(ServiceModeTest, ALostLinkStopsAtOnceAndTheLeaveStaysOwedUntilItGoesOut) {
    // A closed transport stops the poll on the first tick and does not count toward the retry
    // limit. A leave that throws leaves entered() true, so leaveIfEntered sends it once the link
    // is back.
    enter();
    ASSERT_TRUE(sm.entered());
    transport.open = false;
    sm.tick();
    EXPECT_FALSE(sm.pollArmed()) << "retried a closed link";
    EXPECT_EQ(view.messages, QStringList{ServiceModeExchange::kLinkLost});
    EXPECT_THROW(sm.leave(), link::LinkError);
    EXPECT_TRUE(sm.entered()) << "a leave that never went out counted as done";

    transport.open = true;  // connected again
    log.events.clear();
    sm.leaveIfEntered();
    EXPECT_EQ(writes(), std::vector<std::string>{kLeave});
    EXPECT_FALSE(sm.entered());
}

// One good tick resets the error count. The tenth failure in a row stops the poll with one
// message. Re-entry does not clear the count, so one more failure stops the poll again and adds a
// second message.
TEST_F(ServiceModeTest, NineFailuresThenAGoodTickResetTenStopOnceAndTheCountSurvivesReentry) {
    sm.enter();
    device.silent = true;
    for (int i = 0; i < 9; ++i) sm.tick();
    EXPECT_EQ(sm.errorCount(), 9);
    EXPECT_TRUE(sm.pollArmed());
    device.silent = false;
    sm.tick();
    EXPECT_EQ(sm.errorCount(), 0);

    device.silent = true;
    for (int i = 0; i < 10; ++i) sm.tick();
    EXPECT_FALSE(sm.pollArmed());
    EXPECT_EQ(view.messages, QStringList{ServiceModeExchange::kPollFailed});
    sm.tick();
    EXPECT_EQ(view.messages.size(), 1) << "a stopped poll stays quiet";

    device.silent = false;
    sm.enter();  // reopened: the count is not cleared
    device.silent = true;
    sm.tick();
    EXPECT_FALSE(sm.pollArmed());
    EXPECT_EQ(view.messages.size(), 2);
}

// While the calibration CRC is bad, every tick only rereads the block, shows the CRC caption and
// stays armed. The last good codes stay on screen because nothing new is shown.
TEST_F(ServiceModeTest, CalibrationCrcFailureRereadsEveryTickAndKeepsTheLastGoodValues) {
    device.setCalibration(0, 0, 1200, 3400);
    sm.enter();
    sm.tick();
    ASSERT_EQ(view.shown.size(), 1u);
    sm.postZeroKey();
    sm.tick();  // shows again, then the key: a reload is pending
    const std::size_t shownBefore = view.shown.size();
    device.badCalibrationCrc = true;
    device.setCalibration(0, 0, 1, 2);
    for (int i = 0; i < 3; ++i) {
        log.events.clear();
        sm.tick();
        EXPECT_EQ(writes(), std::vector<std::string>{kReadCalibration});
        EXPECT_EQ(view.captions.last(), "Ошибка CRC! Normir");
        EXPECT_TRUE(sm.pollArmed());
    }
    EXPECT_EQ(view.shown.size(), shownBefore) << "nothing new is shown from a bad block";
}

// A change in status byte 5 during a tick re-enters. The last three writes are enter, status and
// settings, followed by a 2000 ms pause. The sensor goes back to the first present one, 1. The
// relays are read from status byte 1 as 0x01, not the 0x0F that was sent.
TEST_F(ServiceModeTest, ModeChangeReentersWithSensorZeroNoKeyAndRelaysOff) {
    device.settings[16] = 0x06;
    device.status[1] = 0x03;
    sm.enter();
    sm.sendRelays(0x0F);
    sm.postSensorStep();
    sm.tick();
    ASSERT_EQ(sm.selectedSensor(), 2);
    device.status[5] = 1;
    device.status[1] = 0x01;
    log.events.clear();
    sm.tick();
    const auto w = writes();
    EXPECT_EQ(w[w.size() - 3], kEnter);
    EXPECT_EQ(w[w.size() - 2], kStatus);
    EXPECT_EQ(w[w.size() - 1], kReadSettings);
    EXPECT_EQ(pauses().back(), 2000);
    EXPECT_EQ(sm.currentMode(), 1);
    EXPECT_EQ(sm.selectedSensor(), 1);
    EXPECT_EQ(sm.relays(), 0x01);
    EXPECT_TRUE(sm.reloadPending());
}

// pause.during runs inside each pause, so the window closes partway through the tick. Nothing
// after the calibration read is sent, and the interrupted tick does not count as an error.
TEST_F(ServiceModeTest, CloseDuringAPauseEndsTheTickUnarmed) {
    sm.enter();
    int pausesSeen = 0;
    pause.during = [&](int) {
        if (++pausesSeen == 2) sm.windowClosed();  // during the 10 ms pause
    };
    log.events.clear();
    sm.tick();
    EXPECT_FALSE(sm.pollArmed());
    EXPECT_FALSE(view.timerRunning);
    EXPECT_EQ(writes(), std::vector<std::string>{kReadCalibration})
        << "nothing sent after the close";
    EXPECT_EQ(sm.errorCount(), 0);
}

// Filling the block with 0x11 means any code read from it would be nonzero. Mode 2 is still
// flagged as unsupported, and a recalculation leaves the record untouched, sends no block write
// and shows the refusal.
TEST_F(ServiceModeTest, ModesBeyondTheBlockAreShownAsUnsupportedAndNotRecalculated) {
    device.status[5] = 2;
    std::fill(device.calibration.begin(), device.calibration.end(), 0x11);
    sm.enter();
    sm.tick();
    ASSERT_FALSE(view.shown.empty());
    EXPECT_FALSE(view.shown.back().modeSupported);
    EXPECT_EQ(view.shown.back().mode, 2);
    const auto before = record.calibration;
    view.inputs.fakt = 5;
    sm.postRecalculation();
    log.events.clear();
    sm.tick();
    EXPECT_EQ(record.calibration, before);
    for (const auto& w : writes()) EXPECT_NE(w.substr(0, 5), "0B 02");
    EXPECT_EQ(view.messages.last(), ServiceModeExchange::kRecalcRefused);
}

// With no present sensor, each tick sends nothing and returns, and the poll stays armed. The label
// shows the device's settings error when it reports one, otherwise the no-sensors message.
TEST_F(ServiceModeTest, NoPresentSensorTickDoesNotLoopAndKeepsTheDevicesOwnError) {
    struct Case {
        const char* name;
        void (*spoil)(test::DeviceScript&);
        QString label;
    };
    // The device's settings error keeps priority over the tool's own message.
    const Case cases[] = {
        {"settings invalid", [](auto& d) { d.settings[14] = 0x00; },
         ServiceModeExchange::kSettingsInvalid},
        {"settings CRC", [](auto& d) { d.badSettingsCrc = true; }, ServiceModeExchange::kNoSensors},
    };
    for (const Case& c : cases) {
        test::DeviceScript d;
        c.spoil(d);
        d.attach(transport);
        ServiceModeExchange fresh(exchanges, status, record, host);
        RecordingView v;
        fresh.setView(&v);
        fresh.enter();
        ASSERT_TRUE(fresh.pollArmed()) << c.name;
        log.events.clear();
        fresh.tick();
        fresh.tick();
        EXPECT_TRUE(writes().empty()) << c.name;
        EXPECT_EQ(v.labels.value(v.labels.size() - 1), c.label) << c.name;
        EXPECT_TRUE(fresh.pollArmed()) << c.name;
    }
}

// The leave goes out only while entered, and only once. It also disarms the poll, and after an
// explicit leave() there is nothing left to send.
TEST_F(ServiceModeTest, LeaveIfEnteredSendsTheLeaveRequestOnlyWhileInServiceMode) {
    EXPECT_FALSE(sm.entered());
    sm.leaveIfEntered();
    EXPECT_TRUE(writes().empty());
    sm.enter();
    EXPECT_TRUE(sm.entered());
    log.events.clear();
    sm.leaveIfEntered();
    EXPECT_EQ(writes(), std::vector<std::string>{"0B 04 02 00 00 00 00 4F 0D 0A"});
    EXPECT_FALSE(sm.pollArmed());
    sm.leaveIfEntered();  // once is enough
    EXPECT_EQ(writes().size(), 1u);
    sm.enter();
    sm.leave();  // the window's own close already left
    log.events.clear();
    sm.leaveIfEntered();
    EXPECT_TRUE(writes().empty());
}

// Relays are written at once, with no discard before them. On a closed transport the failure shows
// only as the caption, with no exception thrown.
TEST_F(ServiceModeTest, RelaysGoAtOnceAndAFailureOnlySaysSo) {
    sm.enter();
    log.events.clear();
    sm.sendRelays(0xA5);
    // Byte 7 is taken from serviceCommand built with the same relay value, so only the other bytes
    // are fixed here.
    EXPECT_EQ(writes(), std::vector<std::string>{
                            "0B 04 01 00 00 A5 00 " +
                            link::hex2(link::serviceCommand(link::ServiceAction::Enter, 0,
                                                            link::ServiceKey::None, 0xA5)[7]) +
                            " 0D 0A"});
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), "discard"), 0);
    EXPECT_EQ(view.captions.last(), "");
    transport.open = false;
    sm.sendRelays(0x01);
    EXPECT_EQ(view.captions.last(), "Нет ответа!");
}

}  // namespace
}  // namespace vel::normalization
