/*
 * Checks fromWindows1251 and toWindows1251 against Qt's converter for the same code page. Decoding
 * is compared over all 256 byte values, together and one at a time. Encoding is compared over
 * every 16-bit code unit and over mixed strings, with referenceEncode giving the expected bytes.
 */
#include "common/code_page.h"

#include <gtest/gtest.h>

#include <QStringDecoder>
#include <QStringEncoder>

namespace vel {
namespace {

constexpr char kCodePage[] = "windows-1251";

// The system's converter, as the tool used it before its own table: one '?' for each character
// the code page lacks (a surrogate pair being one character).
QByteArray referenceEncode(QStringView text) {
    QByteArray out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high surrogate followed by a low one is one character and yields one '?'. A lone
        // surrogate is taken by itself.
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const qsizetype len = pair ? 2 : 1;
        // A fresh stateless encoder per character keeps an error on one character from affecting
        // the next. An error, or any output other than one byte, counts as '?'.
        QStringEncoder one(kCodePage, QStringConverter::Flag::Stateless);
        const QByteArray b = one.encode(text.mid(i, len));
        out += (one.hasError() || b.size() != 1) ? QByteArray("?") : b;
        // Steps over the low half of a pair, so the loop's ++i lands on the next character.
        i += len - 1;
    }
    return out;
}

TEST(CodePage, EveryByteDecodesAsTheSystemConverterDecodesIt) {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all += char(b);
    QStringDecoder reference(kCodePage);
    const QString expected = reference.decode(all);
    ASSERT_FALSE(reference.hasError());
    // One character per byte: the reference maps every byte value without error.
    ASSERT_EQ(expected.size(), 256);
    EXPECT_EQ(fromWindows1251(all), expected);
    // Each byte is also decoded alone, so no byte's result may depend on its neighbours.
    for (int b = 0; b < 256; ++b) {
        const char c = char(b);
        EXPECT_EQ(fromWindows1251(QByteArrayView(&c, 1)), expected.mid(b, 1)) << b;
    }
}

TEST(CodePage, EveryCharacterEncodesAsTheSystemConverterEncodesIt) {
    int mapped = 0;
    for (int u = 0; u < 0x10000; ++u) {
        const QChar c{char16_t(u)};
        const QStringView one(&c, 1);
        const QByteArray expected = referenceEncode(one);
        ASSERT_EQ(toWindows1251(one), expected) << "U+" << std::hex << u;
        // Counts code units that encode to a real byte. '?' counts as well, because its byte is
        // genuine. The total must equal the 256 byte values.
        mapped += expected != "?" || u == '?';
    }
    EXPECT_EQ(mapped, 256);
}

TEST(CodePage, CharactersItLacksAreOneQuestionMarkEachAndSpoilNothingAfter) {
    const struct {
        const char* name;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"Russian and ASCII", QStringLiteral("Нагрузка 12,5 т; ёЁ №"),
         QByteArray("\xCD\xE0\xE3\xF0\xF3\xE7\xEA\xE0 12,5 \xF2; \xB8\xA8 \xB9")},
        {"a pair", QStringLiteral("a") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("б"),
         QByteArray("a?\xE1")},
        {"a lone high surrogate inside", QString(QChar(0xD83D)) + QStringLiteral("я"),
         QByteArray("?\xFF")},
        {"a lone high surrogate at the end", QStringLiteral("я") + QChar(0xD83D),
         QByteArray("\xFF?")},
        {"a lone low surrogate", QString(QChar(0xDE00)) + QStringLiteral("x"), QByteArray("?x")},
        {"CJK among Cyrillic", QStringLiteral("А中Б"), QByteArray("\xC0?\xC1")},
        {"empty", QString(), QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toWindows1251(c.text), c.bytes);
        // Besides the expected bytes, each case must also match the reference, so the table and
        // the converter agree on surrogates and missing characters.
        EXPECT_EQ(toWindows1251(c.text), referenceEncode(c.text));
    }
    const QString russian = QStringLiteral("Нагрузка 12,5 т; ёЁ №");
    // Text made only of code-page characters survives encoding and decoding unchanged.
    EXPECT_EQ(fromWindows1251(toWindows1251(russian)), russian);
}

}  // namespace
}  // namespace vel
