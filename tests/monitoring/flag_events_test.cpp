/*
 * Tests flagChanges, which compares the flag bytes of two status records bit by bit and emits one
 * event per changed bit, carrying its list, bit, caption and new state. Captions are taken per
 * list from an array indexed by list minus kFirstList. Events come grouped by list in a fixed
 * window order, bits ascending within a list, and describeEvents joins them into one line.
 */
#include "monitoring/flag_events.h"

#include <gtest/gtest.h>

namespace vel::monitoring {
namespace {

// Builds the default captions for every list, at index list - kFirstList.
std::array<QStringList, kListCount> defaults() {
    std::array<QStringList, kListCount> captions;
    for (int list = kFirstList; list < kFirstList + kListCount; ++list)
        captions[std::size_t(list - kFirstList)] = defaultItems(list);
    return captions;
}

// The expected order shows list 6 first, then 5, 8 and 4, and bit 0 before bit 1 within list 5. A
// change in byte 6 yields nothing, since that byte is not a list's flag byte.
TEST(FlagEvents, EveryChangedBitInTheWindowsOrder) {
    StatusRecord before, after;
    before.bytes[0] = 0x01;  // input 1 on
    after.bytes[0] = 0x02;   // input 1 off, input 2 on
    after.bytes[1] = 0x80;   // output 8 on
    after.bytes[4] = 0x04;   // "Ошибка связи"
    after.bytes[3] = 0x01;   // "Блокировка"
    after.bytes[6] = 0x55;   // an ADC code: not a flag
    const std::vector<FlagEvent> events = flagChanges(before, after, defaults());
    struct Expected {
        int list, bit;
        const char* caption;
        bool on;
    } expected[] = {{6, 7, "Выход 8", true},
                    {5, 0, "Вход 1", false},
                    {5, 1, "Вход 2", true},
                    {8, 2, "Ошибка связи", true},
                    {4, 0, "Блокировка", true}};
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].list, expected[i].list);
        EXPECT_EQ(events[i].bit, expected[i].bit);
        EXPECT_EQ(events[i].caption, QString::fromUtf8(expected[i].caption));
        EXPECT_EQ(events[i].on, expected[i].on);
    }
    // The fourth event, from list 8, counts as an error.
    EXPECT_TRUE(events[3].isError());
    EXPECT_EQ(describeEvents(events),
              "Выход 8: вкл, Вход 1: выкл, Вход 2: вкл, Ошибка связи: вкл, Блокировка: вкл");
    // Identical records produce no events.
    EXPECT_TRUE(flagChanges(after, after, defaults()).empty());
    // Captions as the user renamed them; the error caption's trailing blank is not kept.
    auto renamed = defaults();
    // Renaming bit 1 of list 5 changes only the caption of the event for that bit.
    renamed[std::size_t(5 - kFirstList)][1] = "Концевик";
    EXPECT_EQ(flagChanges(before, after, renamed)[2].caption, "Концевик");
    // A single set bit gives a description of one item with no separator.
    StatusRecord bvs;
    bvs.bytes[4] = 0x08;
    EXPECT_EQ(describeEvents(flagChanges(StatusRecord{}, bvs, defaults())), "Ошибка БВС: вкл");
}

}  // namespace
}  // namespace vel::monitoring
