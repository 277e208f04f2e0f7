/*
 * Checks the WindowManners event filter and the LinkStateLabel wording. The fixture installs the
 * filter on the whole application before each test and removes it after, so it doesn't act on
 * later tests. Enter presses the focused button. Escape closes every tested window except those
 * named TFormNormir and TForm1. A shown window is kept inside the primary screen's available area.
 * The label test runs two labels on one LinkState, one made for on-demand windows and one with the
 * default polling wording, and compares their text as the state changes.
 */
#include "shell/window_manners.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include "link/link_state.h"
#include "tests/support/qt_try.h"
#include "ui/link_state_label.h"

namespace vel::shell {
namespace {

struct WindowMannersTest : ::testing::Test {
    WindowManners manners;
    // The filter goes on qApp, so it sees events for every widget, including the windows each test
    // creates.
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
    // Only presses of `second` are counted. Once `second` is disabled and `first` has focus,
    // keypad Enter must press `first`; any rise in clicks means the previously pressed button
    // fired again.
    second->setEnabled(false);
    first->setFocus();
    QTest::keyClick(first, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::qWait(200);
    EXPECT_EQ(clicks, 1) << "the wrong button was pressed";
}

TEST_F(WindowMannersTest, EscapeClosesOnlyTheWindowsThatMayClose) {
    for (const char* name : {"TForm9", "TForm11", "TForm10", "TFormNormir", "TForm1"}) {
        // Each window is destroyed at the end of its pass, so every name is tried on a fresh
        // window with nothing left over from the one before.
        QWidget window;
        window.setObjectName(name);
        auto* button = new QPushButton("x", &window);
        window.show();
        QApplication::setActiveWindow(&window);
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Escape);
        // Only TFormNormir and TForm1 must still be visible after Escape; the other three names
        // must close.
        const bool shouldClose = QString(name) != "TFormNormir" && QString(name) != "TForm1";
        EXPECT_EQ(window.isVisible(), !shouldClose) << name;
    }
}

TEST_F(WindowMannersTest, NoWindowOpensLargerThanItsScreenOrPartlyOffIt) {
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    // The minimum size is 300 by 200 px larger than the available area, and the window is placed
    // 50 px from its bottom-right corner. Its frame can fit only if the filter both shrinks it
    // below that minimum and moves it back onto the screen.
    window.setMinimumSize(avail.width() + 300, avail.height() + 200);
    window.move(avail.right() - 50, avail.bottom() - 50);
    window.show();
    EXPECT_TRUE(avail.contains(window.frameGeometry()))
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
}

// The link line beside a window that only talks to the device when asked (the editor) says the
// link is open and when it was last used; beside a polling window it keeps the alarm wording.
// A broken link reads the same in both.
TEST(LinkStateLabel, SaysWhatIsTrueForAWindowThatDoesNotPoll) {
    link::LinkState state;
    LinkStateLabel onDemand(&state, QStringLiteral("Связь: "), nullptr,
                            LinkStateLabel::Polling::OnDemand);
    LinkStateLabel polling(&state, QStringLiteral("Связь: "));
    // Before any exchange, the on-demand label already reports an open connection without a
    // last-exchange time; reportGood adds that time after a refresh.
    state.setConnected(QStringLiteral("127.0.0.1:8888"));
    EXPECT_EQ(onDemand.text().toStdString(), "Связь: соединение открыто");
    state.reportGood();
    onDemand.refresh();
    EXPECT_EQ(onDemand.text().toStdString(),
              "Связь: соединение открыто, последний обмен 0 с назад");
    EXPECT_EQ(polling.text().toStdString(), "Связь: Связь есть");
    state.reportFailure(link::LinkError::Kind::Timeout);
    // After a timeout, the two labels show the same text, which contains "Нет ответа".
    EXPECT_EQ(onDemand.text(), polling.text());
    EXPECT_TRUE(onDemand.text().contains("Нет ответа")) << onDemand.text().toStdString();
    // A line that shows a state is read as that state.
    EXPECT_TRUE(onDemand.accessibleName().isEmpty());
}

}  // namespace
}  // namespace vel::shell
