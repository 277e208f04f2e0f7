/*
 * Round-trips status recordings through StatusCsvWriter and readStatusCsv, and checks that
 * parseStatusCsv refuses broken input with a reason naming the file and the line. Recordings come
 * from a fixed-seed generator, so every run writes the same rows.
 */
#include "monitoring/status_csv_reader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "link/crc8.h"
#include "monitoring/status_csv.h"

namespace vel::monitoring {
namespace {

// A status whose every recorded byte varies; the error code is only kept while an error is on.
StatusRecord randomStatus(std::mt19937& rng) {
    StatusRecord s;
    // Bytes 21 to 30 stay zero. Only bytes 0 to 20 go to the file, and the tests compare only
    // those.
    for (std::size_t i = 0; i <= 20; ++i) s.bytes[i] = std::uint8_t(rng());
    if (s.errors() == 0) s.bytes[16] = 0;
    s.bytes[31] = link::crc8(std::span(s.bytes).first(31));
    return s;
}

struct Written {
    QString path;
    std::vector<StatusSample> samples;
};

Written writeRecording(const QString& path, StatusCsvFormat format, int rows) {
    std::mt19937 rng(7);
    Written w{path, {}};
    StatusCsvWriter writer(format);
    EXPECT_TRUE(writer.open(path).ok());
    // Rows start 5 ms before midnight and come every 310 ms, so the recording crosses into the
    // next day at its second row.
    const QDateTime start(QDate(2026, 3, 1), QTime(23, 59, 58, 995));
    for (int i = 0; i < rows; ++i) {
        StatusSample s{start.addMSecs(i * 310),
                       i * 0.31,
                       randomStatus(rng),
                       i % 7 == 3,
                       i % 11 != 5,
                       QString()};
        // The event texts carry a semicolon, quotes, a comma and an embedded CRLF, to test
        // quoting. Row 9 holds a link-break event.
        if (i == 4) s.events = QStringLiteral("Вход 1: вкл; \"кавычки\", запятая");
        if (i == 6) s.events = QStringLiteral("две\r\nстроки");
        if (i == 9) s.events = linkBreakEvent(4.25, QLocale(QLocale::Russian));
        w.samples.push_back(s);
        EXPECT_TRUE(writer.append(s).ok());
    }
    EXPECT_TRUE(writer.close().ok());
    return w;
}

TEST(StatusCsvReader, ReadsBackWhatTheWriterWroteInEitherFormat) {
    QTemporaryDir dir;
    QList<QStringList> captions;
    for (int l = 0; l < 5; ++l) {
        QStringList items;
        // The custom captions contain semicolons and guillemets so that header quoting is tested
        // as well.
        for (int b = 0; b < 8; ++b) items << QStringLiteral("Своё; «%1.%2»").arg(l).arg(b);
        captions << items;
    }
    struct Case {
        const char* name;
        StatusCsvFormat format;
        bool events;
    };
    StatusCsvFormat russian(QLocale(QLocale::Russian, QLocale::Russia), std::nullopt, captions);
    russian.addEventsColumn();
    StatusCsvFormat english(QLocale(QLocale::English, QLocale::UnitedStates));
    english.addEventsColumn();
    const StatusCsvFormat bare(QLocale(QLocale::English, QLocale::UnitedStates));
    for (const Case& c :
         {Case{"ru", russian, true}, Case{"en", english, true}, Case{"bare", bare, false}}) {
        SCOPED_TRACE(c.name);
        const Written w = writeRecording(dir.filePath(QString(c.name) + ".csv"), c.format, 40);
        const Outcome<StatusRecording> read = readStatusCsv(w.path);
        ASSERT_TRUE(read.ok()) << read.reason().toStdString();
        ASSERT_EQ(read->rows.size(), w.samples.size());
        EXPECT_EQ(read->columns, c.format.columns());
        for (std::size_t i = 0; i < w.samples.size(); ++i) {
            SCOPED_TRACE(i);
            const StatusSample& s = w.samples[i];
            const RecordedStatus& r = read->rows[i];
            for (std::size_t b = 0; b <= 20; ++b)
                EXPECT_EQ(r.status.bytes[b], s.status.bytes[b]) << b;
            EXPECT_EQ(r.noAnswer, s.exchangeFailed);
            // A bad CRC is reported only when a reply arrived, and the read status's CRC check
            // agrees with that flag even though every written status carried a valid CRC.
            EXPECT_EQ(r.crcError, !s.exchangeFailed && !s.crcGood);
            EXPECT_EQ(r.status.crc().ok(), !r.crcError);
            EXPECT_EQ(r.elapsedMs, std::llround(s.elapsedSeconds * 1000));
            // Times are read as local wall-clock milliseconds: epoch milliseconds plus the UTC
            // offset.
            EXPECT_EQ(r.atMs, s.at.toMSecsSinceEpoch() + s.at.offsetFromUtc() * 1000LL);
            EXPECT_EQ(r.linkBreak, c.events && i == 9);
        }
        if (c.events) {
            ASSERT_EQ(read->events.size(), 3u);
            // Events pair a row index with its text; rows 4, 6 and 9 give three.
            EXPECT_EQ(read->events[0].first, 4u);
            EXPECT_EQ(read->events[0].second, w.samples[4].events);
            EXPECT_EQ(read->events[1].second, w.samples[6].events);
        } else {
            EXPECT_TRUE(read->events.empty());
        }
    }
}

TEST(StatusCsvReader, ABadFileIsRefusedWithItsLineAndNothingOfIt) {
    QTemporaryDir dir;
    StatusCsvFormat format(QLocale(QLocale::Russian, QLocale::Russia));
    format.addEventsColumn();
    const Written good = writeRecording(dir.filePath("good.csv"), format, 5);
    QFile f(good.path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    // Rows end in CRLF, so splitting on LF leaves a CR on each line. cellsOf strips it, and
    // rowWith puts it back.
    const QList<QByteArray> lines = whole.split('\n');  // header, 5 rows, an empty tail
    ASSERT_EQ(lines.size(), 7);
    auto withLine = [&](int index, const QByteArray& replacement) {
        QList<QByteArray> copy = lines;
        copy[index] = replacement;
        return copy.join('\n');
    };
    auto cellsOf = [&](int index) { return lines[index].chopped(1).split(';'); };
    auto rowWith = [&](int index, int cell, const QByteArray& value) {
        QList<QByteArray> cells = cellsOf(index);
        cells[cell] = value;
        return cells.join(';') + "\r";
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* says;
    };
    const Case cases[] = {
        {"empty", QByteArray(), "строка 1: файл пуст"},
        {"a configuration file", QByteArray(2048, '\0'), "строка 1: это не запись"},
        {"another table", "Имя;Значение\r\nа;1\r\n", "строка 1: это не запись"},
        {"cut in the middle of a row", whole.left(whole.size() - 40), "строка 6: строка оборвана"},
        {"cut after the header", lines[0] + "\n" + lines[1].left(30), "строка 2: строка оборвана"},
        {"a cell missing", withLine(3, cellsOf(3).mid(1).join(';') + "\r"),
         "строка 4: 53 столбцов вместо 54"},
        {"a code that is no number", withLine(2, rowWith(2, 2, "12a")),
         "строка 3: в столбце «АЦП 1»"},
        {"a code out of range", withLine(5, rowWith(5, 5, "70000")), "строка 6: в столбце «АЦП 4»"},
        {"a flag of 2", withLine(4, rowWith(4, 20, "2")), "строка 5: в столбце «Входы"},
        {"a bad time", withLine(2, rowWith(2, 0, "2026-13-01T00:00:00.000")),
         "строка 3: в столбце «Дата и время»"},
        {"an open quote", withLine(3, cellsOf(3).join(';') + "\"x\r"), "строка 4: кавычка"},
        {"a renamed column", withLine(0, QByteArray(lines[0]).replace("Режим", "Regime")),
         "строка 1: столбец 10 «Regime»"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome<StatusRecording> read = parseStatusCsv(c.bytes, "x.csv");
        ASSERT_FALSE(read.ok());
        EXPECT_TRUE(read.reason().contains(QString::fromUtf8(c.says)))
            << read.reason().toStdString();
        // Every refusal also names the file it was given.
        EXPECT_TRUE(read.reason().contains("x.csv"));
    }
    // A folder and a missing path are both refused.
    EXPECT_FALSE(readStatusCsv(dir.path()).ok()) << "a folder read as a recording";
    EXPECT_FALSE(readStatusCsv(dir.filePath("missing.csv")).ok());
}

}  // namespace
}  // namespace vel::monitoring
