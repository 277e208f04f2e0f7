#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>

#include "device/status_record.h"

namespace vel::board {

enum class LoadClass : std::uint8_t { Green = 1, Yellow = 2, Red = 4 };
enum class IndicatorColour { Lime, Yellow, Red };

// Whole percent (hundredths truncated toward zero): below 90 green, 90..109 yellow, else red.
LoadClass classify(std::int16_t loadHundredths);
// Hundredths as "0.0" with the locale's separator, halves rounded away from zero.
QString formatIndicator(std::uint16_t hundredths, const QLocale& locale);
// Font size for an indicator of this size; small indicators get a readable minimum.
int indicatorFontSize(int height, int width);

struct BoardTick {
    QString text;
    IndicatorColour colour = IndicatorColour::Red;
    bool playAlarm = false;
};

// The board's decision per poll: text, colour, and whether the alarm sounds. The countdown
// lives for the whole run and is not reset when the board reopens.
class BoardLogic {
  public:
    static constexpr int kMinFontSize = 8;

    BoardTick tick(const monitoring::StatusRecord& status, const QLocale& locale);

    bool soundOn() const { return m_soundOn; }
    void setSoundOn(bool on) { m_soundOn = on; }
    int countdown() const { return m_countdown; }

  private:
    int m_countdown = 0;
    bool m_soundOn = true;
};

}  // namespace vel::board
