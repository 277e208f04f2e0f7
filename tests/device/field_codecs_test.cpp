/*
 * Tests the byte codecs that turn editor values into device fields and back. Text is written to
 * fixed-size fields in the windows-1251 code page: it is trimmed, cut to the field and
 * zero-filled. It is read back up to the first zero. The tests also cover decimal parsing, dates
 * held as signed day counts, and little-endian integers and floats at any offset in a buffer.
 */
#include "device/field_codecs.h"

#include <gtest/gtest.h>

#include <QStringDecoder>
#include <array>
#include <vector>

#include "tests/support/fakes.h"

namespace vel::config {
namespace {

using test::hexBytes;

template <std::size_t N>
std::string encoded(const QString& text) {
    // The field is pre-filled with 0xEE, so any 00 in the result was written by encodeText, not
    // left over from value-initialisation.
    std::array<std::uint8_t, N> field{};
    field.fill(0xEE);
    encodeText(text, field);
    return hexBytes(field);
}

TEST(TextCodec, EncodesTrimmedWindows1251AndZeroFillsTheRest) {
    struct Case {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"AB", "41 42 00 00"},
        {"  AB\t\r\n", "41 42 00 00"},
        {"A B", "41 20 42 00"},
        {"ВЕЛ", "C2 C5 CB 00"},
        {"Ёё№", "A8 B8 B9 00"},
        {"", "00 00 00 00"},
        {"ABCD", "41 42 43 44"},    // fills the field: no terminating zero
        {"ABCDEF", "41 42 43 44"},  // cut to the field
        // Characters the code page lacks become one '?' each, so nothing shifts.
        {"A日B", "41 3F 42 00"},
        {"😀Z", "3F 5A 00 00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encoded<4>(QString::fromUtf8(c.text)), c.bytes) << c.text;
    }
}

TEST(TextCodec, DecodesUpToTheFirstZeroOrTheWholeField) {
    const std::vector<std::uint8_t> full{0x37, 0x30, 0x38, 0x31, 0x35, 0x41, 0x42, 0x43,
                                         0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B};
    // Sixteen bytes with no zero decode to the whole field.
    EXPECT_EQ(decodeText(full), "70815ABCDEFGHIJK");
    const std::vector<std::uint8_t> shortText{0xC2, 0xC5, 0xCB, 0x00, 0x41, 0x42};
    EXPECT_EQ(decodeText(shortText), "ВЕЛ");
    EXPECT_EQ(decodeText(std::vector<std::uint8_t>(8, 0)), "");
}

TEST(TextCodec, EveryPrintableByteSurvivesShowAndCollect) {
    QStringDecoder decoder("windows-1251");
    // The loop starts at 0x21 because a space and the bytes below it are blanks, and encoding
    // trims them away, as the first test shows.
    for (int b = 0x21; b <= 0xFF; ++b) {
        const std::uint8_t byte = static_cast<std::uint8_t>(b);
        const QString shown = decodeText(std::span(&byte, 1));
        std::array<std::uint8_t, 1> field{};
        encodeText(shown, field);
        if (b == 0x98) {
            // The one byte the code page leaves undefined: it must still stay one byte.
            EXPECT_TRUE(field[0] == 0x98 || field[0] == '?') << hexBytes(field);
        } else {
            EXPECT_EQ(field[0], byte) << "byte " << b << " shown as " << shown.toStdString();
        }
    }
}

TEST(Trim, RemovesSpacesAndControlCharactersAtBothEndsOnly) {
    EXPECT_EQ(trimBlanks(" \t\x01 a b \x1f\n"), "a b");
    EXPECT_EQ(trimBlanks("   "), "");
    EXPECT_EQ(trimBlanks("x"), "x");
}

TEST(Decimal, ReadsOptionalSignAndDigitsOnly) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    } cases[] = {
        {"2022", 2022},
        {"-1", -1},
        {"+7", 7},
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"20a2", std::nullopt},
        {" 2022", std::nullopt},  // callers trim where the rules say so
        {"0x10", std::nullopt},
        {"１２", std::nullopt},  // full-width digits are not decimal digits here
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseDecimal(QString::fromUtf8(c.text)), c.value) << c.text;
    }
}

TEST(DateCodec, CountsDaysAfterThe30thOfDecember1899) {
    struct Case {
        QDate date;
        std::int32_t days;
    } cases[] = {
        {QDate(2022, 1, 1), 44562}, {QDate(1899, 12, 31), 1},       {QDate(1899, 12, 29), -1},
        {QDate(1900, 3, 1), 61},    {QDate(9999, 12, 31), 2958465}, {QDate(1, 1, 1), -693593},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(daysFromDate(c.date), c.days) << c.date.toString().toStdString();
        EXPECT_EQ(dateFromDays(c.days), c.date) << c.days;
    }
    std::array<std::uint8_t, 4> bytes{};
    // 44562 is 0xAE12, stored little-endian as 12 AE 00 00.
    putI32(bytes, 0, daysFromDate(QDate(2022, 1, 1)));
    EXPECT_EQ(hexBytes(bytes), "12 AE 00 00");
}

TEST(DateCodec, DayZeroAndImpossibleDatesShowEmptyAndEmptyCollectsZero) {
    // 2958466 is the day after 9999-12-31 and -693594 the day before 0001-01-01, so both fall
    // outside the dates QDate can hold.
    for (std::int32_t days : {0, 2958466, -693594, INT32_MAX, INT32_MIN}) {
        EXPECT_FALSE(dateFromDays(days).isValid()) << days;
    }
    EXPECT_EQ(daysFromDate(QDate()), 0);
}

TEST(Numbers, LittleEndianRoundTrips) {
    std::array<std::uint8_t, 6> bytes{};
    putU16(bytes, 1, 0xBEEF);
    EXPECT_EQ(hexBytes(bytes), "00 EF BE 00 00 00");
    EXPECT_EQ(getU16(bytes, 1), 0xBEEF);
    // The write starts at offset 2, so it overwrites the BE byte left by the putU16 above; -2 is
    // 0xFFFFFFFE, stored as FE FF FF FF.
    putI32(bytes, 2, -2);
    EXPECT_EQ(hexBytes(bytes), "00 EF FE FF FF FF");
    EXPECT_EQ(getI32(bytes, 2), -2);
    // 12.5f has the IEEE-754 bits 0x41480000, stored as 00 00 48 41 over the first four bytes.
    putFloat(bytes, 0, 12.5f);
    EXPECT_EQ(hexBytes(std::span(bytes).first(4)), "00 00 48 41");
    EXPECT_EQ(getFloat(bytes, 0), 12.5f);
}

}  // namespace
}  // namespace vel::config
