/*
 * Tests the pure helpers behind the status display: decoding a status record into captions, list
 * bits and values, formatting hundredths per locale, default list texts, log lines, local time of
 * day and the chart feed choice. Records are built by setting raw bytes, and withCrc seals byte 31
 * so describe sees a good checksum. The time-zone test changes the process TZ and restores it at
 * the end, so nothing else that reads local time should run beside it.
 */
#include "monitoring/status_view.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <ctime>
#include <vector>

#include "link/crc8.h"

namespace vel::monitoring {
namespace {

// Puts the CRC-8 of bytes 0 to 30 into byte 31, which describe checks for a good record.
StatusRecord withCrc(StatusRecord r) {
    r.bytes[31] = link::crc8(std::span(r.bytes).first(31));
    return r;
}

TEST(CrcCaption, GoodAndBadRecords) {
    StatusRecord zeros;
    zeros.bytes[31] = 0xA3;
    // When the stored byte equals the computed one, the caption is the direct-link text; otherwise
    // both bytes appear as two upper-case hex digits, computed first, as 0x0a giving "0A".
    EXPECT_EQ(crcCaption(zeros.crc()), "Прямая связь");
    zeros.bytes[31] = 0x00;
    EXPECT_EQ(crcCaption(zeros.crc()), "Ошибка CRC A3 и 00");
    EXPECT_EQ(crcCaption({0x3F, 0xA0}), "Ошибка CRC 3F и A0");
    EXPECT_EQ(crcCaption({0x0a, 0x0b}), "Ошибка CRC 0A и 0B");
}

// 2575 is 25 and 75 hundredths; trailing zeros go (1200 gives "12", 10 gives "0,1") and no group
// separator appears (123450 gives "1234,5").
TEST(FormatHundredths, GeneralNumberFormat) {
    const QLocale ru(QLocale::Russian, QLocale::Russia);
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    struct Case {
        int value;
        const char* russian;
        const char* english;
    } cases[] = {
        {2575, "25,75", "25.75"},     {1200, "12", "12"},
        {-5, "-0,05", "-0.05"},       {0, "0", "0"},
        {-1000, "-10", "-10"},        {10, "0,1", "0.1"},
        {65535, "655,35", "655.35"},  {-32768, "-327,68", "-327.68"},
        {123450, "1234,5", "1234.5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatHundredths(c.value, ru), QString::fromUtf8(c.russian)) << c.value;
        EXPECT_EQ(formatHundredths(c.value, en), QString::fromUtf8(c.english)) << c.value;
    }
}

TEST(Describe, DecodesEveryShownField) {
    StatusRecord r;
    r.bytes[0] = 0x81;  // inputs
    r.bytes[1] = 0x02;  // outputs
    r.bytes[2] = 0x40;  // sounds
    r.bytes[3] = 0x05;  // state
    r.bytes[4] = 0x00;  // errors
    r.bytes[5] = 2;
    r.bytes[6] = 0xFF;
    r.bytes[7] = 0xFF;
    // Bytes 14 and 15 are read little-endian: 0x0A0F is 2575, shown as "25,75".
    r.bytes[14] = 0x0F;  // 2575
    r.bytes[15] = 0x0A;
    r.bytes[16] = 7;
    // 0xFC18 read as signed 16-bit is -1000, shown as "-10"; bytes 6 and 7 at 0xFFFF are read
    // unsigned, giving "65535".
    r.bytes[17] = 0x18;  // -1000
    r.bytes[18] = 0xFC;
    const StatusView v = describe(withCrc(r), 42, QLocale(QLocale::Russian));
    // listBits is indexed from kFirstList: list 4 takes the state byte, 5 the inputs, 6 the
    // outputs, 7 the sounds and 8 the errors.
    EXPECT_EQ(v.listBits[4 - kFirstList], 0x05);  // state: "Блокировка" and "Останов"
    EXPECT_EQ(v.listBits[5 - kFirstList], 0x81);
    EXPECT_EQ(v.listBits[6 - kFirstList], 0x02);
    EXPECT_EQ(v.listBits[7 - kFirstList], 0x40);
    EXPECT_EQ(v.listBits[8 - kFirstList], 0x00);
    EXPECT_EQ(v.adc1, "65535");
    EXPECT_EQ(v.load1, "-10");
    // The mode byte 2 is shown one higher, as "3".
    EXPECT_EQ(v.mode, "3");
    EXPECT_EQ(v.indicator, "25,75");
    EXPECT_FALSE(v.errorCode.has_value());
    EXPECT_EQ(v.pollCount, "42");

    // Setting bit 0 of the errors byte shows byte 16 as "E-7"; this copy was never sealed by
    // withCrc, and the code is decoded all the same.
    r.bytes[4] = 0x01;
    EXPECT_EQ(describe(r, 0, QLocale::c()).errorCode.value_or(""), "E-7");
}

TEST(DefaultItems, EightPerListWithTheDeviceTexts) {
    for (int list = kFirstList; list < kFirstList + kListCount; ++list) {
        EXPECT_EQ(defaultItems(list).size(), kItemsPerList) << list;
    }
    EXPECT_EQ(defaultItems(4).at(0), "Блокировка");
    EXPECT_EQ(defaultItems(4).at(2), "Останов");
    EXPECT_EQ(defaultItems(7).at(0), "Сингал 1");
    EXPECT_EQ(defaultItems(8).at(3), "Ошибка БВС ");
    EXPECT_EQ(captionFileName(6), "Box6");
}

TEST(LogLine, TimeThenTabSeparatedValues) {
    EXPECT_EQ(logLine(QTime(9, 5, 7, 42), {"16000", "25,75"}), "09:05:07.042\t16000\t25,75");
    // An empty value list leaves the time alone with no trailing tab; an invalid QTime gives an
    // empty time part but keeps the tab.
    EXPECT_EQ(logLine(QTime(23, 59, 59, 999), {}), "23:59:59.999");
    EXPECT_EQ(logLine(QTime(0, 0, 0, 5), {"", "x"}), "00:00:00.005\t\tx");
    EXPECT_EQ(logLine(QTime(), {"1"}), "\t1");
}

// The time of day from a cached offset equals the zone's own answer, across daylight saving
// changes both ways, midnight, and instants before 1970.
TEST(LocalTimeOfDay, AgreesWithTheZoneAcrossOffsetChanges) {
    // Both the value and whether TZ was set are kept, so it can be unset again rather than left
    // set to an empty string.
    const QByteArray saved = qgetenv("TZ");
    const bool hadTz = qEnvironmentVariableIsSet("TZ");
    for (const char* zone :
         {"CET-1CEST,M3.5.0,M10.5.0/3", "MSK-3", "UTC0", "NST3:30NDT,M3.2.0,M11.1.0"}) {
        SCOPED_TRACE(zone);
        qputenv("TZ", zone);
        // tzset makes the C library reread TZ; without it the previous zone would stay in force.
        tzset();
        const auto utc = [](int y, int mo, int d, int h, int mi) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC).toMSecsSinceEpoch();
        };
        // Around each change, minute by minute with odd seconds, and a few fixed instants.
        std::vector<qint64> instants;
        for (const qint64 start : {utc(2026, 3, 29, 0, 30), utc(2026, 10, 25, 0, 30),
                                   utc(2026, 3, 8, 4, 30), utc(2026, 11, 1, 3, 30)}) {
            for (int m = 0; m < 120; ++m)
                instants.push_back(start + m * 60000 + (m * 7919) % 60000);
        }
        instants.push_back(utc(2026, 12, 31, 23, 59) + 59999);
        // 29.5 s before the epoch, so the offset is applied to negative milliseconds.
        instants.push_back(utc(1969, 12, 31, 23, 59) + 30500);
        instants.push_back(0);
        int differing = 0;
        for (const qint64 ms : instants) {
            const QTime expected = QDateTime::fromMSecsSinceEpoch(ms).time();
            if (localTimeOfDay(ms) != expected) {
                ADD_FAILURE() << ms << ": "
                              << localTimeOfDay(ms).toString("HH:mm:ss.zzz").toStdString()
                              << " instead of " << expected.toString("HH:mm:ss.zzz").toStdString();
                // Stops after the fourth mismatch in a zone so one wrong offset does not flood the
                // output.
                if (++differing > 3) break;
            }
        }
    }
    if (hadTz) {
        qputenv("TZ", saved);
    } else {
        qunsetenv("TZ");
    }
    tzset();
}

TEST(ChartFeed, BlackOnFailureNothingOnBadCrc) {
    EXPECT_EQ(chartFeed(false, true), ChartFeed::Coloured);
    EXPECT_EQ(chartFeed(false, false), ChartFeed::None);
    // A failed sample is drawn black whether or not its CRC matched; a bad CRC alone feeds
    // nothing.
    EXPECT_EQ(chartFeed(true, true), ChartFeed::Black);
    EXPECT_EQ(chartFeed(true, false), ChartFeed::Black);
}

}  // namespace
}  // namespace vel::monitoring
