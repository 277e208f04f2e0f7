/*
 * Checks how monitoring samples become CSV text and files. StatusCsvFormat, built from a locale
 * and optionally custom captions, gives the separator, the column names, the header, one row per
 * sample, and the quoting of a single field. StatusCsvWriter owns a file opened with open(), takes
 * rows through append(), closes with close() and counts rows in rows(). Every test uses the one
 * sample shape from sample() and reads the result back cell by cell or byte by byte. The last two
 * tests do this under a file-size limit that stands in for a full disk.
 */
#include "monitoring/status_csv.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "tests/monitoring/file_limit.h"

namespace vel::monitoring {
namespace {

// Status bytes are set by offset: a 16-bit ADC value at 6, the indicator at 14, load 1 at 17,
// output flags in byte 1, the error flag in byte 4 with its code in byte 16, and the mode in byte
// 5. None of these overlap.
StatusSample sample(std::uint16_t adc1, bool failed = false, bool crcGood = true) {
    StatusSample s{
        QDateTime(QDate(2022, 3, 21), QTime(14, 5, 6, 789)), 1.5, {}, failed, crcGood, QString()};
    link::putU16(s.status.bytes, 6, adc1);
    link::putU16(s.status.bytes, 14, 1250);                              // indicator 12,5
    // The negative load is stored as its 16-bit two's complement, 65536 - 575 = 64961, and must
    // come out signed.
    link::putU16(s.status.bytes, 17, static_cast<std::uint16_t>(-575));  // load 1: -5,75 %
    s.status.bytes[1] = 0x81;                                            // outputs 1 and 8
    s.status.bytes[4] = 0x01;                                            // an error, code 7
    s.status.bytes[16] = 7;
    // Mode byte 0 appears in the CSV as 1, in cell 9 in the column test.
    s.status.bytes[5] = 0;  // mode 1
    return s;
}

// Russian and German use a decimal comma, so their separator is ';'. The C locale's decimal point
// leaves ',' free. Splitting on the separator must give exactly one cell per column, which fails
// if any number carried the separator inside it.
TEST(StatusCsv, SeparatorAndDecimalMarkFollowTheLocale) {
    struct Case {
        QLocale locale;
        QChar separator;
        const char* indicator;
        const char* elapsed;
    } cases[] = {
        {QLocale(QLocale::Russian, QLocale::Russia), u';', "12,50", "1,500"},
        {QLocale::c(), u',', "12.50", "1.500"},
        {QLocale(QLocale::German, QLocale::Germany), u';', "12,50", "1,500"},
    };
    for (const Case& c : cases) {
        const StatusCsvFormat format(c.locale);
        EXPECT_EQ(format.separator(), c.separator);
        const QStringList cells = format.row(sample(16000)).split(c.separator);
        ASSERT_EQ(cells.size(), format.columns().size());
        // The timestamp is ISO 8601 with milliseconds in every locale. Only numbers follow the
        // locale: elapsed with three decimals, the indicator with two.
        EXPECT_EQ(cells[0], "2022-03-21T14:05:06.789");
        EXPECT_EQ(cells[1], c.elapsed);
        EXPECT_EQ(cells[2], "16000");
        EXPECT_EQ(cells[8], c.indicator);
    }
}

TEST(StatusCsv, EveryColumnIsNamedAndEveryFlagIsZeroOrOne) {
    const StatusCsvFormat format(QLocale(QLocale::Russian, QLocale::Russia));
    const QStringList columns = format.columns();
    // 2+4+2+3 = 11 leading columns, then five groups of eight bit columns (11 to 50), then the
    // failed and CRC flags at 51 and 52, for 53 in all.
    EXPECT_EQ(columns.size(), 2 + 4 + 2 + 3 + 5 * 8 + 2);
    EXPECT_EQ(columns.mid(0, 3), (QStringList{"Дата и время", "Время от начала, с", "АЦП 1"}));
    EXPECT_EQ(columns.last(), "Ошибка CRC");
    // A bit caption joins the group name, the item name and the bit number.
    EXPECT_EQ(columns[11], "Выходы: Выход 1 (бит 0)");
    const QStringList cells = format.row(sample(1)).split(u';');
    // Load 1 comes out signed, with the locale's decimal comma.
    EXPECT_EQ(cells[6], "-5,75");
    EXPECT_EQ(cells[9], "1");   // mode
    EXPECT_EQ(cells[10], "7");  // error code
    EXPECT_EQ(cells[11], "1");  // output 1
    EXPECT_EQ(cells[12], "0");
    EXPECT_EQ(cells[18], "1");  // output 8
    // Every column from 11 on is a flag, including the two status flags at the end, and must be a
    // bare 0 or 1.
    for (int i = 11; i < cells.size(); ++i) EXPECT_TRUE(cells[i] == "0" || cells[i] == "1") << i;
}

TEST(StatusCsv, FailedAndBadCrcRowsAreMarked) {
    const StatusCsvFormat format(QLocale::c());
    struct Case {
        bool failed, crcGood;
        const char* tail;
    } cases[] = {
        {false, true, "0,0"}, {true, true, "1,0"}, {false, false, "0,1"}, {true, false, "1,0"}};
    // The tail is the failed flag, then the CRC flag. A failed sample shows 1,0 even when its CRC
    // is bad, so the CRC flag is only raised for a sample that did not fail.
    for (const Case& c : cases) {
        EXPECT_TRUE(format.row(sample(1, c.failed, c.crcGood)).endsWith(c.tail)) << c.tail;
    }
}

// A field is quoted when it holds the separator, a quote or a line break, with inner quotes
// doubled. A field starting with =, + or @, or with - not followed by a number in the locale, gets
// a leading apostrophe so it reads as text.
TEST(StatusCsv, TextFieldsAreQuotedAndGuardedAgainstFormulas) {
    const StatusCsvFormat format(QLocale(QLocale::Russian, QLocale::Russia));
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"Реле 1", "Реле 1"},
        {"a;b", "\"a;b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"=SUM(A1)", "'=SUM(A1)"},
        {"+1+1", "'+1+1"},
        {"@cmd", "'@cmd"},
        {"-5,75", "-5,75"},  // a number stays a number
        {"-12", "-12"},
        {"-x", "'-x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format.field(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
    }
    // Five groups of eight captions, all starting with '=', and one of them containing the
    // separator. The header must quote that one and must not hold a cell beginning with =evil.
    QList<QStringList> captions(5, QStringList(8, "=evil"));
    captions[1][0] = "Вход;1";
    const StatusCsvFormat renamed(QLocale(QLocale::Russian, QLocale::Russia), std::nullopt,
                                  captions);
    EXPECT_TRUE(renamed.header().contains("\"Входы: Вход;1 (бит 0)\""));
    EXPECT_FALSE(renamed.header().contains(";=evil"));
}

// The file starts with the UTF-8 byte order mark and every line, including the last, ends in CR
// LF.
TEST(StatusCsv, FileHasABomTheHeaderAndOneRowPerSample) {
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    StatusCsvWriter writer{StatusCsvFormat(QLocale(QLocale::Russian, QLocale::Russia))};
    ASSERT_TRUE(writer.open(path).ok());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writer.append(sample(std::uint16_t(100 + i))).ok());
    ASSERT_TRUE(writer.close().ok());
    EXPECT_EQ(writer.rows(), 3);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n");
    ASSERT_EQ(lines.size(), 5);  // header, three rows, the empty rest after the last CR LF
    EXPECT_EQ(lines[0], writer.format().header());
    // lines[3] is the third row, whose ADC value was 100 + 2.
    EXPECT_TRUE(lines[3].split(u';')[2] == "102");
    EXPECT_TRUE(lines[4].isEmpty());
}

// Appends under a 4096-byte file-size limit until one fails, at most 200 times. The limit ends
// with its scope, before the file is read back.
TEST(StatusCsv, FullDiskStopsTheRecordingWithAMessageAndKeepsWhatWasWritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath("full.csv");
    StatusCsvWriter writer{StatusCsvFormat(QLocale::c())};
    ASSERT_TRUE(writer.open(path).ok());
    bool failed = false;
    QString error;
    {
        support::FileSizeLimit limit(4096);
        for (int i = 0; i < 200 && !failed; ++i) {
            const Done appended = writer.append(sample(1));
            failed = !appended.ok();
            error = appended.reason();
        }
    }
    ASSERT_TRUE(failed);
    // A failed append closes the writer, so recording stops instead of trying the next sample.
    EXPECT_FALSE(writer.isOpen());
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_TRUE(error.contains("Недостаточно места")) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_LE(bytes.size(), 4096);
    // One CR LF per kept line, the header plus rows(), shows that no partial row stayed and that
    // rows() counts only rows that were written.
    EXPECT_EQ(bytes.count("\r\n"), writer.rows() + 1);  // the header and every row kept
    EXPECT_GT(writer.rows(), 0);
}

// A full disk (here a file-size limit) at any point leaves a file that ends on its last whole
// line, or no file when not even the header fit; never half a row or half a character.
TEST(StatusCsv, ARecordingEndsOnItsLastWholeRow) {
    const StatusCsvFormat format(QLocale(QLocale::Russian, QLocale::Russia));
    // These are the exact bytes the writer should produce: mark, header and CR LF, then rows that
    // are all identical because every sample is the same.
    const QByteArray header = "\xEF\xBB\xBF" + format.header().toUtf8() + "\r\n";
    const QByteArray row = format.row(sample(1)).toUtf8() + "\r\n";
    // A Cyrillic letter takes two bytes in UTF-8, so a limit one byte past its start cuts it in
    // half.
    const int cyrillic = int(header.indexOf("\xD0\x94"));  // "Д" of "Дата"
    ASSERT_GT(cyrillic, 0);
    struct Case {
        const char* name;
        qint64 limit;
        bool opens;
        qint64 rows;
    };
    // The cases are: no byte allowed; a limit splitting a header letter; exactly the header, so
    // the first append fails; and two and a half rows, so the third append fails. Each reaches the
    // limit within ten appends, so the outcome always ends failed.
    const Case cases[] = {
        {"no room at all", 0, false, 0},
        {"inside a character of the header", cyrillic + 1, false, 0},
        {"after the header", header.size(), true, 0},
        {"half way through the third row", header.size() + 2 * row.size() + row.size() / 2, true,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath("run.csv");
        StatusCsvWriter writer{format};
        Done outcome;
        {
            support::FileSizeLimit limit(rlim_t(c.limit));
            outcome = writer.open(path);
            for (int i = 0; i < 10 && outcome.ok(); ++i) outcome = writer.append(sample(1));
        }
        ASSERT_FALSE(outcome.ok());
        EXPECT_TRUE(outcome.reason().contains(path)) << outcome.reason().toStdString();
        EXPECT_FALSE(writer.isOpen());
        // When open() itself fails, nothing may stay on disk, neither an empty file nor a cut
        // header.
        if (!c.opens) {
            EXPECT_FALSE(QFile::exists(path)) << "no empty or cut file is left";
            continue;
        }
        EXPECT_EQ(writer.rows(), c.rows);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray expected = header;
        for (qint64 i = 0; i < c.rows; ++i) expected += row;
        // Byte-exact comparison: the file is the header and the kept rows, and the part of the
        // third row that fit is gone.
        EXPECT_TRUE(file.readAll() == expected);
    }
}

}  // namespace
}  // namespace vel::monitoring
