// The normalization session on its own: undo's original, the history of each sensor, the write
// waiting for its read-back, and the stability window, without a device, a window or a clock.
#include "normalization/normalization_session.h"

#include <gtest/gtest.h>

#include "link/little_endian.h"

namespace vel::normalization {
namespace {

CalibrationBytes blockWith(int mode, int sensor, std::uint16_t zero, std::uint16_t full) {
    CalibrationBytes b{};
    link::putU16(b, 16u * mode + 2u * sensor, zero);
    link::putU16(b, 16u * mode + 8u + 2u * sensor, full);
    return b;
}

TEST(NormalizationSession, UndoReturnsToTheFirstReadOfTheSession) {
    NormalizationSession session;
    EXPECT_FALSE(session.original());
    const CalibrationBytes entry = blockWith(0, 0, 8000, 20000);
    session.calibrationRead(entry);
    session.calibrationRead(blockWith(0, 0, 8012, 20000));  // after a write
    ASSERT_TRUE(session.original());
    EXPECT_EQ(*session.original(), entry);

    session.begin();  // the window reopened
    EXPECT_FALSE(session.original());
    session.calibrationRead(blockWith(0, 0, 8012, 20000));
    EXPECT_EQ(calibrationCode(*session.original(), 0, 0, false), 8012);
}

TEST(NormalizationSession, AReadBackMarksThePointAndSaysWhatTheDeviceHolds) {
    struct Case {
        const char* name;
        void (*send)(NormalizationSession&);
        int sensor;
        QString text;
        bool zeroDone, fullDone;
    };
    const Case cases[] = {
        {"0 % key", [](NormalizationSession& s) { s.keySent(CalibrationPoint::Zero, 1, 1); }, 1,
         "Записано: Д2 0% = 7001", true, false},
        {"100 % key", [](NormalizationSession& s) { s.keySent(CalibrationPoint::Full, 1, 1); }, 1,
         "Записано: Д2 100% = 21001", false, true},
        {"recalculation", [](NormalizationSession& s) { s.recalculationSent(1, 1, 10, 7.5); }, 1,
         "Записано: Д2 100% (пересчёт) = 21001", false, true},
    };
    for (const Case& c : cases) {
        NormalizationSession session;
        c.send(session);
        EXPECT_TRUE(session.awaitingReadBack()) << c.name;
        EXPECT_EQ(session.confirm(blockWith(1, 1, 7001, 21001)), c.text) << c.name;
        const SensorSession& s = session.sensors()[std::size_t(c.sensor)];
        EXPECT_EQ(s.zeroDone, c.zeroDone) << c.name;
        EXPECT_EQ(s.fullDone, c.fullDone) << c.name;
        EXPECT_FALSE(session.confirm(blockWith(1, 1, 7001, 21001))) << c.name << ": twice";
    }

    // The loads of a recalculation stay with its sensor; a restore clears the whole history.
    NormalizationSession session;
    session.recalculationSent(2, 0, 10, 7.5);
    ASSERT_TRUE(session.confirm(CalibrationBytes{}));
    EXPECT_EQ(session.sensors()[2].need, 10);
    EXPECT_EQ(session.sensors()[2].fakt, 7.5);
    session.restoreSent(2, 0);
    EXPECT_EQ(session.confirm(CalibrationBytes{}), "Исходные нормировки возвращены в прибор");
    EXPECT_FALSE(session.sensors()[2].fullDone);
    EXPECT_FALSE(session.sensors()[2].need);

    // A mode whose codes do not lie in the block reads as 0.
    session.keySent(CalibrationPoint::Full, 0, 2);
    EXPECT_EQ(session.confirm(blockWith(1, 0, 1, 2)), "Записано: Д1 100% = 0");
}

TEST(NormalizationSession, AWriteLostWithTheLinkIsForgottenOnce) {
    NormalizationSession session;
    EXPECT_FALSE(session.dropUnconfirmed()) << "nothing was waiting";
    session.keySent(CalibrationPoint::Zero, 0, 0);
    EXPECT_TRUE(session.dropUnconfirmed());
    EXPECT_FALSE(session.dropUnconfirmed());
    EXPECT_FALSE(session.confirm(blockWith(0, 0, 1, 2)));
    EXPECT_FALSE(session.sensors()[0].zeroDone) << "marked done without a read-back";
}

TEST(NormalizationSession, StabilityIsTheSpreadOverTheLastFiveSecondsOfOneSensorAndMode) {
    NormalizationSession session;
    EXPECT_FALSE(session.spread());
    session.sample(0, 0, 8000, 0);
    session.sample(0, 0, 8030, 1000);
    session.sample(0, 0, 8010, 5000);
    EXPECT_EQ(session.spread(), 30);
    session.sample(0, 0, 8020, 5001);  // the sample at 0 ms has left the window
    EXPECT_EQ(session.spread(), 20);

    // The spread a point was taken at stays with it.
    session.keySent(CalibrationPoint::Zero, 0, 0);
    EXPECT_EQ(session.sensors()[0].zeroSpread, 20);
    session.sample(0, 0, 9000, 5200);
    session.keySent(CalibrationPoint::Full, 0, 0);
    EXPECT_EQ(session.sensors()[0].fullSpread, 990);
    EXPECT_EQ(session.sensors()[0].zeroSpread, 20);

    // Another sensor or mode starts anew.
    session.sample(1, 0, 100, 5300);
    EXPECT_EQ(session.spread(), 0);
    session.sample(1, 0, 150, 5400);
    session.sample(1, 1, 400, 5500);
    EXPECT_EQ(session.spread(), 0);

    session.begin();
    EXPECT_FALSE(session.spread());
}

TEST(NormalizationSession, TheRecordComparesTheFirstReadWithNowInTheModeShown) {
    NormalizationSession session;
    CalibrationBytes entry = blockWith(1, 0, 8000, 20000);
    link::putU16(entry, 16 + 2 * 3, 500);  // sensor 4's 0 % in mode 2
    CalibrationBytes now = entry;
    link::putU16(now, 16 + 2 * 0, 8012);
    link::putU16(now, 16 + 8 + 2 * 0, 23000);
    const std::array<bool, 4> present{true, false, false, true};

    // Before any read the device's codes now stand for both.
    auto sensors = session.calibrations(now, 1, present);
    EXPECT_EQ(sensors[0].zeroBefore, 8012);

    session.calibrationRead(entry);
    session.keySent(CalibrationPoint::Zero, 0, 1);
    ASSERT_TRUE(session.confirm(now));
    session.recalculationSent(0, 1, 10, 7.5);
    ASSERT_TRUE(session.confirm(now));
    sensors = session.calibrations(now, 1, present);
    const SensorCalibration& d1 = sensors[0];
    EXPECT_EQ(d1.sensor, 0);
    EXPECT_TRUE(d1.present);
    EXPECT_EQ(d1.zeroBefore, 8000);
    EXPECT_EQ(d1.fullBefore, 20000);
    EXPECT_EQ(d1.zeroAfter, 8012);
    EXPECT_EQ(d1.fullAfter, 23000);
    EXPECT_EQ(d1.need, 10);
    EXPECT_EQ(d1.fakt, 7.5);
    EXPECT_FALSE(sensors[1].present);
    EXPECT_EQ(sensors[3].sensor, 3);
    EXPECT_EQ(sensors[3].zeroBefore, 500);
    EXPECT_FALSE(sensors[3].need) << "another sensor's loads";
    // A mode whose codes lie beyond the block has none to compare.
    EXPECT_EQ(session.calibrations(now, 2, present)[0].zeroAfter, 0);
}

}  // namespace
}  // namespace vel::normalization
