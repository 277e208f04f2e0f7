// The main window's part in the device history: its button, the archive's settings kept in the
// settings file, and a failing archive shown.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include "link/link_state.h"
#include "link/tcp_transport.h"
#include "shell/main_window.h"
#include "tests/support/fakes.h"

namespace vel::shell {
namespace {

// Mirror sink that drops every word it is sent, for tests that never check what the window
// mirrors.
struct NoMirror : MirrorSink {
    void send(const QByteArray&) override {}
};

// Owns the window's collaborators; window is declared last, so it is destroyed first, while the
// transport, link state, mirror and prompts it was built on still exist.
struct MainWindowHistory : ::testing::Test {
    QTemporaryDir dir;
    link::TcpTransport transport;
    link::LinkState linkState;
    NoMirror mirror;
    test::FakePrompts prompts;
    std::unique_ptr<MainWindow> window;

    // The settings file sits in the per-test temporary directory, so each test starts from its own
    // file.
    QString settingsFile() const { return dir.filePath("vel-service.INI"); }
    void create() {
        // The program folder is passed with a trailing slash, next to the full path of the INI
        // file.
        window = std::make_unique<MainWindow>(ShellPaths{dir.path() + "/", settingsFile()},
                                              transport, linkState, mirror, prompts);
        window->show();
    }
};

TEST_F(MainWindowHistory, TheHistoryOpensWithoutADeviceAndTheArchiveChoiceIsKept) {
    {
        QFile f(settingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // CRLF line ends as the settings file uses; the archive section picks the postgresql kind
        // while [Main] carries a port that must survive the later save.
        f.write(
            "[Main]\r\nPort=9000\r\n[Archive]\r\nKind=postgresql\r\nHost=10.1.1.1\r\n"
            "Database=cranes\r\nUser=ivanov\r\n");
    }
    create();
    // The archive section is read at construction: its text kind maps to Kind::Postgres and the
    // host is taken as written.
    EXPECT_EQ(window->archiveSettings().kind, ArchiveSettings::Kind::Postgres);
    EXPECT_EQ(window->archiveSettings().host, "10.1.1.1");

    auto* history = window->findChild<QToolButton*>("bHistory");
    ASSERT_NE(history, nullptr);
    EXPECT_TRUE(history->isVisible()) << "in the strip shown while not connected";
    // The spy counts emissions of historyRequested, so one click must give exactly one.
    QSignalSpy asked(window.get(), &MainWindow::historyRequested);
    history->click();
    EXPECT_EQ(asked.size(), 1);
    auto* archive = window->findChild<QPushButton*>("bArchive");
    ASSERT_NE(archive, nullptr);
    QSignalSpy settingsAsked(window.get(), &MainWindow::archiveSettingsRequested);
    archive->click();
    EXPECT_EQ(settingsAsked.size(), 1);

    // Whatever else the panel saves, the archive keys stay as chosen.
    EXPECT_EQ(window->currentSettings().archive, window->archiveSettings());
    // A default-constructed setting with only the file path changed, so the comparison after
    // reload covers every other field at its default.
    ArchiveSettings sqlite;
    sqlite.file = dir.filePath("mine.sqlite");
    window->setArchiveSettings(sqlite);
    // Destroying the window writes the settings file; reading it back shows the new archive keys
    // and the [Main] port 9000 kept beside them.
    window.reset();
    const ProgramSettings saved = loadSettings(settingsFile());
    EXPECT_EQ(saved.archive, sqlite);
    EXPECT_EQ(saved.port, 9000);
}

TEST_F(MainWindowHistory, AFailingArchiveIsShownUntilItIsBack) {
    create();
    auto* line = window->findChild<QLabel*>("lLinkState");
    auto* history = window->findChild<QToolButton*>("bHistory");
    // A non-empty problem text adds a note to the link line and puts the text in the history
    // button's tooltip.
    window->showArchiveProblem("Архив (SQLite /x): нет соединения");
    EXPECT_TRUE(line->text().contains("архив недоступен")) << line->text().toStdString();
    EXPECT_TRUE(history->toolTip().contains("нет соединения"));
    // An empty string clears the problem: the line loses its archive note and the tooltip falls
    // back to its plain caption.
    window->showArchiveProblem(QString());
    EXPECT_FALSE(line->text().contains("архив"));
    EXPECT_EQ(history->toolTip(), "История приборов");
}

}  // namespace
}  // namespace vel::shell
