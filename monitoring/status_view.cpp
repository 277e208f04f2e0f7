#include "monitoring/status_view.h"

#include <cstdio>
#include <cstdlib>

namespace vel::monitoring {

int statusByteOfList(int list) {
    static constexpr std::array<int, kListCount> kBytes{3, 0, 1, 2, 4};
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
    const int magnitude = std::abs(hundredths);
    QString text = hundredths < 0 ? QStringLiteral("-") : QString();
    text += QString::number(magnitude / 100);
    int fraction = magnitude % 100;
    if (fraction != 0) {
        QString digits = QStringLiteral("%1").arg(fraction, 2, 10, QLatin1Char('0'));
        if (digits.endsWith(QLatin1Char('0'))) digits.chop(1);
        text += locale.decimalPoint() + digits;
    }
    return text;
}

StatusView describe(const StatusRecord& status, std::int32_t pollCount, const QLocale& locale) {
    StatusView view;
    for (int list = kFirstList; list < kFirstList + kListCount; ++list) {
        view.listBits[static_cast<std::size_t>(list - kFirstList)] =
            status.bytes[static_cast<std::size_t>(statusByteOfList(list))];
    }
    view.adc1 = QString::number(status.adcCode(0));
    view.load1 = formatHundredths(status.load1(), locale);
    view.mode = QString::number(status.mode() + 1);
    view.indicator = formatHundredths(status.indicator(), locale);
    if (status.errors() != 0)
        view.errorCode = QStringLiteral("E-") + QString::number(status.errorCode());
    view.pollCount = QString::number(pollCount);
    return view;
}

QString elapsedText(qint64 ms) {
    const qint64 seconds = ms / 1000;
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString logLine(const QTime& time, const QStringList& values) {
    // "hh:mm:ss.zzz" by hand: QTime::toString parses its format again for every line.
    QString line;
    if (time.isValid()) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", time.hour(), time.minute(),
                      time.second(), time.msec());
        line = QString::fromLatin1(text);
    }
    for (const QString& value : values) {
        line += QLatin1Char('\t');
        line += value;
    }
    return line;
}

ChartFeed chartFeed(bool exchangeFailed, bool crcGood) {
    if (exchangeFailed) return ChartFeed::Black;
    return crcGood ? ChartFeed::Coloured : ChartFeed::None;
}

}  // namespace vel::monitoring
