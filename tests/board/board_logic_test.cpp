/*
 * Unit tests of the board's decision logic. They cover the indicator's text, load classes, font
 * sizing and the per-tick state machine that chooses colour, text and whether the alarm sounds,
 * plus the alarm player's rule for dropping a request. record() lays each value into a
 * StatusRecord at a fixed byte offset, so a test names only the values it needs. Tick tests drive
 * a fresh BoardLogic tick by tick and read playAlarm and countdown().
 */
#include "board/board_logic.h"

#include <gtest/gtest.h>

#include "board/alarm_player.h"

namespace vel::board {
namespace {

// Layout used here, every pair little-endian: error bits at 4, indicator at 14–15, error code at
// 16, load 1 at 17–18, load 2 at 19–20; other bytes keep their defaults.
monitoring::StatusRecord record(std::uint16_t indicator, std::int16_t load1, std::int16_t load2,
                                std::uint8_t errors = 0, std::uint8_t code = 0) {
    monitoring::StatusRecord s;
    s.bytes[14] = static_cast<std::uint8_t>(indicator & 0xFF);
    s.bytes[15] = static_cast<std::uint8_t>(indicator >> 8);
    s.bytes[4] = errors;
    s.bytes[16] = code;
    // Signed loads go through uint16 so their two's-complement bits are stored: −200 becomes
    // 0xFF38, giving bytes 0x38 then 0xFF.
    const auto l1 = static_cast<std::uint16_t>(load1), l2 = static_cast<std::uint16_t>(load2);
    s.bytes[17] = static_cast<std::uint8_t>(l1 & 0xFF);
    s.bytes[18] = static_cast<std::uint8_t>(l1 >> 8);
    s.bytes[19] = static_cast<std::uint8_t>(l2 & 0xFF);
    s.bytes[20] = static_cast<std::uint8_t>(l2 >> 8);
    return s;
}

// Russian formatting uses a decimal comma, so every tick test expects texts such as "28,2".
const QLocale kRussian(QLocale::Russian, QLocale::Russia);

TEST(BoardFormat, OneDecimalWithTheLocalesSeparatorHalvesAwayFromZero) {
    struct Case {
        std::uint16_t hundredths;
        const char* ru;
        const char* c;
    };
    // Values are hundredths, shown to one decimal with halves rounded up in size: 2815 (28.15) →
    // 28.2, 2825 → 28.3, 5 → 0.1, 4 → 0.0, 65535 → 655.4.
    const Case cases[] = {{2817, "28,2", "28.2"},    {0, "0,0", "0.0"},
                          {65534, "655,3", "655.3"}, {2815, "28,2", "28.2"},
                          {2825, "28,3", "28.3"},    {5, "0,1", "0.1"},
                          {4, "0,0", "0.0"},         {65535, "655,4", "655.4"}};
    for (const Case& c : cases) {
        const auto v = static_cast<std::uint16_t>(c.hundredths);
        EXPECT_EQ(formatIndicator(v, kRussian), QString::fromUtf8(c.ru)) << v;
        EXPECT_EQ(formatIndicator(v, QLocale::c()), QString::fromUtf8(c.c)) << v;
    }
}

TEST(BoardClasses, WholePercentTruncatedTowardZero) {
    struct Case {
        std::int16_t load;
        LoadClass cls;
    };
    // Loads are hundredths of a percent cut to whole percent: 8999 is 89 % (green), 9000 is 90 %
    // (yellow), 10999 is 109 % (yellow), 11000 is 110 % (red); −500 is −5 %, still green.
    const Case cases[] = {{-500, LoadClass::Green},   {-32768, LoadClass::Green},
                          {8999, LoadClass::Green},   {9000, LoadClass::Yellow},
                          {10999, LoadClass::Yellow}, {11000, LoadClass::Red},
                          {32767, LoadClass::Red}};
    for (const Case& c : cases) EXPECT_EQ(classify(c.load), c.cls) << c.load;
}

TEST(BoardFont, HeightLessHundredCappedByWidthWithAMinimum) {
    // Height less 100 gives the size unless the width caps it: 300×1000 → 200 uncapped; 150×120 →
    // 50, capped by the narrow width to 30; heights of 100 or less, or a width of 12, fall to the
    // minimum.
    EXPECT_EQ(indicatorFontSize(150, 120), 30);
    EXPECT_EQ(indicatorFontSize(300, 1000), 200);
    EXPECT_EQ(indicatorFontSize(100, 1000), BoardLogic::kMinFontSize);
    EXPECT_EQ(indicatorFontSize(40, 1000), BoardLogic::kMinFontSize);
    EXPECT_EQ(indicatorFontSize(400, 12), BoardLogic::kMinFontSize);
}

// Plays over a run of ticks with the same loads; returns the tick numbers that sounded.
std::vector<int> soundedTicks(BoardLogic& logic, const monitoring::StatusRecord& s, int ticks) {
    // Tick numbers count from 0 within this call, not from the logic's first tick.
    std::vector<int> sounded;
    for (int i = 0; i < ticks; ++i) {
        if (logic.tick(s, kRussian).playAlarm) sounded.push_back(i);
    }
    return sounded;
}

TEST(BoardTicks, FirstTickSoundsThenSteadyGreenIsSilent) {
    BoardLogic logic;
    // Load 1 of 1000 (10 %) and load 2 of −200 are both green.
    const auto s = record(2817, 1000, -200);
    const BoardTick first = logic.tick(s, kRussian);
    EXPECT_TRUE(first.playAlarm);
    EXPECT_EQ(first.text, "28,2");
    EXPECT_EQ(first.colour, IndicatorColour::Lime);
    // After the first tick, a steady green state never sounds.
    EXPECT_TRUE(soundedTicks(logic, s, 30).empty());
}

TEST(BoardTicks, YellowEveryTenRedEveryTwo) {
    BoardLogic yellow;
    // Yellow sounds on every tenth tick of its run and red on every second, each starting at tick
    // 0.
    EXPECT_EQ(soundedTicks(yellow, record(0, 9500, 0), 25), (std::vector<int>{0, 10, 20}));
    BoardLogic red;
    EXPECT_EQ(soundedTicks(red, record(0, 12000, 0), 7), (std::vector<int>{0, 2, 4, 6}));
}

TEST(BoardTicks, GreenAndYellowGiveYellowAndTenThenNine) {
    BoardLogic logic;
    // The worse of the two loads picks the colour.
    const BoardTick t = logic.tick(record(0, 8999, 9000), kRussian);
    EXPECT_EQ(t.colour, IndicatorColour::Yellow);
    EXPECT_EQ(logic.countdown(), 9);  // set to 10, then the tick's decrement
}

TEST(BoardTicks, YellowPlusRedIsRedButCountsLikeYellow) {
    BoardLogic logic;
    // 10000 is yellow and 11000 red: the colour is red, yet the countdown after one tick is 9, the
    // yellow period less one.
    const BoardTick t = logic.tick(record(0, 10000, 11000), kRussian);
    EXPECT_EQ(t.colour, IndicatorColour::Red);
    EXPECT_EQ(logic.countdown(), 9);
}

TEST(BoardTicks, RedBackToGreenSoundsOnceMore) {
    BoardLogic logic;
    // Two red ticks: sound at 0, silence at 1, leaving the countdown mid-period.
    soundedTicks(logic, record(0, 12000, 0), 2);  // ticks 0 (sound) and 1
    // Falling back to green sounds once at once, then stays silent.
    EXPECT_EQ(soundedTicks(logic, record(0, 100, 0), 10), (std::vector<int>{0}));
}

TEST(BoardTicks, ErrorShowsCodeAndColourStillFollowsLoads) {
    BoardLogic logic;
    // Error bit 0x04 with code 13 replaces the value with "E-13", while load 1 of 12000 still
    // makes the colour red.
    const BoardTick t = logic.tick(record(2817, 12000, 0, 0x04, 13), kRussian);
    EXPECT_EQ(t.text, "E-13");
    EXPECT_EQ(t.colour, IndicatorColour::Red);
}

TEST(BoardTicks, SoundOffIsSilentButTheCountdownRuns) {
    BoardLogic logic;
    logic.setSoundOn(false);
    // Five red ticks with sound off: ticks 0, 2 and 4 would have sounded, so the countdown
    // restarted at tick 4.
    EXPECT_TRUE(soundedTicks(logic, record(0, 12000, 0), 5).empty());
    logic.setSoundOn(true);
    // The new run's tick 0 is overall tick 5 and its tick 1 is overall tick 6, the next red beat,
    // so only index 1 sounds.
    EXPECT_EQ(soundedTicks(logic, record(0, 12000, 0), 3), (std::vector<int>{1}));
}

// A request is dropped only while the player reports playing and the sound it started has run less
// than kSoundMs plus kGraceMs; past that, or with no start recorded, the alarm is requested again.
TEST(AlarmPlayerJudgement, StuckPlayingStateNeverSilencesTheAlarm) {
    using P = SoundEffectAlarmPlayer;
    EXPECT_TRUE(P::dropRequest(true, 0));
    EXPECT_TRUE(P::dropRequest(true, P::kSoundMs));
    EXPECT_FALSE(P::dropRequest(true, P::kSoundMs + P::kGraceMs));  // claims to play too long
    EXPECT_FALSE(P::dropRequest(true, 60'000));
    EXPECT_FALSE(P::dropRequest(false, 10));
    EXPECT_FALSE(P::dropRequest(true, -1));  // never started by us
}

}  // namespace
}  // namespace vel::board
