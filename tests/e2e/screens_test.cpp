// Every window of the tool on small and scaled screens: each opens wholly on the screen's free
// area, none larger than it. The screen comes from the environment (see CMakeLists.txt); with
// VEL_SCREENSHOTS set, each window is saved there as a picture.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "shell/application.h"
#include "shell/main_window.h"
#include "tests/e2e/top_level.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_try.h"

namespace vel::shell {
namespace {

using test::topLevel;

void expectOnScreen(QWidget* w, const char* name) {
    const QRect avail = w->screen()->availableGeometry();
    const QRect frame = w->frameGeometry();
    EXPECT_TRUE(avail.contains(frame))
        << name << ": " << frame.x() << "," << frame.y() << " " << frame.width() << "x"
        << frame.height() << " on " << avail.width() << "x" << avail.height();
    const QString shots = qEnvironmentVariable("VEL_SCREENSHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        w->grab().save(QStringLiteral("%1/%2_%3x%4.png")
                           .arg(shots, QString::fromLatin1(name))
                           .arg(avail.width())
                           .arg(avail.height()));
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
    expectOnScreen(&main, "TForm1");

    for (const char* name : {"TForm9", "TForm10", "TForm11", "TfTablo", "TFormNormir"}) {
        QWidget* w = topLevel(name);
        ASSERT_NE(w, nullptr) << name;
        w->show();
        QTest::qWait(300);
        expectOnScreen(w, name);
        if (QString(name) == "TfTablo") {
            EXPECT_EQ(w->frameGeometry(), w->screen()->availableGeometry());
        }
        if (QString(name) != "TFormNormir") w->close();
    }
}

}  // namespace
}  // namespace vel::shell
