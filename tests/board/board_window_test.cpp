/*
 * Widget tests of BoardWindow. Fakes stand in for the link (FakeTransport queues replies and
 * records every frame written) and for the sound (CountingAlarm). Most tests call pollTick() by
 * hand instead of waiting for the 500 ms timer, then read the labels, panels and buttons by their
 * object names. They check that polling is armed only while the window is shown and the link is
 * usable, and that the layout, the sound button, text fitting, splitter shares and panel hiding
 * rules hold. BoardEndToEnd instead runs the real TCP link against the simulated device and waits
 * in real time.
 */
#include "board/board_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QResizeEvent>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "board/alarm_player.h"
#include "link/exchanges.h"
#include "link/link_state.h"
#include "link/tcp_transport.h"
#include "sim/simulated_device.h"
#include "tests/support/fakes.h"

namespace vel::board {
namespace {

// plays counts the play() calls; output lets a test pretend there is no audio device.
struct CountingAlarm : AlarmPlayer {
    int plays = 0;
    // hasOutput() returns this, so a test can switch it off before show().
    bool output = true;
    void play() override { ++plays; }
    bool hasOutput() const override { return output; }
};

sim::Status statusWith(std::uint16_t indicator, std::int16_t load1) {
    // Zero-filled, so the other load is 0 and no error bit is set; the offsets are the same as the
    // board logic tests use.
    sim::Status s{};
    s[14] = static_cast<std::uint8_t>(indicator & 0xFF);
    s[15] = static_cast<std::uint8_t>(indicator >> 8);
    s[17] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(load1) & 0xFF);
    s[18] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(load1) >> 8);
    s[31] = 0x5A;  // a wrong CRC: the board does not look at it
    return s;
}

// Members are built in declaration order: exchanges needs transport and pause first, and window
// needs exchanges, status and alarm, so the order must stay as it is.
struct BoardWindowTest : ::testing::Test {
    test::FakeTransport transport;
    test::FakePause pause;
    link::Exchanges exchanges{transport, pause};
    monitoring::StatusRecord status;
    CountingAlarm alarm;
    BoardWindow window{exchanges, status, alarm};

    // Russian formatting gives the decimal comma the texts below expect.
    void SetUp() override { window.setLocale(QLocale(QLocale::Russian, QLocale::Russia)); }
    // Looked up by object name, so renaming the label breaks these tests.
    QLabel* first() { return window.findChild<QLabel*>("FirstInd"); }
    QFrame* panel(const char* name) { return window.findChild<QFrame*>(name); }
};

TEST(BoardResume, AReconnectToTheSameDeviceArmsThePollAgain) {
    test::FakeTransport transport;
    test::FakePause pause;
    link::LinkState state;
    // With a LinkState, the window follows the link's connect, reconnect and resume events.
    link::Exchanges exchanges{transport, pause, &state};
    monitoring::StatusRecord status;
    CountingAlarm alarm;
    BoardWindow window{exchanges, status, alarm};
    window.setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    state.setConnected("127.0.0.1:8888");
    window.show();
    // The next read fails as a closed connection, so this tick disarms the poll.
    transport.failNextRead = link::LinkError::Kind::Closed;
    window.pollTick();
    EXPECT_FALSE(window.pollArmed());
    // While reconnecting, the poll stays off and the label shows the no-link text instead of a
    // stale value.
    state.setReconnecting(1);
    EXPECT_FALSE(window.pollArmed()) << "polled while dialling";
    EXPECT_EQ(window.findChild<QLabel*>("FirstInd")->text(), "НЕТ СВЯЗИ");
    // A resume rearms the poll only while the window is shown.
    state.setResumed(2000);
    ASSERT_TRUE(window.pollArmed());
    // The queued reply answers the next request; 2817 hundredths shows as "28,2".
    transport.push(statusWith(2817, 9500));
    window.pollTick();
    EXPECT_EQ(window.findChild<QLabel*>("FirstInd")->text(), "28,2");
    window.close();
    // After close(), a resume must leave the poll off.
    state.setResumed(10);
    EXPECT_FALSE(window.pollArmed()) << "a closed board started polling";
}

TEST_F(BoardWindowTest, LayoutAndNames) {
    EXPECT_EQ(window.objectName(), "TfTablo");
    // Frameless and maximised by default.
    EXPECT_TRUE(window.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    for (const char* name : {"sPanel1", "sPanel2", "sPanel3"}) EXPECT_NE(panel(name), nullptr);
    EXPECT_EQ(panel("sPanel3")->height(), 36);
    EXPECT_NE(window.findChild<QSplitter*>("sSplitter1"), nullptr);
    EXPECT_EQ(window.findChild<QLabel*>("SecondInd")->text(), "");
    EXPECT_EQ(window.findChild<QToolButton*>("sSpeedButton1")->text(), "X");
    auto* timer = window.findChild<QTimer*>("Timer1");
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 500);
    EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    // The timer exists with its 500 ms precise interval but only starts when the window is shown.
    EXPECT_FALSE(timer->isActive());
}

TEST_F(BoardWindowTest, TickShowsValueColourAndSoundsThenFailureStopsThePoll) {
    window.show();
    // show() arms the poll.
    ASSERT_TRUE(window.pollArmed());
    const sim::Status reply = statusWith(2817, 9500);
    transport.push(reply);
    window.pollTick();
    // The first frame written is the board's status request, compared byte for byte as hex text.
    EXPECT_EQ(test::hexBytes(transport.writes.at(0)), "0B 03 00 00 00 00 A2 D2 0D 0A");
    EXPECT_EQ(first()->text(), "28,2");
    // Load 1 of 9500 (95 %) is yellow, and yellow text is drawn in pure yellow.
    EXPECT_EQ(first()->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    // The first tick sounds once, as in the logic tests.
    EXPECT_EQ(alarm.plays, 1);
    EXPECT_TRUE(window.pollArmed());

    window.pollTick();  // no reply queued: the exchange fails
    // A failed exchange disarms the poll.
    EXPECT_FALSE(window.pollArmed());
    // Not the last value: a frozen number reads as "safe".
    EXPECT_EQ(first()->text(), "НЕТ СВЯЗИ");
    EXPECT_EQ(first()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    window.pollTick();
    // One frame for each of the two earlier ticks, the failed one included; the disarmed third
    // tick adds none.
    EXPECT_EQ(transport.writes.size(), 2u) << "a disarmed poll sends nothing";

    window.close();
    // Reopening after a failure rearms the poll and still shows the no-link text.
    window.show();  // reopening arms it again, and still says the link was lost
    EXPECT_TRUE(window.pollArmed());
    EXPECT_EQ(first()->text(), "НЕТ СВЯЗИ");
    transport.push(reply);
    window.pollTick();
    EXPECT_EQ(first()->text(), "28,2");
    window.close();
    window.show();  // a good last tick is not shown again as if it were live
    // After a good tick, closing and reopening clears the label.
    EXPECT_EQ(first()->text(), "");
    window.close();
    // Closing disarms the poll.
    EXPECT_FALSE(window.pollArmed());
}

TEST_F(BoardWindowTest, SoundButtonTogglesStateAndPicture) {
    auto* sound = window.findChild<QToolButton*>("bSound");
    // Picture of the sound-on state, kept to check that the icon changes.
    const QImage on = sound->icon().pixmap(24, 24).toImage();
    sound->click();
    EXPECT_FALSE(window.logic().soundOn());
    // The button's Tag property tracks the state: −1 when off, 0 when on.
    EXPECT_EQ(sound->property("Tag").toInt(), -1);
    EXPECT_NE(sound->icon().pixmap(24, 24).toImage(), on);
    sound->click();
    EXPECT_TRUE(window.logic().soundOn());
    EXPECT_EQ(sound->property("Tag").toInt(), 0);
    EXPECT_EQ(sound->toolTip(), "Звук включён");
    alarm.output = false;
    window.show();
    // hasOutput() is read on show(), so the tooltip then says there is no sound device.
    EXPECT_EQ(sound->toolTip(), "Нет звукового устройства") << "promised a sound it cannot make";
}

// The widest texts the board can show, at several screen sizes: the window stays the size it
// was given, all of the text fits, and the controls stay reachable.
TEST_F(BoardWindowTest, EveryValueFitsWhole) {
    // showNormal() undoes the default maximised state so that resize() takes effect.
    window.showNormal();
    const QSize screens[] = {{1366, 768}, {1920, 1080}, {1024, 600}, {800, 480}, {640, 360}};
    const QString texts[] = {"100,0", "655,3", "E-255", "НЕТ СВЯЗИ", "0,0"};
    auto* close = window.findChild<QToolButton*>("sSpeedButton1");
    auto* sound = window.findChild<QToolButton*>("bSound");
    for (const QSize& screen : screens) {
        window.resize(screen);
        for (const QString& text : texts) {
            first()->setText(text);
            // A resize event with an unchanged size is sent by hand so the window refits the
            // label's font to the text just set.
            QResizeEvent ev(window.size(), window.size());
            QApplication::sendEvent(&window, &ev);
            // Lets the layouts settle before the geometry is measured.
            QApplication::processEvents();
            const std::string at = text.toStdString() + " at " + std::to_string(screen.width()) +
                                   "x" + std::to_string(screen.height());
            EXPECT_EQ(window.size(), screen) << at;
            // The window must be able to shrink to each screen width without its layout forcing it
            // wider.
            EXPECT_LE(window.minimumSizeHint().width(), screen.width()) << at;
            // Metrics of the label's font after fitting: the whole text must fit the label's width
            // and height.
            const QFontMetrics m(first()->font());
            EXPECT_LE(m.horizontalAdvance(text), first()->width()) << at;
            EXPECT_LE(m.height(), first()->height()) << at;
            // The fitted font is never larger than indicatorFontSize allows for the label's
            // current size.
            EXPECT_LE(first()->font().pointSize(),
                      std::max(indicatorFontSize(first()->height(), first()->width()), 1))
                << at;

            for (QWidget* b : {static_cast<QWidget*>(close), static_cast<QWidget*>(sound)}) {
                // mapTo gives the button's top-left corner in window coordinates, so r is its
                // rectangle inside the window.
                const QRect r(b->mapTo(&window, QPoint(0, 0)), b->size());
                EXPECT_TRUE(window.rect().contains(r))
                    << at << " " << b->objectName().toStdString();
            }
        }
    }
}

// First shown on a small or scaled screen (683x384 is 1366x768 at scale 2), the second
// indicator keeps its designed share and the first one's digits stay large; a split the user
// makes stays as they left it.
TEST(BoardWindowSplit, TheIndicatorsKeepTheirSharesOnEveryScreen) {
    test::FakeTransport transport;
    test::FakePause pause;
    link::Exchanges exchanges{transport, pause};
    monitoring::StatusRecord status;
    CountingAlarm alarm;
    // 683×384 is 1366×768 at scale 2, and 640×360 is the smallest screen tried.
    for (const QSize size : {QSize(683, 384), QSize(1366, 768), QSize(640, 360)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        // A new window for each size, so each one is first shown at that size.
        BoardWindow window{exchanges, status, alarm};
        window.setGeometry(QRect(QPoint(0, 0), size));
        window.showNormal();
        QApplication::processEvents();
        auto* first = window.findChild<QWidget*>("sPanel1");
        auto* second = window.findChild<QWidget*>("sPanel2");
        const int both = first->height() + second->height();
        // Second panel's share of both panels' heights must be within 0.03 of 166/600 (about
        // 0.28).
        EXPECT_NEAR(double(second->height()) / both, 166.0 / 600.0, 0.03);
        auto* digits = window.findChild<QLabel*>("FirstInd");
        digits->setText("100,0");
        QResizeEvent resized(window.size(), window.size());
        QApplication::sendEvent(&window, &resized);
        // The digits' font must be at least half the first panel's height, so the first indicator
        // stays large.
        EXPECT_GE(QFontMetrics(digits->font()).height(), first->height() / 2);
    }
    BoardWindow window{exchanges, status, alarm};
    window.setGeometry(0, 0, 683, 384);
    window.showNormal();
    QApplication::processEvents();
    auto* splitter = window.findChild<QSplitter*>("sSplitter1");
    // setSizes does not emit splitterMoved itself; the signal is emitted by hand to act as a
    // user's drag.
    splitter->setSizes({300, 40});
    emit splitter->splitterMoved(300, 1);
    window.resize(683, 380);
    QApplication::processEvents();
    // Had the 166/600 share been applied again, the second panel would be near 100 px at this
    // height; under 60 means the user's 300:40 split was kept.
    EXPECT_LT(window.findChild<QWidget*>("sPanel2")->height(), 60) << "the user's split was kept";
}

TEST_F(BoardWindowTest, ButtonRulesNeverHideBothIndicators) {
    window.show();
    // Index 0 is the first label and 1 the second; buttons holds left then right.
    QLabel* inds[] = {first(), window.findChild<QLabel*>("SecondInd")};
    const Qt::MouseButton buttons[] = {Qt::LeftButton, Qt::RightButton};
    // Every sequence of four presses, from the state show leaves.
    for (int code = 0; code < 256; ++code) {
        // Both panels are shown again before each sequence, so all 256 start from the same state.
        panel("sPanel1")->show();
        panel("sPanel2")->show();
        for (int step = 0; step < 4; ++step) {
            // Two bits per step: bit 0 picks the label, bit 1 the mouse button. Code 6 gives step
            // 0 pick 2 (first label, right), step 1 pick 1 (second label, left), then two left
            // presses on the first label.
            const int pick = (code >> (2 * step)) & 3;
            QTest::mousePress(inds[pick & 1], buttons[pick >> 1]);
            QTest::mouseRelease(inds[pick & 1], buttons[pick >> 1]);
            ASSERT_TRUE(panel("sPanel1")->isVisible() || panel("sPanel2")->isVisible())
                << "sequence " << code << " step " << step;
        }
    }
    panel("sPanel1")->show();
    panel("sPanel2")->show();
    // A right press on a label hides its panel.
    QTest::mousePress(first(), Qt::RightButton);
    EXPECT_FALSE(panel("sPanel1")->isVisible());
    // A right press on the second label while the first panel is hidden brings the first back and
    // hides nothing.
    QTest::mousePress(inds[1], Qt::RightButton);  // the other one is hidden: shows it instead
    EXPECT_TRUE(panel("sPanel1")->isVisible());
    EXPECT_TRUE(panel("sPanel2")->isVisible());
    QTest::mousePress(first(), Qt::RightButton);
    // A left press on the second label while the first panel is hidden also brings the first panel
    // back.
    QTest::mousePress(inds[1], Qt::LeftButton);
    EXPECT_TRUE(panel("sPanel1")->isVisible());
}

// The real board over TCP against the simulated device.
struct BoardEndToEnd : ::testing::Test {
    // Declared before the link so its listening port exists when SetUp connects.
    sim::SimulatedDevice device;
    link::TcpTransport tcp;
    // A real pause instead of FakePause, for a real TCP exchange.
    link::ResponsivePause pause;
    link::Exchanges exchanges{tcp, pause};
    monitoring::StatusRecord status;
    CountingAlarm alarm;
    BoardWindow window{exchanges, status, alarm};

    // start() returns the simulated device's port, and the transport connects to it before each
    // test.
    void SetUp() override { tcp.connectTo("127.0.0.1", device.start()); }
};

TEST_F(BoardEndToEnd, PollsWithItsOwnRequestEveryHalfSecond) {
    window.show();
    // 2.3 s at one poll per 500 ms allows four or five requests, depending on when the first goes
    // out.
    QTest::qWait(2300);
    window.close();
    const auto frames = device.received();
    ASSERT_GE(frames.size(), 4u);
    ASSERT_LE(frames.size(), 5u);
    for (const auto& f : frames)
        EXPECT_EQ(test::hexBytes(f.bytes), "0B 03 00 00 00 00 A2 D2 0D 0A");
    for (std::size_t i = 1; i < frames.size(); ++i) {
        // Gaps between the device's timestamps must stay between 490 and 600 ms.
        const double gap = frames[i].atMs() - frames[i - 1].atMs();
        EXPECT_GE(gap, 490.0);  // the device stamps frames when its thread gets to them
        EXPECT_LT(gap, 600.0);
    }
    EXPECT_EQ(alarm.plays, 1) << "the first tick sounds once";
    EXPECT_FALSE(window.findChild<QLabel*>("FirstInd")->text().isEmpty());
}

TEST_F(BoardEndToEnd, SilentDeviceStopsThePollAfterOneFailedTick) {
    // The device never answers, so the first request fails and disarms the poll.
    device.setFaults({*sim::parseFault("silent")});
    window.show();
    QTest::qWait(2800);
    EXPECT_FALSE(window.pollArmed());
    // Only the one failed request arrives in 2.8 s: a disarmed board sends no more.
    EXPECT_EQ(device.received().size(), 1u);
    window.close();
}

}  // namespace
}  // namespace vel::board
