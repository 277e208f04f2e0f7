// The whole tool as a technician drives it, against its built-in simulated device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "shell/application.h"
#include "shell/main_window.h"
#include "tests/e2e/top_level.h"
#include "tests/support/fakes.h"
#include "tests/support/wait.h"

namespace vel::shell {
namespace {

using test::topLevel;

struct AppTest : ::testing::Test {
    QTemporaryDir dir;
    test::FakePrompts prompts;
    std::unique_ptr<Application> app;

    void SetUp() override {
        app = std::make_unique<Application>(
            StartOptions{true, dir.filePath("vel-service"), &prompts});
    }
    MainWindow& main() { return app->mainWindow(); }
    QPushButton* button(const char* name) { return main().findChild<QPushButton*>(name); }
    void connect() {
        button("sBitBtn10")->click();
        ASSERT_TRUE(
            test::waitUntil([this] { return button("sBitBtn10")->text() != "Отмена"; }, 12000));
        ASSERT_EQ(button("sBitBtn10")->text(), "Отключиться");
    }
};

TEST_F(AppTest, WindowsAreCreatedHiddenAndOnlyTheMainWindowShows) {
    for (const char* name : {"TForm1", "TFormNormir", "TForm9", "TForm10", "TForm11", "TfTablo"}) {
        QWidget* w = topLevel(name);
        ASSERT_NE(w, nullptr) << name;
        EXPECT_EQ(w->isVisible(), QLatin1String(name) == QLatin1String("TForm1")) << name;
    }
    EXPECT_NE(app->demoPort(), 0);
    EXPECT_TRUE(prompts.informations.isEmpty());
}

TEST_F(AppTest, MonitorThenDisconnectClosesTheMonitoringWindow) {
    connect();
    button("sBitBtn12")->click();
    QWidget* monitoring = topLevel("TForm9");
    ASSERT_TRUE(monitoring->isVisible());
    EXPECT_EQ(monitoring->windowModality(), Qt::WindowModal);
    QTest::qWait(800);
    EXPECT_EQ(monitoring->windowTitle(), "Прямая связь");
    button("sBitBtn10")->click();  // the disconnect closes it
    EXPECT_FALSE(monitoring->isVisible());
    EXPECT_EQ(button("sBitBtn10")->text(), "Подключиться к ВЕЛ");
    EXPECT_EQ(main().outerHeight(), 67);
}

TEST_F(AppTest, EditorLoadsFromTheDevice) {
    connect();
    button("sBitBtn13")->click();
    QWidget* editor = topLevel("TForm10");
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), "Изменение параметров");
    EXPECT_EQ(editor->findChild<QLineEdit*>("eRegNum")->text(), "70815");
    editor->close();
    EXPECT_TRUE(main().isConnected());
}

TEST_F(AppTest, NormalizationEntersPollsAndItsCloseLocksAndDisconnects) {
    connect();
    button("sBitBtn3")->click();  // the entry waits 2 s on the device
    QWidget* normir = topLevel("TFormNormir");
    ASSERT_TRUE(normir->isVisible());
    QTest::qWait(1500);
    EXPECT_FALSE(normir->findChild<QLineEdit*>("eNominal")->text().isEmpty());
    EXPECT_TRUE(normir->findChild<QLabel*>("Label1")->text().startsWith("1  Д1:"));
    normir->close();
    EXPECT_FALSE(main().isConnected());
    EXPECT_FALSE(main().findChild<QFrame*>("sPanel2")->isEnabled());
    EXPECT_TRUE(main().findChild<QTimer*>("Timer1")->isActive());
    EXPECT_TRUE(prompts.informations.isEmpty()) << prompts.informations.join(" | ").toStdString();
}

TEST_F(AppTest, BoardShowsTheIndicatorAndItsCloseIsFollowedUp) {
    connect();
    button("sBitBtn5")->click();
    QWidget* board = topLevel("TfTablo");
    ASSERT_TRUE(board->isVisible());
    QTest::qWait(700);
    EXPECT_FALSE(board->findChild<QLabel*>("FirstInd")->text().isEmpty());
    board->close();
    EXPECT_FALSE(board->isVisible());
    EXPECT_TRUE(main().isConnected());
}

}  // namespace
}  // namespace vel::shell
