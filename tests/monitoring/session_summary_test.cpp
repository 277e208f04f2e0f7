/*
 * Checks that SessionSummary counts only what is added between start and finish, and that finish
 * returns a "monitoring" history event with the CSV path, the duration, exchange, fault and
 * bad-CRC counts, and the error codes seen.
 */
#include "monitoring/session_summary.h"

#include <gtest/gtest.h>

#include <QJsonArray>

namespace vel::monitoring {
namespace {

TEST(SessionSummary, CountsExchangesFaultsAndTheErrorsOnlyGoodRepliesReport) {
    SessionSummary summary;
    StatusRecord status;
    summary.add(status, false, true);  // before the recording: not counted
    const QDateTime start = QDateTime::fromString("2026-03-01T10:00:00Z", Qt::ISODate);
    summary.start("/data/Мониторинг.csv", start);
    const struct {
        std::uint8_t code;
        bool failed, crcGood;
    } ticks[] = {{0, false, true}, {7, false, true},  {7, false, true}, {3, false, true},
                 {9, true, false}, {5, false, false}, {0, false, true}};
    // Seven ticks after start give exchanges 7. The failed one gives the single fault. Only the
    // reply that arrived but failed its CRC counts as badCrc. Codes 7, 7 and 3 from good replies
    // give the sorted distinct list {3, 7}, and 0 is left out.
    for (const auto& t : ticks) {
        status.bytes[16] = t.code;
        summary.add(status, t.failed, t.crcGood);
    }
    const HistoryEvent e = summary.finish(start.addSecs(90));
    EXPECT_EQ(e.kind, "monitoring");
    EXPECT_EQ(e.details["csv"].toString(), "/data/Мониторинг.csv");
    // Finish is 90 s after start, so durationS is 90.
    EXPECT_EQ(e.details["durationS"].toDouble(), 90.0);
    EXPECT_EQ(e.details["exchanges"].toInt(), 7);
    EXPECT_EQ(e.details["faults"].toInt(), 1);
    EXPECT_EQ(e.details["badCrc"].toInt(), 1);
    // A failed or corrupt reply's bytes say nothing: 9 and 5 are not the device's errors.
    EXPECT_EQ(e.details["errors"].toArray(), (QJsonArray{3, 7}));
    EXPECT_FALSE(summary.running());
}

}  // namespace
}  // namespace vel::monitoring
