/*
 * Tests the file helpers of the monitoring window inside a temporary folder: choosing the first
 * free numbered name, encoding lines in Windows-1251 with CRLF and decoding them back, splitting
 * memo text, and replacing a whole file. FileSizeLimit caps file size for its scope so that a
 * write fails.
 */
#include "monitoring/text_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "tests/monitoring/file_limit.h"

namespace vel::monitoring {
namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A missing file reads as "<missing>", so it can never be taken for an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void touch(const QString& path) {
    QFile f(path);
    // An ASSERT in a void helper only ends the helper; the calling test goes on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

TEST(FirstFreeNumber, SmallestMissingNumberFromZero) {
    QTemporaryDir dir;
    const QString wmf = QStringLiteral("График АЦП");
    EXPECT_EQ(firstFreeNumber(dir.path(), wmf, ".wmf"), 0);
    touch(dir.filePath(wmf + "0.wmf"));
    touch(dir.filePath(wmf + "1.wmf"));
    touch(dir.filePath(wmf + "3.wmf"));
    touch(dir.filePath("ADCLog0.txt"));
    touch(dir.filePath(wmf + " 2.wmf"));  // not our name: the number has no blank before it
    // 0, 1 and 3 are taken, so 2 is the smallest free; ADCLog0.txt has another prefix and the name
    // with a blank does not count.
    EXPECT_EQ(firstFreeNumber(dir.path(), wmf, ".wmf"), 2);
    EXPECT_EQ(firstFreeNumber(dir.path(), "ADCLog", ".txt"), 1);
    // A planted link, even a dangling one, is never taken for a free name.
    ASSERT_TRUE(QFile::link(dir.filePath("elsewhere.txt"), dir.filePath("ADCLog1.txt")));
    // A link to a file that does not exist still occupies ADCLog1.txt, so 2 is chosen.
    EXPECT_EQ(firstFreeNumber(dir.path(), "ADCLog", ".txt"), 2);
}

TEST(Lines, RoundTripInWindows1251WithCrLf) {
    const QStringList lines{"Блокировка", "", "Ошибка БВС ", "Сингал 1", "ёЁ №"};
    const QByteArray bytes = encodeLines(lines);
    EXPECT_TRUE(bytes.startsWith("\xC1\xEB\xEE\xEA\xE8\xF0\xEE\xE2\xEA\xE0\r\n\r\n"));
    EXPECT_TRUE(bytes.endsWith("\xB8\xA8 \xB9\r\n"));
    // Every LF belongs to a CRLF, the one after the last line included.
    EXPECT_EQ(bytes.count('\n'), bytes.count("\r\n"));
    EXPECT_EQ(decodeLines(bytes), lines);
    // No lines give no bytes, not a lone CRLF.
    EXPECT_EQ(encodeLines({}), QByteArray());
    // Files written elsewhere may end their lines with LF only or leave the last open.
    EXPECT_EQ(decodeLines("a\nb\r\nc"), (QStringList{"a", "b", "c"}));
}

TEST(Lines, CharacterOutsideTheCodePageSpoilsNothingAfterIt) {
    const QByteArray bytes =
        encodeLines({QStringLiteral("a\U0001F600b"), QStringLiteral("Вход 1")});
    // U+1F600 lies outside the code page and becomes a single '?', and the next line still
    // encodes.
    EXPECT_EQ(bytes, QByteArray("a?b\r\n\xC2\xF5\xEE\xE4 1\r\n"));
}

TEST(Lines, SplitTextLikeAMemo) {
    struct Case {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {}}, {"a", {"a"}}, {"a\n", {"a"}}, {"a\n\nb", {"a", "", "b"}}, {"\n", {""}},
    };
    // A final newline ends the last line rather than opening an empty one, so "\n" is one empty
    // line.
    for (const Case& c : cases) EXPECT_EQ(splitText(c.text), c.lines) << c.text;
}

TEST(WriteWholeFile, WritesAndReplaces) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Box4");
    ASSERT_TRUE(writeWholeFile(path, "one\r\n").ok());
    ASSERT_TRUE(writeWholeFile(path, "two\r\n").ok());
    EXPECT_EQ(readAll(path), "two\r\n");
    ASSERT_TRUE(writeWholeFile(dir.filePath("empty"), QByteArray()).ok());
    // Empty content still creates the file.
    EXPECT_EQ(readAll(dir.filePath("empty")), QByteArray());
}

TEST(WriteWholeFile, FailureLeavesTheOldFileAndNoTemporary) {
    QTemporaryDir dir;
    const QString path = dir.filePath("ADCLog0.txt");
    ASSERT_TRUE(writeWholeFile(path, "old\r\n").ok());
    Done written;
    {
        support::FileSizeLimit limit(4096);
        // The limit holds only inside this block, so later writes are not capped.
        written = writeWholeFile(path, QByteArray(64 * 1024, 'x'));
    }
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.failure().subject, path);
    EXPECT_TRUE(written.reason().contains(path));
    EXPECT_EQ(readAll(path), "old\r\n");
    // Only the original file is left in the folder: the failed write leaves no temporary beside
    // it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"ADCLog0.txt"});

    const QString missingFolder = dir.filePath("no/such/folder/Box5");
    const Done missing = writeWholeFile(missingFolder, "x");
    ASSERT_FALSE(missing.ok());
    EXPECT_TRUE(missing.reason().contains("Папка не найдена")) << missing.reason().toStdString();
}

}  // namespace
}  // namespace vel::monitoring
