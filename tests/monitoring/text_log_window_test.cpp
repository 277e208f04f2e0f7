#include "monitoring/text_log_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "monitoring/text_files.h"
#include "tests/monitoring/file_limit.h"
#include "tests/support/fakes.h"

namespace vel::monitoring {
namespace {

struct TextLogTest : ::testing::Test {
    QTemporaryDir dir;
    test::FakeHost host;
    test::FakePrompts prompts;
    std::unique_ptr<TextLogWindow> window;

    void SetUp() override {
        host.folder = dir.path() + "/";
        window = std::make_unique<TextLogWindow>(host, prompts);
    }
    QPlainTextEdit* memo() { return window->findChild<QPlainTextEdit*>("Memo1"); }
    void press(const char* name) { window->findChild<QPushButton*>(name)->click(); }
    QByteArray readFile(const QString& name) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
};

TEST_F(TextLogTest, LayoutNamesAndTexts) {
    EXPECT_EQ(window->objectName(), "TForm11");
    EXPECT_EQ(window->windowTitle(), "Текст лог");
    EXPECT_EQ(window->findChild<QCheckBox*>("cbTextLog")->text(), "Вкл/Выкл текст лог");
    EXPECT_FALSE(window->logging());
    EXPECT_EQ(window->findChild<QPushButton*>("sBitBtn1")->text(), "Копировать в буфер обмена");
    EXPECT_EQ(window->findChild<QPushButton*>("sBitBtn2")->text(), "Сохранить на диск");
    EXPECT_EQ(window->findChild<QPushButton*>("sBitBtn3")->text(), "Очистить лог");
}

TEST_F(TextLogTest, SavesNumberedFilesInWindows1251) {
    window->appendLine("12:00:00.000\t16000\t25,75");
    window->appendLine("Датчик");
    press("sBitBtn2");
    press("sBitBtn2");
    EXPECT_EQ(prompts.informations,
              (QStringList{"Сохранено в ADCLog0.txt", "Сохранено в ADCLog1.txt"}));
    EXPECT_EQ(readFile("ADCLog0.txt"),
              "12:00:00.000\t16000\t25,75\r\n\xC4\xE0\xF2\xF7\xE8\xEA\r\n");
    EXPECT_EQ(readFile("ADCLog1.txt"), readFile("ADCLog0.txt"));

    // Clearing does not change the numbering; an empty log gives an empty file.
    press("sBitBtn3");
    EXPECT_EQ(memo()->toPlainText(), "");
    press("sBitBtn2");
    EXPECT_EQ(prompts.informations.last(), "Сохранено в ADCLog2.txt");
    EXPECT_EQ(readFile("ADCLog2.txt"), QByteArray());
}

TEST_F(TextLogTest, FailedSaveShowsTheErrorAndKeepsTheLog) {
    for (int i = 0; i < 400; ++i) window->appendLine("12:00:00.000\t16000\t25,75");
    window->show();
    {
        support::FileSizeLimit limit(1024);
        press("sBitBtn2");
    }
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.informations.isEmpty());
    EXPECT_EQ(memo()->blockCount(), 400);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST_F(TextLogTest, CopyPutsTheWholeLogOnTheClipboard) {
    window->appendLine("a\t1");
    window->appendLine("b\t2");
    QApplication::clipboard()->clear();
    press("sBitBtn1");
    EXPECT_EQ(QApplication::clipboard()->text(), "a\t1\nb\t2");
    EXPECT_FALSE(memo()->textCursor().hasSelection());
    EXPECT_EQ(memo()->textCursor().position(), 0);
}

// A whole shift of lines: the memo keeps the newest ones, the rest wait in a temporary file, and
// saving and copying still give every line in order.
TEST_F(TextLogTest, LongLogKeepsTheMemoShortAndSavesEveryLine) {
    QTemporaryDir spill;
    window->setSpillFolder(spill.path());
    const int total = TextLogWindow::kShownLines + 3 * TextLogWindow::kTrimLines + 17;
    QStringList lines;
    for (int i = 0; i < total; ++i) {
        lines << QStringLiteral("12:00:%1.000\t%2\tДатчик").arg(i % 60, 2, 10, QChar('0')).arg(i);
        window->appendLine(lines.back());
    }
    window->show();
    EXPECT_LE(memo()->blockCount(), TextLogWindow::kShownLines + TextLogWindow::kTrimLines);
    EXPECT_GE(memo()->blockCount(), TextLogWindow::kShownLines);
    EXPECT_EQ(memo()->document()->lastBlock().text(), lines.back());
    EXPECT_EQ(window->lineCount(), total);
    // Nothing keeps the appended or the trimmed lines behind the memo's back.
    EXPECT_EQ(memo()->document()->availableUndoSteps(), 0);
    auto* note = window->findChild<QLabel*>("lLogNote");
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isHidden());
    const qint64 moved = total - memo()->blockCount();
    EXPECT_TRUE(note->text().contains(QString::number(moved))) << note->text().toStdString();

    press("sBitBtn2");
    EXPECT_EQ(prompts.informations, QStringList{"Сохранено в ADCLog0.txt"});
    EXPECT_EQ(readFile("ADCLog0.txt"), encodeLines(lines));
    QApplication::clipboard()->clear();
    press("sBitBtn1");
    EXPECT_EQ(QApplication::clipboard()->text(), lines.join('\n'));

    // Clearing forgets the moved lines and their file.
    press("sBitBtn3");
    EXPECT_EQ(window->lineCount(), 0);
    EXPECT_TRUE(note->isHidden());
    EXPECT_TRUE(QDir(spill.path()).entryList(QDir::Files).isEmpty());
    window->appendLine("a");
    press("sBitBtn2");
    EXPECT_EQ(readFile("ADCLog1.txt"), "a\r\n");
}

TEST_F(TextLogTest, OlderLinesAreDroppedWithANoteWhenTheyCannotBeKept) {
    window->setSpillFolder(dir.filePath("no such folder"));
    const int total = TextLogWindow::kShownLines + TextLogWindow::kTrimLines + 1;
    for (int i = 0; i < total; ++i) window->appendLine(QString::number(i));
    window->show();
    EXPECT_LE(memo()->blockCount(), TextLogWindow::kShownLines + TextLogWindow::kTrimLines);
    EXPECT_EQ(window->droppedLines(), total - memo()->blockCount());
    EXPECT_EQ(window->lineCount(), memo()->blockCount());
    auto* note = window->findChild<QLabel*>("lLogNote");
    EXPECT_TRUE(note->text().contains(QString::number(window->droppedLines())))
        << note->text().toStdString();
    EXPECT_TRUE(note->text().contains("отброшено")) << note->text().toStdString();
    // What is left still saves.
    press("sBitBtn2");
    const QByteArray saved = readFile("ADCLog0.txt");
    EXPECT_TRUE(saved.endsWith(QByteArray::number(total - 1) + "\r\n"));
    EXPECT_EQ(saved.count('\n'), memo()->blockCount());
}

// Nothing is laid out for a hidden window: lines wait in a short list (the older move to the
// temporary file) and fill the memo when it is shown, with as many of the moved lines read back
// as it shows; a shown window takes new lines in at display rate. Saving sees every line once.
TEST_F(TextLogTest, AHiddenWindowLaysNothingOutAndFillsWhenShown) {
    QTemporaryDir spill;
    window->setSpillFolder(spill.path());
    const int total = TextLogWindow::kShownLines + TextLogWindow::kTrimLines + 250;
    QStringList lines;
    for (int i = 0; i < total; ++i) {
        lines << QString::number(i);
        window->appendLine(lines.back());
    }
    EXPECT_TRUE(memo()->document()->isEmpty()) << "laid out while hidden";
    EXPECT_EQ(window->lineCount(), total);
    // Only the newest few hundred lines stay in memory; the note counts the rest, which are in
    // the temporary file.
    auto* note = window->findChild<QLabel*>("lLogNote");
    const auto movedOut = [note] {
        const QString text = note->text();
        const qsizetype at = text.indexOf(QStringLiteral("ещё "));
        return at < 0 ? -1 : text.mid(at + 4).section(QLatin1Char(' '), 0, 0).toInt();
    };
    const qsizetype inMemory = total - movedOut();
    EXPECT_GE(inMemory, TextLogWindow::kHiddenLines);
    EXPECT_LE(inMemory, TextLogWindow::kHiddenLines + TextLogWindow::kTrimLines);
    press("sBitBtn2");
    EXPECT_EQ(readFile("ADCLog0.txt"), encodeLines(lines));

    // Shown, it opens on the newest kShownLines lines, read back from the file, which keeps
    // exactly the older ones.
    window->show();
    const int older = total - TextLogWindow::kShownLines;
    EXPECT_EQ(memo()->blockCount(), TextLogWindow::kShownLines);
    EXPECT_EQ(memo()->document()->firstBlock().text(), lines[older]);
    EXPECT_EQ(memo()->document()->lastBlock().text(), lines.back());
    EXPECT_EQ(movedOut(), older);
    EXPECT_EQ(window->lineCount(), total);
    // The file gave those lines up: saving has each line once.
    press("sBitBtn2");
    EXPECT_EQ(readFile("ADCLog1.txt"), encodeLines(lines));

    // Shown: a burst of lines is one fill, not a layout per line.
    for (int i = 0; i < 30; ++i) {
        lines << QStringLiteral("new %1").arg(i);
        window->appendLine(lines.back());
    }
    EXPECT_NE(memo()->document()->lastBlock().text(), lines.back());
    QTest::qWait(TextLogWindow::kFillMs * 3);
    EXPECT_EQ(memo()->document()->lastBlock().text(), lines.back());

    // Hidden again with lines in the memo: the memo's older lines keep their place.
    window->hide();
    for (int i = 0; i < total; ++i) {
        lines << QStringLiteral("late %1").arg(i);
        window->appendLine(lines.back());
    }
    EXPECT_EQ(window->lineCount(), lines.size());
    press("sBitBtn2");
    EXPECT_EQ(readFile("ADCLog2.txt"), encodeLines(lines));
    // And shown again, the newest lines whether they were in the memo or waiting.
    window->show();
    EXPECT_EQ(memo()->blockCount(), TextLogWindow::kShownLines);
    EXPECT_EQ(memo()->document()->firstBlock().text(),
              lines[lines.size() - TextLogWindow::kShownLines]);
    EXPECT_EQ(memo()->document()->lastBlock().text(), lines.back());
    EXPECT_EQ(window->lineCount(), lines.size());
}

}  // namespace
}  // namespace vel::monitoring
