// The device history in the whole tool: what the editor does with the built-in simulated device
// reaches the archive file from the archiver's thread, and the history window shows it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "archive/archive.h"
#include "archive/spool.h"
#include "common/whole_file.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "tests/e2e/top_level.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_try.h"

namespace vel::shell {
namespace {

using test::topLevel;

void connectToDemo(MainWindow& main) {
    auto* connect = main.findChild<QPushButton*>("sBitBtn10");
    connect->click();
    VEL_TRY_VERIFY(connect->text() != "Отмена", 12000);
    ASSERT_EQ(connect->text(), "Отключиться");
}

TEST(HistoryApp, TheEditorsLoadBackupAndWriteReachTheArchiveAndTheHistoryWindow) {
    QTemporaryDir dir;
    test::FakePrompts prompts;
    auto app =
        std::make_unique<Application>(StartOptions{true, dir.filePath("vel-service"), &prompts});
    MainWindow& main = app->mainWindow();
    connectToDemo(main);
    if (::testing::Test::HasFatalFailure()) return;

    main.findChild<QPushButton*>("sBitBtn13")->click();
    QWidget* editor = topLevel("TForm10");
    ASSERT_TRUE(editor && editor->isVisible());
    editor->findChild<QPushButton*>("sBitBtn3")->click();  // write what was loaded
    ASSERT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    editor->close();

    // The archive is written by its own thread: look until the three events are there.
    ArchiveSettings settings;
    settings.file = dir.filePath("data/archive.sqlite");
    std::vector<archive::EventRow> events;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            archive::Archive a;
            if (!a.open(settings, {})) return false;
            const auto rows = a.events("70815");
            if (!rows) return false;
            events = *rows;
            return events.size() >= 3;
        },
        10000));
    QStringList kinds;
    for (const auto& e : events) kinds << e.kind;
    EXPECT_TRUE(kinds.contains("load")) << kinds.join(',').toStdString();
    EXPECT_TRUE(kinds.contains("backup")) << kinds.join(',').toStdString();
    EXPECT_TRUE(kinds.contains("write")) << kinds.join(',').toStdString();
    for (const auto& e : events) EXPECT_EQ(e.toolVersion, "1.2.0");

    main.findChild<QToolButton*>("bHistory")->click();
    QWidget* history = topLevel("HistoryWindow");
    ASSERT_TRUE(history && history->isVisible());
    auto* devices = history->findChild<QListWidget*>("lDevices");
    ASSERT_GE(devices->count(), 1);
    EXPECT_TRUE(devices->item(0)->text().startsWith("70815"));
    EXPECT_EQ(history->findChild<QTableWidget*>("tEvents")->rowCount(), int(events.size()));
    app.reset();
}

// The archiver starts once the main window has shown; an event handed over before that (here,
// before the event loop ever ran) waits and still reaches the archive, stamped with the
// technician.
TEST(HistoryApp, AnEventBeforeTheArchiverStartedReachesTheArchive) {
    QTemporaryDir dir;
    test::FakePrompts prompts;
    auto app =
        std::make_unique<Application>(StartOptions{false, dir.filePath("vel-service"), &prompts});
    MainWindow& main = app->mainWindow();
    main.findChild<QLineEdit*>("eNaladchik")->setText("Иванов");
    ASSERT_NE(main.history(), nullptr);
    HistoryEvent event;
    event.kind = "load";
    event.serial = "55555";
    main.history()->record(event);
    app.reset();

    ArchiveSettings settings;
    settings.file = dir.filePath("data/archive.sqlite");
    archive::Archive a;
    ASSERT_TRUE(a.open(settings, {}));
    const auto rows = a.events("55555");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_EQ((*rows)[0].kind, "load");
    EXPECT_EQ((*rows)[0].technician, "Иванов");
}

// A corrupt archive file: the device work goes on as ever, the main window says once what is
// wrong, and the events wait in the spool; the file is left as it was.
TEST(HistoryApp, WithACorruptArchiveTheToolWorksOnAndKeepsTheEvents) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.filePath("data")));
    const QByteArray junk(6000, '#');
    ASSERT_TRUE(writeWholeFile(dir.filePath("data/archive.sqlite"), junk).ok());
    test::FakePrompts prompts;
    auto app =
        std::make_unique<Application>(StartOptions{true, dir.filePath("vel-service"), &prompts});
    MainWindow& main = app->mainWindow();
    auto* history = main.findChild<QToolButton*>("bHistory");
    // Said at start, before any device work.
    VEL_TRY_VERIFY(history->toolTip().contains("повреждён"), 10000)
        << history->toolTip().toStdString();

    connectToDemo(main);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(main.findChild<QLabel*>("lLinkState")->text().contains("архив недоступен"));
    main.findChild<QPushButton*>("sBitBtn13")->click();
    QWidget* editor = topLevel("TForm10");
    ASSERT_TRUE(editor && editor->isVisible());
    editor->findChild<QPushButton*>("sBitBtn3")->click();
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join('\n').toStdString();
    ASSERT_EQ(prompts.informations.size(), 1);
    EXPECT_TRUE(prompts.informations[0].contains("Записано"))
        << prompts.informations[0].toStdString();
    editor->close();
    app.reset();  // what is queued is spooled before the program ends

    const auto spooled = archive::Spool(dir.filePath("data/archive-spool.jsonl")).read();
    QStringList kinds;
    for (const auto& e : spooled) kinds << e.kind;
    EXPECT_EQ(kinds, (QStringList{"load", "backup", "write"}));
    QFile file(dir.filePath("data/archive.sqlite"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), junk);
}

}  // namespace
}  // namespace vel::shell
