/*
 * Turns one status record into the board's text, colour and alarm decision, with helpers for load
 * classes, the indicator's number and its font size. tick keeps a countdown across calls that
 * spaces out the alarms.
 */
#include "board/board_logic.h"

#include <algorithm>

namespace vel::board {

LoadClass classify(std::int16_t loadHundredths) {
    // Examples: 8999 gives 89, green; 9000 gives 90, yellow; -150 gives -1, green.
    const int q = loadHundredths / 100;  // truncates toward zero
    if (q < 90) return LoadClass::Green;
    if (q < 110) return LoadClass::Yellow;
    return LoadClass::Red;
}

QString formatIndicator(std::uint16_t hundredths, const QLocale& locale) {
    // Rounds to tenths. Examples: 1234 gives 123 tenths and "12.3"; 1245 gives 125 tenths and
    // "12.5".
    const unsigned tenths = (hundredths + 5u) / 10u;
    return QString::number(tenths / 10u) + locale.decimalPoint() + QString::number(tenths % 10u);
}

int indicatorFontSize(int height, int width) {
    int size = height - 100;
    // Example: height 500 and width 800 give 400, which is capped to 800 / 4 = 200.
    if (4 * size > width) size = width / 4;
    return std::max(size, BoardLogic::kMinFontSize);
}

BoardTick BoardLogic::tick(const monitoring::StatusRecord& status, const QLocale& locale) {
    BoardTick out;
    out.text = formatIndicator(status.indicator(), locale);
    if (status.errors() != 0) out.text = QStringLiteral("E-") + QString::number(status.errorCode());

    const auto classes =
        static_cast<int>(classify(status.load1())) | static_cast<int>(classify(status.load2()));
    // The alarm follows the countdown before this tick changes it. Under red: 0 sounds, the count
    // goes 2 to 1, then 0, so the alarm sounds every second tick. Yellow sounds every tenth tick,
    // and green leaves the count negative.
    out.playAlarm = m_countdown == 0 && m_soundOn;

    // Colour follows the worse class; the countdown is set by the first class, in the order
    // green, yellow, red, that finds it run out.
    if (classes & static_cast<int>(LoadClass::Green)) {
        out.colour = IndicatorColour::Lime;
        if (m_countdown <= 0) m_countdown = -1;
    }
    if (classes & static_cast<int>(LoadClass::Yellow)) {
        out.colour = IndicatorColour::Yellow;
        if (m_countdown <= 0) m_countdown = 10;
    }
    if (classes & static_cast<int>(LoadClass::Red)) {
        out.colour = IndicatorColour::Red;
        if (m_countdown <= 0) m_countdown = 2;
    }
    --m_countdown;
    return out;
}

}  // namespace vel::board
