// The monitoring window's files without the window: the caption files of its check lists and the
// status recording.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <map>

#include "common/whole_file.h"
#include "link/crc8.h"
#include "monitoring/caption_files.h"
#include "monitoring/status_recorder.h"
#include "monitoring/text_files.h"
#include "tests/monitoring/file_limit.h"

namespace vel::monitoring {
namespace {

// Each test gets its own temporary folder; folder() ends in a slash so file names can be appended
// to it directly.
struct MonitoringFilesTest : ::testing::Test {
    QTemporaryDir dir;
    QString folder() const { return dir.path() + "/"; }
    // An ASSERT in a void helper only returns from put, so a failed write still lets the calling
    // test run on to its own checks.
    void put(const QString& name, const QByteArray& bytes) {
        ASSERT_TRUE(writeWholeFile(folder() + name, bytes));
    }
    // A file that cannot be opened reads as "<missing>", so a comparison against it fails visibly
    // instead of matching an empty file.
    QByteArray read(const QString& name) const {
        QFile f(folder() + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // List number list goes to slot list - kFirstList; with Box5 written from slot 1 below, slot i
    // is the file "Box" + (kFirstList + i).
    static ListCaptions defaults() {
        ListCaptions c;
        for (int list = kFirstList; list < kFirstList + kListCount; ++list)
            c[std::size_t(list - kFirstList)] = defaultItems(list);
        return c;
    }
};

TEST_F(MonitoringFilesTest, CaptionFilesRoundTripOnlyBehindTheGateFile) {
    ListCaptions captions = defaults();
    captions[1] = QStringList{"Концевик", "", "Датчик угла"};
    ASSERT_TRUE(saveCaptionFiles(folder(), captions));
    EXPECT_EQ(read("Box5"), encodeLines(captions[1]));

    // Without "Box1" nothing is read.
    CaptionLoad load = loadCaptionFiles(folder());
    // With no gate file, every list stays an empty optional, so nothing is loaded and nothing is
    // replaced.
    for (const auto& list : load.lists) EXPECT_FALSE(list);

    // An empty Box1 is enough to open the gate; only its presence matters here.
    put("Box1", {});
    QFile::remove(folder() + "Box8");  // a missing file leaves its list alone
    load = loadCaptionFiles(folder());
    EXPECT_EQ(load.lists[1], captions[1]);
    EXPECT_EQ(load.lists[0], captions[0]);
    EXPECT_FALSE(load.lists[4]) << "Box8 was deleted";
    EXPECT_TRUE(load.refused.isEmpty());
    EXPECT_TRUE(load.problem().isEmpty());
}

TEST_F(MonitoringFilesTest, ACaptionFileFarLargerThanTheToolWritesIsRefused) {
    put("Box1", {});
    QByteArray huge;
    while (huge.size() <= (1 << 20)) huge += "ab\r\n";
    put("Box5", huge);
    QByteArray atLimit;
    while (atLimit.size() + 4 <= (1 << 20)) atLimit += "ab\r\n";
    put("Box6", atLimit);
    const CaptionLoad load = loadCaptionFiles(folder());
    EXPECT_FALSE(load.lists[1]);
    ASSERT_TRUE(load.lists[2]);
    // Each "ab\r\n" line is one caption: 1048576 / 4 = 262144 entries.
    EXPECT_EQ(load.lists[2]->size(), atLimit.size() / 4);
    ASSERT_EQ(load.refused.size(), 1);
    // The message gives the native path of the refused file and its size in bytes.
    EXPECT_EQ(load.problem(),
              QString("Файл подписей слишком велик, он не прочитан, подписи списка не изменены: "
                      "%1 (%2 байт)")
                  .arg(QDir::toNativeSeparators(folder() + "Box5"))
                  .arg(huge.size()));
}

TEST_F(MonitoringFilesTest, CaptionFilesThatCannotBeWrittenAreNamedOneALine) {
    // The data folder is a file: every caption file fails.
    const QString notAFolder = folder() + "data";
    // A plain file named data stands where the folder should be, so opening any path under it
    // fails.
    put("data", "x");
    const Done saved = saveCaptionFiles(notAFolder + "/", defaults());
    ASSERT_FALSE(saved);
    const QStringList lines = saved.reason().split('\n');
    // One failure line per list, joined with '\n', in list order.
    ASSERT_EQ(lines.size(), kListCount);
    for (int list = kFirstList; list < kFirstList + kListCount; ++list) {
        const QString& line = lines[list - kFirstList];
        const QString file = notAFolder + "/Box" + QString::number(list);
        EXPECT_TRUE(line.startsWith("Не удалось записать файл " + file + ": "))
            << line.toStdString();
        // Each line names its path only once, even though the system's error text follows it.
        EXPECT_EQ(line.count(file), 1) << "the path once: " << line.toStdString();
    }
    // The failed saves leave the blocking file's content as it was.
    EXPECT_EQ(read("data"), "x");
}

// lstat reads the link's own entry rather than its target; 0 means the path could not be examined.
ino_t inodeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// A caption file that already holds its list is not rewritten, so closing the window on a full
// disk or over planted links changes nothing; a changed list is never written through a link.
TEST_F(MonitoringFilesTest, UnchangedCaptionsAreNotRewrittenAndLinksAreNotFollowed) {
    ListCaptions captions = defaults();
    ASSERT_TRUE(saveCaptionFiles(folder(), captions));
    std::map<int, ino_t> before;
    for (int list = kFirstList; list < kFirstList + kListCount; ++list)
        before[list] = inodeOf(folder() + "Box" + QString::number(list));
    // Saving the same captions again must keep every inode, so no file was replaced by a new one.
    ASSERT_TRUE(saveCaptionFiles(folder(), captions));
    for (int list = kFirstList; list < kFirstList + kListCount; ++list)
        EXPECT_EQ(inodeOf(folder() + "Box" + QString::number(list)), before[list]) << list;

    // Links planted at Box4 (unchanged list) and Box5 (changed list), both to one victim file.
    put("victim", "precious");
    for (const char* name : {"Box4", "Box5"}) {
        QFile::remove(folder() + name);
        // Box4 and Box5 become symlinks to one victim file.
        ASSERT_TRUE(QFile::link(folder() + "victim", folder() + name));
    }
    captions[1] = QStringList{"Концевик"};
    // Both links are refused: Box4 even though its list is unchanged, Box5 with its changed list;
    // the lines come in list order.
    const Done saved = saveCaptionFiles(folder(), captions);
    ASSERT_FALSE(saved);
    const QStringList lines = saved.reason().split('\n');
    ASSERT_EQ(lines.size(), 2) << saved.reason().toStdString();
    EXPECT_TRUE(lines[0].contains(folder() + "Box4")) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(folder() + "Box5")) << lines[1].toStdString();
    // The victim keeps its content and Box5 is still a link, so nothing was written through a link
    // or put in its place.
    EXPECT_EQ(read("victim"), "precious");
    EXPECT_TRUE(QFileInfo(folder() + "Box5").isSymLink());
}

// An intact status (its CRC right) with this code on sensor 1 and these inputs.
StatusRecord statusWithCode(std::uint16_t code, std::uint8_t inputs = 0x01) {
    // Byte 0 holds the inputs, bytes 6 and 7 the code low byte first (16000 = 0x3E80 gives 0x80,
    // 0x3E), and byte 31 the CRC-8 of bytes 0 to 30.
    StatusRecord s;
    s.bytes[0] = inputs;
    s.bytes[6] = std::uint8_t(code & 0xFF);
    s.bytes[7] = std::uint8_t(code >> 8);
    s.bytes[31] = link::crc8(std::span(s.bytes).first(31));
    return s;
}

QStringList csvLines(const QByteArray& bytes) {
    // mid(3) skips the three-byte UTF-8 BOM; the final CRLF leaves an empty last piece, which is
    // dropped.
    QStringList lines = QString::fromUtf8(bytes.mid(3)).split("\r\n");
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

TEST_F(MonitoringFilesTest, ARecordingWritesAHeaderFromTheCaptionsAndARowPerStatus) {
    StatusRecorder recorder;
    const QDateTime at(QDate(2026, 12, 13), QTime(7, 5, 9));
    EXPECT_EQ(StatusRecorder::suggestedPath(folder(), at),
              folder() + "Мониторинг 2026-12-13 07-05-09.csv");
    // Nothing recording: nothing to do and nothing failed.
    EXPECT_TRUE(recorder.append(statusWithCode(1), false, at));
    EXPECT_TRUE(recorder.stop());

    ListCaptions captions = defaults();
    captions[1][0] = "Концевик";
    ASSERT_TRUE(recorder.start(folder() + "run.csv", QLocale(QLocale::Russian), captions));
    ASSERT_TRUE(recorder.recording());
    StatusRecord spoiled = statusWithCode(16000, 0x00);
    // Flipping the CRC byte spoils the status; its inputs 0x00 must not count as the input going
    // off.
    spoiled.bytes[31] ^= 0xFF;
    // The events column holds the flags changed since the last intact status: a failed
    // exchange or a spoiled status between two intact ones changes nothing there.
    ASSERT_TRUE(recorder.append(statusWithCode(16000), false, at));
    // true marks a failed exchange, which shows as 1 in "Нет ответа".
    ASSERT_TRUE(recorder.append(statusWithCode(16000), true, at.addSecs(1)));
    ASSERT_TRUE(recorder.append(spoiled, false, at.addSecs(2)));
    ASSERT_TRUE(recorder.append(statusWithCode(16001, 0x00), false, at.addSecs(3)));
    // All four appends count as rows, the failed and spoiled ones too, and the byte count matches
    // the file on disk.
    EXPECT_EQ(recorder.progress().rows, 4);
    EXPECT_EQ(recorder.progress().bytes, QFileInfo(folder() + "run.csv").size());
    ASSERT_TRUE(recorder.stop());
    EXPECT_FALSE(recorder.recording());
    // After stop an append succeeds but adds no row: the file still has a header and four rows.
    EXPECT_TRUE(recorder.append(statusWithCode(2), false, at)) << "after the stop";

    const QByteArray bytes = read("run.csv");
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = csvLines(bytes);
    ASSERT_EQ(lines.size(), 5);
    const QStringList header = lines[0].split(';');
    EXPECT_TRUE(header.contains("Входы: Концевик (бит 0)")) << lines[0].toStdString();
    EXPECT_EQ(header.last(), "События");
    const QStringList first = lines[1].split(';'), second = lines[2].split(';'),
                      third = lines[3].split(';'), fourth = lines[4].split(';');
    EXPECT_EQ(first[header.indexOf("АЦП 1")], "16000");
    EXPECT_EQ(first[header.indexOf("Нет ответа")], "0");
    EXPECT_EQ(second[header.indexOf("Нет ответа")], "1");
    EXPECT_EQ(third[header.indexOf("Ошибка CRC")], "1");
    EXPECT_EQ(fourth[header.indexOf("Ошибка CRC")], "0");
    EXPECT_EQ(first.last(), "");
    EXPECT_EQ(second.last(), "");
    EXPECT_EQ(third.last(), "");
    // Only the fourth status is intact and differs from the first; input bit 0 went from 1 to 0,
    // so the renamed caption reads "выкл".
    EXPECT_EQ(fourth.last(), "Концевик: выкл");
    EXPECT_TRUE(first[0].startsWith("2026-12-13")) << first[0].toStdString();
    // Seconds from the start of the recording, not from the status times given.
    const int seconds = int(header.indexOf("Время от начала, с"));
    ASSERT_GE(seconds, 0) << lines[0].toStdString();
    EXPECT_LE(QLocale(QLocale::Russian).toDouble(second[seconds]), 60.0);
}

TEST_F(MonitoringFilesTest, ARecordingThatFailsEndsAndKeepsItsRows) {
    StatusRecorder recorder;
    // A path in a folder that does not exist fails to start, and the reason names the file.
    const Done refused =
        recorder.start(folder() + "no such folder/run.csv", QLocale(QLocale::Russian), defaults());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.reason().contains("run.csv")) << refused.reason().toStdString();
    EXPECT_FALSE(recorder.recording());

    ASSERT_TRUE(recorder.start(folder() + "run.csv", QLocale(QLocale::Russian), defaults()));
    const QDateTime at = QDateTime::currentDateTime();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(
            recorder.append(statusWithCode(static_cast<std::uint16_t>(16000 + i)), false, at));
    const qint64 written = QFileInfo(folder() + "run.csv").size();
    // A default Done counts as success, so the loop appends until the first failure, at most five
    // times.
    Done failed;
    {
        // File size is capped 100 bytes past what is already written, so a later append hits the
        // limit.
        support::FileSizeLimit limit(rlim_t(written + 100));
        for (int i = 0; i < 5 && failed; ++i)
            failed = recorder.append(statusWithCode(16100), false, at);
    }
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.reason().contains("run.csv")) << failed.reason().toStdString();
    // The failure's subject is the recording's full path.
    EXPECT_EQ(failed.failure().subject, folder() + "run.csv");
    EXPECT_FALSE(recorder.recording());
    // The failure already ended the recording, so stop has nothing left to do and succeeds.
    EXPECT_TRUE(recorder.stop()) << "nothing left to stop";
    const QStringList lines = csvLines(read("run.csv"));
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[3].contains(";16002;")) << lines[3].toStdString();
}

}  // namespace
}  // namespace vel::monitoring
