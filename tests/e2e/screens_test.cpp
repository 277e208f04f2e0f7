// Every window of the tool on small and scaled screens: each opens wholly on the screen's free
// area, its frame and title bar included, none larger than it. The screen and the window manager
// come from the environment (see CMakeLists.txt: the offscreen platform, and X with openbox);
// with VEL_SCREENSHOTS set, each window is saved there as a picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "shell/application.h"
#include "shell/main_window.h"
#include "tests/e2e/top_level.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_try.h"

namespace vel::shell {
namespace {

using test::topLevel;

// Under a window manager a window is framed a little after it is shown: wait for the frame, then
// for the placement that follows it.
void settle(QWidget* w) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        QTest::qWait(300);
        return;
    }
    static_cast<void>(QTest::qWaitFor([w] { return w->frameGeometry() != w->geometry(); }, 5000));
    QTest::qWait(2000);  // the placement that follows the framing
}

void expectOnScreen(QWidget* w, const char* name) {
    const QRect avail = w->screen()->availableGeometry();
    const QRect frame = w->frameGeometry();
    EXPECT_TRUE(avail.contains(frame))
        << name << ": " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
        << frame.height() << " on " << avail.width() << "x" << avail.height()
        << (w->isVisible() ? "" : " (not shown)") << " geometry " << w->geometry().width() << "x"
        << w->geometry().height();
    const QString shots = qEnvironmentVariable("VEL_SCREENSHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        const QString file = QStringLiteral("%1/%2_%3x%4.png")
                                 .arg(shots, QString::fromLatin1(name))
                                 .arg(avail.width())
                                 .arg(avail.height());
        // On X the whole screen as a person sees it, the window manager's frame included.
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            QApplication::processEvents();
            QProcess::execute(QStringLiteral("import"), {"-window", "root", file});
        } else {
            w->grab().save(file);
        }
    }
}

TEST(Screens, EveryWindowOpensWhollyOnTheScreen) {
    QTemporaryDir dir;
    test::FakePrompts prompts;
    Application app(StartOptions{true, dir.filePath("vel-service"), &prompts});
    MainWindow& main = app.mainWindow();
    auto* connect = main.findChild<QPushButton*>("sBitBtn10");
    connect->click();
    VEL_TRY_COMPARE(connect->text(), QString("Отключиться"), 5000);
    settle(&main);
    expectOnScreen(&main, "TForm1");

    // The history, opened from the main window (it needs no device).
    main.findChild<QToolButton*>("bHistory")->click();
    QWidget* history = topLevel("HistoryWindow");
    ASSERT_NE(history, nullptr);
    VEL_TRY_VERIFY(history->isVisible(), 5000);
    settle(history);
    expectOnScreen(history, "HistoryWindow");
    history->close();

    // Made as their first open would make them (the text log with the monitoring window).
    for (DeviceWindow which : {DeviceWindow::Monitoring, DeviceWindow::Editor, DeviceWindow::Board,
                               DeviceWindow::Normalization})
        ASSERT_NE(main.deviceWindow(which), nullptr);
    for (const char* name : {"TForm9", "TForm10", "TForm11", "TfTablo", "TFormNormir"}) {
        QWidget* w = topLevel(name);
        ASSERT_NE(w, nullptr) << name;
        w->show();
        VEL_TRY_VERIFY(w->isVisible() && !w->geometry().isEmpty(), 5000);
        settle(w);
        expectOnScreen(w, name);
        // On a screen too low for the designed monitoring window the chart gets the room.
        if (QString(name) == "TForm9" && w->screen()->availableGeometry().height() < 543) {
            auto* chart = w->findChild<QWidget*>("Chart1");
            ASSERT_NE(chart, nullptr);
            EXPECT_GE(chart->height() * 2, w->height()) << "the chart has less than half";
            EXPECT_TRUE(chart->isVisible());
        }
        if (QString(name) == "TfTablo") {
            EXPECT_EQ(w->frameGeometry(), w->screen()->availableGeometry());
        }
        if (QString(name) != "TFormNormir") w->close();
    }
}

}  // namespace
}  // namespace vel::shell
