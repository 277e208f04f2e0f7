// The monitoring window's files without the window: the caption files of its check lists and the
// status recording.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "common/whole_file.h"
#include "monitoring/caption_files.h"
#include "monitoring/status_recorder.h"
#include "monitoring/text_files.h"
#include "tests/monitoring/file_limit.h"

namespace vel::monitoring {
namespace {

struct MonitoringFilesTest : ::testing::Test {
    QTemporaryDir dir;
    QString folder() const { return dir.path() + "/"; }
    void put(const QString& name, const QByteArray& bytes) {
        ASSERT_TRUE(writeWholeFile(folder() + name, bytes));
    }
    QByteArray read(const QString& name) const {
        QFile f(folder() + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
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
    for (const auto& list : load.lists) EXPECT_FALSE(list);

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
    EXPECT_EQ(load.lists[2]->size(), atLimit.size() / 4);
    ASSERT_EQ(load.refused.size(), 1);
    EXPECT_EQ(load.problem(),
              QString("Файл подписей слишком велик, он не прочитан, подписи списка не изменены: "
                      "%1 (%2 байт)")
                  .arg(QDir::toNativeSeparators(folder() + "Box5"))
                  .arg(huge.size()));
}

TEST_F(MonitoringFilesTest, CaptionFilesThatCannotBeWrittenAreNamedOneALine) {
    // The data folder is a file: every caption file fails.
    const QString notAFolder = folder() + "data";
    put("data", "x");
    const Done saved = saveCaptionFiles(notAFolder + "/", defaults());
    ASSERT_FALSE(saved);
    const QStringList lines = saved.reason().split('\n');
    ASSERT_EQ(lines.size(), kListCount);
    for (int list = kFirstList; list < kFirstList + kListCount; ++list) {
        EXPECT_TRUE(lines[list - kFirstList].startsWith(
            QDir::toNativeSeparators(notAFolder + "/Box" + QString::number(list)) + ": "))
            << lines[list - kFirstList].toStdString();
    }
    EXPECT_EQ(read("data"), "x");
}

StatusRecord statusWithCode(std::uint16_t code) {
    StatusRecord s;
    s.bytes[0] = 0x01;  // input 1
    s.bytes[6] = std::uint8_t(code & 0xFF);
    s.bytes[7] = std::uint8_t(code >> 8);
    return s;
}

QStringList csvLines(const QByteArray& bytes) {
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
    EXPECT_TRUE(recorder.append(statusWithCode(1), false, true, {}, at));
    EXPECT_TRUE(recorder.stop());

    ListCaptions captions = defaults();
    captions[1][0] = "Концевик";
    ASSERT_TRUE(recorder.start(folder() + "run.csv", QLocale(QLocale::Russian), captions));
    ASSERT_TRUE(recorder.recording());
    ASSERT_TRUE(recorder.append(statusWithCode(16000), false, true, "Вход 1: вкл", at));
    ASSERT_TRUE(recorder.append(statusWithCode(16000), true, true, {}, at.addSecs(1)));
    ASSERT_TRUE(recorder.stop());
    EXPECT_FALSE(recorder.recording());
    EXPECT_TRUE(recorder.append(statusWithCode(2), false, true, {}, at)) << "after the stop";

    const QByteArray bytes = read("run.csv");
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    const QStringList lines = csvLines(bytes);
    ASSERT_EQ(lines.size(), 3);
    const QStringList header = lines[0].split(';');
    EXPECT_TRUE(header.contains("Входы: Концевик (бит 0)")) << lines[0].toStdString();
    EXPECT_EQ(header.last(), "События");
    const QStringList first = lines[1].split(';'), second = lines[2].split(';');
    EXPECT_EQ(first[header.indexOf("АЦП 1")], "16000");
    EXPECT_EQ(first[header.indexOf("Нет ответа")], "0");
    EXPECT_EQ(second[header.indexOf("Нет ответа")], "1");
    EXPECT_EQ(first.last(), "Вход 1: вкл");
    EXPECT_TRUE(first[0].startsWith("2026-12-13")) << first[0].toStdString();
    // Seconds from the start of the recording, not from the status times given.
    const int seconds = int(header.indexOf("Время от начала, с"));
    ASSERT_GE(seconds, 0) << lines[0].toStdString();
    EXPECT_LE(QLocale(QLocale::Russian).toDouble(second[seconds]), 60.0);
}

TEST_F(MonitoringFilesTest, ARecordingThatFailsEndsAndKeepsItsRows) {
    StatusRecorder recorder;
    const Done refused =
        recorder.start(folder() + "no such folder/run.csv", QLocale(QLocale::Russian), defaults());
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.reason().contains("run.csv")) << refused.reason().toStdString();
    EXPECT_FALSE(recorder.recording());

    ASSERT_TRUE(recorder.start(folder() + "run.csv", QLocale(QLocale::Russian), defaults()));
    const QDateTime at = QDateTime::currentDateTime();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(recorder.append(statusWithCode(static_cast<std::uint16_t>(16000 + i)), false,
                                    true, {}, at));
    const qint64 written = QFileInfo(folder() + "run.csv").size();
    Done failed;
    {
        support::FileSizeLimit limit(rlim_t(written + 100));
        for (int i = 0; i < 5 && failed; ++i)
            failed = recorder.append(statusWithCode(16100), false, true, {}, at);
    }
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.reason().contains("run.csv")) << failed.reason().toStdString();
    EXPECT_EQ(failed.failure().subject, folder() + "run.csv");
    EXPECT_FALSE(recorder.recording());
    EXPECT_TRUE(recorder.stop()) << "nothing left to stop";
    const QStringList lines = csvLines(read("run.csv"));
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[3].contains(";16002;")) << lines[3].toStdString();
}

}  // namespace
}  // namespace vel::monitoring
