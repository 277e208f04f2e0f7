#include "monitoring/text_log_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>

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

}  // namespace
}  // namespace vel::monitoring
