/*
 * Turns a monitoring status record into labelled display rows and into JSON. statusFields builds
 * label and value pairs in a fixed order: mode, indicator and load 1 come from
 * monitoring::describe, and the rest are formatted here. statusJson gives the raw numbers instead.
 * Both walk kLists, reading one status byte per flag list and naming or numbering its set bits.
 */
#include "cli/status_text.h"

#include <QJsonArray>

#include "link/frames.h"
#include "monitoring/status_view.h"

namespace vel::cli {
namespace {

using monitoring::StatusRecord;

// One flag list: the list number given to the monitoring helpers, the Russian title for text
// output and the JSON key.
struct FlagList {
    int list;
    const char* title;
    const char* key;
};
constexpr FlagList kLists[] = {
    {4, "Состояние", "state"},         {5, "Входы", "inputs"},  {6, "Выходы", "outputs"},
    {7, "Звуковые сигналы", "sounds"}, {8, "Ошибки", "errors"},
};

// Finds the byte that holds a list's flags through statusByteOfList.
std::uint8_t bitsOf(const StatusRecord& s, int list) {
    return s.bytes[static_cast<std::size_t>(monitoring::statusByteOfList(list))];
}

}  // namespace

std::vector<std::pair<QString, QString>> statusFields(const StatusRecord& status,
                                                      const QLocale& locale) {
    const monitoring::StatusView view = monitoring::describe(status, 1, locale);
    std::vector<std::pair<QString, QString>> out{
        {"Режим", view.mode},
        {"Индикатор", view.indicator},
        {"Нагрузка 1, %", view.load1},
        {"Нагрузка 2, %", monitoring::formatHundredths(status.load2(), locale)},
    };
    // Raw codes of the four ADC channels.
    for (int s = 0; s < 4; ++s) {
        out.emplace_back(QString("АЦП %1").arg(s + 1), QString::number(status.adcCode(s)));
    }
    out.emplace_back("Код ошибки", view.errorCode.value_or("нет"));
    for (const FlagList& f : kLists) {
        const QStringList items = monitoring::defaultItems(f.list);
        QStringList on;
        // Each set bit adds that item's name; for example, byte 0x05 gives items[0] and items[2].
        for (int bit = 0; bit < monitoring::kItemsPerList; ++bit) {
            if ((bitsOf(status, f.list) >> bit) & 1) on << items[bit];
        }
        // A list with no set bits shows an em dash.
        out.emplace_back(QString::fromUtf8(f.title), on.isEmpty() ? "—" : on.join(", "));
    }
    const link::CrcCheck crc = status.crc();
    out.emplace_back("CRC", QString("%1: принято %2, вычислено %3")
                                .arg(crc.ok() ? "верна" : "неверна",
                                     QString::fromStdString(link::hex2(crc.received)),
                                     QString::fromStdString(link::hex2(crc.computed))));
    return out;
}

QJsonObject statusJson(const StatusRecord& status) {
    QJsonArray adc;
    for (int s = 0; s < 4; ++s) adc.append(status.adcCode(s));
    // The mode is counted from 1. The indicator and loads are hundredths turned into numbers, so
    // 1234 becomes 12.34. errorCode is null when errors() is zero.
    QJsonObject o{
        {"mode", status.mode() + 1},
        {"indicator", status.indicator() / 100.0},
        {"load1Percent", status.load1() / 100.0},
        {"load2Percent", status.load2() / 100.0},
        {"adc", adc},
        {"errorCode", status.errors() != 0 ? QJsonValue(status.errorCode()) : QJsonValue()},
        {"crcOk", status.crc().ok()},
    };
    for (const FlagList& f : kLists) {
        const QStringList items = monitoring::defaultItems(f.list);
        QJsonArray on;
        for (int bit = 0; bit < monitoring::kItemsPerList; ++bit) {
            if ((bitsOf(status, f.list) >> bit) & 1) on.append(bit);
        }
        // Gives the byte and the indices of its set bits; for example, byte 5 gives bits [0, 2].
        o.insert(f.key, QJsonObject{{"byte", bitsOf(status, f.list)}, {"bits", on}});
    }
    // Every byte of the record as two hex digits, joined together.
    QString hex;
    for (std::uint8_t b : status.bytes) hex += QString::fromStdString(link::hex2(b));
    o.insert("raw", hex);
    return o;
}

}  // namespace vel::cli
