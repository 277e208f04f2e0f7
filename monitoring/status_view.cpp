/*
 * Turns a decoded status record into the texts and bit sets the monitoring window shows, and
 * supplies the small formatters that the window, its text log and its chart share. describe takes
 * each check list's byte through statusByteOfList and formats the measured values with
 * formatHundredths. logLine joins a time of day from localTimeOfDay with tab-separated values, and
 * chartFeed decides how a record reaches the chart. All functions here are stateless except
 * localTimeOfDay, whose per-thread cache holds one zone offset for the current minute.
 */
#include "monitoring/status_view.h"

#include <QDateTime>
#include <cstdlib>
#include <limits>

namespace vel::monitoring {

int statusByteOfList(int list) {
    static constexpr std::array<int, kListCount> kBytes{3, 0, 1, 2, 4};
    // Lists 4..8 map to status bytes 3, 0, 1, 2 and 4, so list 5 gives index 1 and byte 0; a list
    // outside 4..8 makes at() throw std::out_of_range.
    return kBytes.at(static_cast<std::size_t>(list - kFirstList));
}

QStringList defaultItems(int list) {
    auto numbered = [](const QString& stem) {
        QStringList items;
        for (int i = 1; i <= kItemsPerList; ++i) items << stem + QString::number(i);
        return items;
    };
    switch (list) {
        case 4:
            return {"Блокировка", "Анемометр",      "Останов", "Рабочий цикл",
                    "Разгруз",    "Медл. скорость", "Сигнал",  "-"};
        case 5:
            return numbered("Вход ");
        case 6:
            return numbered("Выход ");
        case 7:
            return numbered("Сингал ");
        case 8:
            return {"Нет нормировок", "Нет режима",         "Ошибка связи",
                    "Ошибка БВС ",    "Выход за диапазон",  "Переключение в цикле",
                    "Перекос",        "Ошибка нормировщика"};
        default:
            return {};
    }
}

QString captionFileName(int list) {
    return QStringLiteral("Box") + QString::number(list);
}

QString crcCaption(const link::CrcCheck& check) {
    if (check.ok()) return QStringLiteral("Прямая связь");
    return QStringLiteral("Ошибка CRC ") + QString::fromStdString(link::hex2(check.computed)) +
           QStringLiteral(" и ") + QString::fromStdString(link::hex2(check.received));
}

QString formatHundredths(int hundredths, const QLocale& locale) {
    // The sign is written once and the division works on the magnitude: C++ gives -5 / 100 == 0
    // and -5 % 100 == -5, which would lose the minus of any value from -99 to -1.
    const int magnitude = std::abs(hundredths);
    QString text = hundredths < 0 ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / 100);
    int fraction = magnitude % 100;
    if (fraction != 0) {
        QString digits = QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
        // A nonzero fraction can trail at most one zero, so 1250 gives "50", then "5", then "12,5"
        // in a comma locale, while 1205 keeps "05" and gives "12,05".
        if (digits.endsWith(QLatin1Char('0'))) digits.chop(1);
        text += locale.decimalPoint() + digits;
    }
    return text;
}

StatusView describe(const StatusRecord& status, std::int32_t pollCount, const QLocale& locale) {
    StatusView view;
    // listBits[0] holds list 4 and therefore status byte 3; the window reads the array by list -
    // kFirstList.
    for (int list = kFirstList; list < kFirstList + kListCount; ++list) {
        view.listBits[static_cast<std::size_t>(list - kFirstList)] =
            status.bytes[static_cast<std::size_t>(statusByteOfList(list))];
    }
    view.adc1 = QString::number(status.adcCode(0));
    view.load1 = formatHundredths(status.load1(), locale);
    // The mode is shown counting from one, so mode() 0 shows "1".
    view.mode = QString::number(status.mode() + 1);
    view.indicator = formatHundredths(status.indicator(), locale);
    // errorCode stays an empty optional when errors() is zero, so the window can tell "no error"
    // apart from an error code.
    if (status.errors() != 0)
        view.errorCode = QStringLiteral("E-") + QString::number(status.errorCode());
    view.pollCount = QString::number(pollCount);
    return view;
}

QString elapsedText(qint64 ms) {
    // Hours are not wrapped at 24: 3 725 000 ms gives "01:02:05", and 90 000 s gives "25:00:00";
    // an hour count of three digits widens the field.
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QTime localTimeOfDay(qint64 msSinceEpoch) {
    // Zones change their offset on whole minutes; one lookup serves a minute of polls.
    struct Offset {
        // The smallest qint64 never matches a real minute, so the first call on each thread always
        // looks the offset up.
        qint64 minute = std::numeric_limits<qint64>::min();
        qint64 ms = 0;
    };
    // thread_local gives each thread its own cache, so no lock is needed.
    thread_local Offset offset;
    // This is floor division, so every instant of one clock minute shares a key: -1 ms and -60 000
    // ms both give minute -1, where plain truncation would put -1 ms into minute 0.
    const qint64 minute = msSinceEpoch >= 0 ? msSinceEpoch / 60000 : (msSinceEpoch + 1) / 60000 - 1;
    if (minute != offset.minute) {
        offset.minute = minute;
        offset.ms = qint64(QDateTime::fromMSecsSinceEpoch(msSinceEpoch).offsetFromUtc()) * 1000;
    }
    constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
    const qint64 local = msSinceEpoch + offset.ms;
    // The double modulo keeps the result within one day even for a negative local time: local =
    // -1000 gives -1000 + 86 400 000, which is 23:59:59.
    return QTime::fromMSecsSinceStartOfDay(int((local % kDayMs + kDayMs) % kDayMs));
}

QString logLine(const QTime& time, const QStringList& values) {
    // 12 is the length of "hh:mm:ss.zzz", and each value adds its tab; reserving up front keeps
    // the appends from reallocating.
    qsizetype size = 12;
    for (const QString& value : values) size += 1 + value.size();
    QString line;
    line.reserve(size);
    // With an invalid time the line starts directly with the first tab.
    if (time.isValid()) {
        // "hh:mm:ss.zzz" by hand: QTime::toString parses its format again for every line.
        const auto digits = [&line](int value, int count) {
            char text[3];
            // Digits are filled from the right, so hour 7 with count 2 gives "07"; a value wider
            // than count keeps only its low digits.
            for (int i = count - 1; i >= 0; --i, value /= 10) text[i] = char('0' + value % 10);
            line.append(QLatin1StringView(text, count));
        };
        digits(time.hour(), 2);
        line += QLatin1Char(':');
        digits(time.minute(), 2);
        line += QLatin1Char(':');
        digits(time.second(), 2);
        line += QLatin1Char('.');
        digits(time.msec(), 3);
    }
    for (const QString& value : values) {
        line += QLatin1Char('\t');
        line += value;
    }
    return line;
}

ChartFeed chartFeed(bool exchangeFailed, bool crcGood) {
    // A failed exchange outranks the CRC result.
    if (exchangeFailed) return ChartFeed::Black;
    return crcGood ? ChartFeed::Coloured : ChartFeed::None;
}

}  // namespace vel::monitoring
