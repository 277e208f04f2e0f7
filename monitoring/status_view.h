#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QTime>
#include <array>
#include <cstdint>
#include <optional>

#include "device/status_record.h"
#include "link/frames.h"

namespace vel::monitoring {

// The five check lists by number (4..8), as the caption editor and the caption files name them.
constexpr int kFirstList = 4;
constexpr int kListCount = 5;
constexpr int kItemsPerList = 8;

// The status byte whose bits mark the items of list `list` (4..8).
int statusByteOfList(int list);
QStringList defaultItems(int list);
// Caption file name of list `list`, and the file whose presence allows reading them.
QString captionFileName(int list);
inline constexpr const char* kCaptionGateFile = "Box1";

// "Прямая связь" or "Ошибка CRC XX и YY".
QString crcCaption(const link::CrcCheck& check);

// Hundredths as the shortest decimal: 2575 -> 25,75; 1200 -> 12; -5 -> -0,05.
QString formatHundredths(int hundredths, const QLocale& locale);

// What one decode tick writes into the window's lists.
struct StatusView {
    std::array<std::uint8_t, kListCount> listBits{};  // indexed by list - kFirstList
    QString adc1;
    QString load1;
    QString mode;
    QString indicator;
    std::optional<QString> errorCode;  // set only while the device reports an error
    QString pollCount;
};
StatusView describe(const StatusRecord& status, std::int32_t pollCount, const QLocale& locale);

// The local time of day at an instant, as QDateTime::fromMSecsSinceEpoch(ms).time() gives it;
// the zone's offset is looked up once per minute of the clock, not for every poll.
QTime localTimeOfDay(qint64 msSinceEpoch);

// Time, then a tab and each value: "hh:mm:ss.zzz\t16000\t25,75".
QString logLine(const QTime& time, const QStringList& values);

// A run's length as "hh:mm:ss" (hours go past 24).
QString elapsedText(qint64 ms);

enum class ChartFeed { None, Coloured, Black };
// A failed exchange repeats the last record in black; a bad CRC adds nothing.
ChartFeed chartFeed(bool exchangeFailed, bool crcGood);

}  // namespace vel::monitoring
