// The device history in the whole tool: what the editor does with the built-in simulated device
// reaches the archive file from the archiver's thread, and the history window shows it.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "archive/archive.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "tests/e2e/top_level.h"
#include "tests/support/fakes.h"

namespace vel::shell {
namespace {

using test::topLevel;

TEST(HistoryApp, TheEditorsLoadBackupAndWriteReachTheArchiveAndTheHistoryWindow) {
    QTemporaryDir dir;
    test::FakePrompts prompts;
    auto app =
        std::make_unique<Application>(StartOptions{true, dir.filePath("vel-service"), &prompts});
    MainWindow& main = app->mainWindow();
    auto* connect = main.findChild<QPushButton*>("sBitBtn10");
    connect->click();
    QTRY_VERIFY_WITH_TIMEOUT(connect->text() != "Отмена", 12000);
    ASSERT_EQ(connect->text(), "Отключиться");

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
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            archive::Archive a;
            if (!a.open(settings, {})) return false;
            const auto rows = a.events("70815");
            if (!rows) return false;
            events = *rows;
            return events.size() >= 3;
        }(),
        10000);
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

}  // namespace
}  // namespace vel::shell
