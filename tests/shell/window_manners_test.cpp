#include "shell/window_manners.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "tests/support/qt_try.h"

namespace vel::shell {
namespace {

struct WindowMannersTest : ::testing::Test {
    WindowManners manners;
    void SetUp() override { qApp->installEventFilter(&manners); }
    void TearDown() override { qApp->removeEventFilter(&manners); }
};

TEST_F(WindowMannersTest, EnterPressesTheFocusedButton) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* first = new QPushButton("Первая", &window);
    auto* second = new QPushButton("Вторая", &window);
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    QApplication::setActiveWindow(&window);
    int clicks = 0;
    QObject::connect(second, &QPushButton::clicked, [&] { ++clicks; });
    second->setFocus();
    QTest::keyClick(second, Qt::Key_Return);
    VEL_TRY_COMPARE(clicks, 1, 5000);
    second->setEnabled(false);
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::qWait(200);
    EXPECT_EQ(clicks, 1) << "the wrong button was pressed";
}

TEST_F(WindowMannersTest, EscapeClosesOnlyTheWindowsThatMayClose) {
    for (const char* name : {"TForm9", "TForm11", "TForm10", "TFormNormir", "TForm1"}) {
        QWidget window;
        window.setObjectName(name);
        auto* button = new QPushButton("x", &window);
        window.show();
        QApplication::setActiveWindow(&window);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Escape);
        const bool shouldClose = QString(name) != "TFormNormir" && QString(name) != "TForm1";
        EXPECT_EQ(window.isVisible(), !shouldClose) << name;
    }
}

TEST_F(WindowMannersTest, NoWindowOpensLargerThanItsScreenOrPartlyOffIt) {
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    window.setMinimumSize(avail.width() + 300, avail.height() + 200);
    window.move(avail.right() - 50, avail.bottom() - 50);
    window.show();
    EXPECT_TRUE(avail.contains(window.frameGeometry()))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
}

}  // namespace
}  // namespace vel::shell
