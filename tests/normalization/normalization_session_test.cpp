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

// The text of a read-back's result; empty when no write was waiting.
QString textOf(const std::optional<Confirmation>& confirmation) {
    return confirmation ? confirmation->text : QString();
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
        EXPECT_EQ(textOf(session.confirm(blockWith(1, 1, 7001, 21001))), c.text) << c.name;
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
    EXPECT_EQ(textOf(session.confirm(CalibrationBytes{})),
              "Исходные нормировки возвращены в прибор");
    EXPECT_FALSE(session.sensors()[2].fullDone);
    EXPECT_FALSE(session.sensors()[2].need);

    // A mode whose codes do not lie in the block reads as 0.
    session.keySent(CalibrationPoint::Full, 0, 2);
    EXPECT_EQ(textOf(session.confirm(blockWith(1, 0, 1, 2))), "Записано: Д1 100% = 0");
}

// The device latches its own live code when the key arrives: a stored code away from the one the
// technician confirmed, or a 0 % at or above the 100 %, is said, naming the codes.
TEST(NormalizationSession, AStoredCodeUnlikeTheConfirmedOneOrAnInvertedPairIsWarnedAbout) {
    struct Case {
        const char* name;
        CalibrationPoint point;
        std::optional<std::uint16_t> confirmed;
        std::uint16_t zero, full;  // what the device holds after the write
        QStringList expected;      // parts of the warnings, in order; empty: none
    };
    using P = CalibrationPoint;
    const Case cases[] = {
        {"as confirmed", P::Zero, 8000, 8000, 20000, {}},
        {"within the threshold", P::Zero, 8000, 8020, 20000, {}},
        {"moved on",
         P::Zero,
         18705,
         18760,
         20000,
         {"записал Д1 0% = 18760, а подтверждён был код 18705 (разница 55"}},
        {"moved past 100 %",
         P::Zero,
         18705,
         21743,
         20000,
         {"подтверждён был код 18705",
          "0% датчика Д1 (21743) не меньше нормировки 100% (20000), "
          "дельта -1743"}},
        {"100 % below 0 %", P::Full, 7990, 8000, 7990, {"дельта -10"}},
        {"no question was asked", P::Full, std::nullopt, 8000, 30000, {}},
        {"recalculated into inversion",
         P::Recalculation,
         7000,
         8000,
         7000,
         {"не меньше нормировки 100% (7000)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NormalizationSession session;
        session.setTolerance(20);
        if (c.point == P::Recalculation)
            session.recalculationSent(0, 0, 10, 12, c.confirmed);
        else
            session.keySent(c.point, 0, 0, c.confirmed);
        const auto confirmation = session.confirm(blockWith(0, 0, c.zero, c.full));
        ASSERT_TRUE(confirmation);
        ASSERT_EQ(confirmation->warnings.size(), c.expected.size())
            << confirmation->warnings.join(" | ").toStdString();
        for (int i = 0; i < c.expected.size(); ++i) {
            EXPECT_TRUE(confirmation->warnings[i].contains(c.expected[i]))
                << confirmation->warnings[i].toStdString();
        }
        const SensorSession& d1 = session.sensors()[0];
        EXPECT_EQ(c.point == P::Zero ? d1.zeroConfirmed : d1.fullConfirmed, c.confirmed);
    }

    // A restore puts back what was read at entry: nothing to compare, nothing confirmed kept.
    NormalizationSession session;
    session.keySent(P::Zero, 0, 0, 9000);
    ASSERT_TRUE(session.confirm(blockWith(0, 0, 9500, 9000)));
    session.restoreSent(0, 0);
    const auto restored = session.confirm(blockWith(0, 0, 9500, 9000));
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->warnings.isEmpty());
    EXPECT_FALSE(session.sensors()[0].zeroConfirmed);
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
