/*
 * Drives the normalization window through its widgets and checks what each release, field change,
 * relay box and close sends over the transport, which words reach the host, and what the prompts
 * show. Widgets are looked up by object name with the rig's find helper. The tests also call
 * enter, tick and the post methods on the rig's sm member directly, so a test can stage a key or a
 * recalculation and then run a tick to see it go out. The last test repeats a whole normalization
 * against the simulated device over TCP and checks the frames the device received, the spacing of
 * the entry commands and the calibration block left behind.
 */
#include "normalization/normalization_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "link/tcp_transport.h"
#include "sim/simulated_device.h"
#include "tests/normalization/device_script.h"

namespace vel::normalization {
namespace {

// gtest builds a new fixture for each test, so every test starts with a fresh window, host record,
// transport and prompts from the rig.
struct NormalizationWindowTest : ::testing::Test, test::NormalizationWindowRig {};

// The two fields are filled first, so the check shows that show empties all five fields rather
// than only finding them empty. Only the first four of the eight relay boxes are visible, and the
// poll timer runs at 1000 ms.
TEST_F(NormalizationWindowTest, ShowEmptiesTheFieldsAndAnnouncesItself) {
    find<QLineEdit>("eNol")->setText("123");
    find<QLineEdit>("eFakt")->setText("5");
    window.show();
    for (const char* f : {"eNol", "eNominal", "eDelta", "eNeed", "eFakt"}) {
        EXPECT_TRUE(find<QLineEdit>(f)->text().isEmpty()) << f;
    }
    EXPECT_EQ(host.words.last(), "WiFiServiceOn");
    EXPECT_EQ(window.objectName(), "TFormNormir");
    for (int i = 1; i <= 8; ++i) {
        EXPECT_EQ(find<QCheckBox>(qPrintable(QString("sCheckBox%1").arg(i)))->isVisibleTo(&window),
                  i <= 4);
    }
    EXPECT_EQ(find<QTimer>("Timer1")->interval(), 1000);
}

// Both keys are released before the tick, but keyWrites holds only the first key's write. The 100
// % key stays posted for a later tick. Each release still sends its own host word at once, in
// release order.
TEST_F(NormalizationWindowTest, KeysPostedBeforeATickGoOneAtATime) {
    sm.enter();
    window.show();
    release("bNol");
    release("bNominal");
    sm.tick();
    EXPECT_EQ(keyWrites(), QStringList{"1"});
    EXPECT_TRUE(sm.fullKeyPosted());
    EXPECT_EQ(host.words.mid(host.words.size() - 2), (QStringList{"WiFiBtn1", "WiFiBtn2"}));
}

// The 100 % key is posted first. Setting status byte 4 makes the next release post nothing, and
// that release also clears the key that was already posted.
TEST_F(NormalizationWindowTest, ReleaseWhileTheDeviceReportsAnErrorPostsNothing) {
    sm.enter();
    release("bNominal");
    status.bytes[4] = 0x10;
    release("bNol");
    EXPECT_FALSE(sm.zeroKeyPosted());
    EXPECT_FALSE(sm.fullKeyPosted()) << "a key posted earlier is cleared too";
}

// A right-button release posts the zero key but adds no host word. A later left release of bVibor
// does send its word, so the word depends on the mouse button, not on the widget.
TEST_F(NormalizationWindowTest, RightButtonReleasePostsWithoutAWord) {
    const auto words = host.words.size();
    release("bNol", Qt::RightButton);
    EXPECT_TRUE(sm.zeroKeyPosted());
    EXPECT_EQ(host.words.size(), words);
    release("bVibor");
    EXPECT_EQ(host.words.last(), "WiFiBtn3");
}

// Only a text change that parses to a nonzero number enables the button, and no change disables
// it. The click with 0 in the field warns, posts nothing, greys the button and still sends its
// host word.
TEST_F(NormalizationWindowTest, RecalculationButtonWarnsAndEnables) {
    auto* fakt = find<QLineEdit>("eFakt");
    auto* button = find<QToolButton>("bPeres4et");
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), "Выполнить пересчёт Qном");
    fakt->setText("abc");  // not a number: counts as 0 and enables nothing
    EXPECT_FALSE(button->isEnabled());
    fakt->setText("800");
    ASSERT_TRUE(button->isEnabled());
    fakt->setText("0");
    EXPECT_TRUE(button->isEnabled()) << "never disabled by a change";
    release("bPeres4et");
    EXPECT_EQ(prompts.informations,
              QStringList{"Значение в поле \"Реально нагружено\" отсутствует или равно нулю! "
                          "Пересчёт не произведён."});
    EXPECT_FALSE(sm.recalcPosted());
    EXPECT_FALSE(button->isEnabled()) << "the click disables it";
    EXPECT_EQ(host.words.last(), "WiFiPereschet");
    // Typing 750 enables the button again. That is why this release can post, since a greyed
    // button ignores releases.
    fakt->setText("750");
    release("bPeres4et");
    EXPECT_TRUE(sm.recalcPosted());
}

// The button is disabled by hand to get the state a click leaves. The release then neither posts
// nor warns, even with the field empty.
TEST_F(NormalizationWindowTest, AGreyedRecalculationButtonDoesNothing) {
    auto* fakt = find<QLineEdit>("eFakt");
    auto* button = find<QToolButton>("bPeres4et");
    fakt->setText("5");
    ASSERT_TRUE(button->isEnabled());
    button->setEnabled(false);  // as after a click
    release("bPeres4et");
    EXPECT_FALSE(sm.recalcPosted()) << "a release on the greyed button posted a recalculation";
    fakt->clear();
    release("bPeres4et");
    EXPECT_TRUE(prompts.informations.isEmpty()) << "the greyed button warned";
}

// After show the load field holds the focus. The loop walks the focus chain from it and records
// the next five widgets that Tab would reach.
TEST_F(NormalizationWindowTest, TheLoadFieldComesFirstAndTheKeysFollowInTheirOrder) {
    window.show();
    EXPECT_EQ(window.focusWidget(), find<QLineEdit>("eFakt"));
    QStringList chain;
    QWidget* w = find<QLineEdit>("eFakt");
    for (int i = 0; i < 5; ++i) {
        w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus)) w = w->nextInFocusChain();
        chain << w->objectName();
    }
    EXPECT_EQ(chain, (QStringList{"bVibor", "bNol", "bNominal", "bPeres4et", "sCheckBox1"}));
}

// The relay frame holds every box's state, not only the one clicked. A keyboard toggle changes the
// box but sends nothing.
TEST_F(NormalizationWindowTest, RelayReleaseSendsAllEightStatesKeyboardNothing) {
    window.show();
    auto* box1 = find<QCheckBox>("sCheckBox1");
    auto* box3 = find<QCheckBox>("sCheckBox3");
    box1->setChecked(true);
    // A mouse click near the box's left edge goes through the release path. box1 was set with
    // setChecked, yet it still counts in the frame that is sent.
    QTest::mouseClick(box3, Qt::LeftButton, {}, QPoint(6, box3->height() / 2));
    ASSERT_TRUE(box3->isChecked());
    ASSERT_FALSE(transport.writes.empty());
    const auto& sent = transport.writes.back();
    EXPECT_EQ(sent[1], 0x04);
    // 0x05 is bit 0 for box1 plus bit 2 for box3.
    EXPECT_EQ(sent[5], 0x05);
    EXPECT_EQ(host.words.last(), "WiFiReles");
    const auto count = transport.writes.size();
    box3->setFocus();
    QTest::keyClick(box3, Qt::Key_Space);
    EXPECT_FALSE(box3->isChecked());
    EXPECT_EQ(transport.writes.size(), count);
}

// After close the poll is disarmed, the timer is stopped, the label is cleared, the host is locked
// once and gets WiFiServiceOff, and one frame, the leave, is written. The lock timer and the
// connect action each run once.
TEST_F(NormalizationWindowTest, CloseDisarmsLocksLeavesAndDisconnectsInOrder) {
    sm.enter();
    window.show();
    find<QLabel>("Label1")->setText("1  Д1:100");
    // Earlier writes are dropped so the single-write check counts only what close sends.
    transport.writes.clear();
    window.close();
    EXPECT_FALSE(sm.pollArmed());
    EXPECT_FALSE(find<QTimer>("Timer1")->isActive());
    EXPECT_TRUE(find<QLabel>("Label1")->text().isEmpty());
    EXPECT_EQ(host.locks, 1);
    EXPECT_EQ(host.words.last(), "WiFiServiceOff");
    ASSERT_EQ(transport.writes.size(), 1u);
    EXPECT_EQ(test::hexBytes(transport.writes[0]), "0B 04 02 00 00 00 00 4F 0D 0A");
    EXPECT_EQ(host.lockTimers, 1);
    EXPECT_EQ(host.connectActions, 1);
}

// Close still starts the lock timer in two cases. In the first, the link was lost at entry and no
// leave is attempted. In the second, the link is up but the transport is closed, so the leave
// fails.
TEST_F(NormalizationWindowTest, TheLockEndsEvenWhenTheLeaveCannotBeSent) {
    device.silent = true;
    sm.enter();  // link lost
    ASSERT_TRUE(sm.linkLost());
    // The failed entry has already started a lock timer through its own leave-and-lock path, so
    // the count is reset and only close's timer is counted.
    host.lockTimers = 0;
    transport.writes.clear();
    window.show();
    window.close();
    EXPECT_TRUE(transport.writes.empty()) << "no leave with the link lost";
    EXPECT_EQ(host.lockTimers, 1);

    device.silent = false;
    sm.enter();
    transport.open = false;  // the leave fails
    window.show();
    window.close();
    EXPECT_EQ(host.lockTimers, 2);
}

// Codes 1200 and 3400 for sensor 0 show as the 0 % and 100 % fields, with delta 3400 − 1200 =
// 2200. Swapping the codes gives 1200 − 3400 = −2200.
TEST_F(NormalizationWindowTest, ValuesFromATick) {
    device.setCalibration(0, 0, 1200, 3400);
    const float nominal = 2.5f;
    // memcpy puts the float's bytes into settings bytes 0 to 3 in native order, which is where
    // eNeed's value is taken from.
    std::memcpy(device.settings.data(), &nominal, 4);
    sm.enter();
    window.show();
    sm.tick();
    EXPECT_EQ(find<QLineEdit>("eNol")->text(), "1200");
    EXPECT_EQ(find<QLineEdit>("eNominal")->text(), "3400");
    EXPECT_EQ(find<QLineEdit>("eDelta")->text(), "2200");
    // The nominal load as the device holds it, not truncated to 2.
    EXPECT_EQ(find<QLineEdit>("eNeed")->text(), QLocale().toString(2.5, 'g', 7));
    EXPECT_EQ(find<QLabel>("lRegim")->text(), "1");
    device.setCalibration(0, 0, 3400, 1200);
    sm.postZeroKey();
    // A key's tick ends right after the key, so a second tick is needed to reload the block and
    // show the swapped codes.
    sm.tick();
    sm.tick();
    EXPECT_EQ(find<QLineEdit>("eDelta")->text(), "-2200");
    window.close();
}

// The whole normalization against the simulated device over TCP.
TEST(NormalizationEndToEnd, EntryKeysRecalculationAndClose) {
    // The rig's device starts with live codes 5000, 6000, 7000 and 8000 for its four sensors.
    test::SimulatedServiceRig rig({5000, 6000, 7000, 8000});
    // A structured binding unpacks the rig by position, so this order must match the order of the
    // rig's members.
    auto& [device, tcp, pause, exchanges, status, record, host, prompts, sm, window] = rig;

    sm.enter();
    const auto entry = device.received();
    ASSERT_EQ(entry.size(), 3u);
    EXPECT_EQ(test::hexBytes(entry[0].bytes), "0B 04 01 00 00 00 00 0B 0D 0A");
    EXPECT_EQ(test::hexBytes(entry[1].bytes), "0B 03 01 00 00 00 00 9F 0D 0A");
    EXPECT_EQ(test::hexBytes(entry[2].bytes), "0B 01 02 00 00 20 00 A9 0D 0A");
    // Enter and the status read are about 2 s apart, matching the 2000 ms pause after enter. The
    // 2300 ms ceiling leaves room for scheduling on a real socket.
    EXPECT_GE(entry[1].atMs() - entry[0].atMs(), 1990.0);
    EXPECT_LT(entry[1].atMs() - entry[0].atMs(), 2300.0);
    ASSERT_FALSE(sm.linkLost());
    window.show();

    sm.postZeroKey();
    sm.tick();
    // The 0 % key has latched sensor 1's live 5000. Freezing the live code at 9000 makes the 100 %
    // key latch 9000.
    rig.freeze({9000, 6000, 7000, 8000});
    sm.postFullKey();
    sm.tick();
    sm.tick();  // reload and show
    EXPECT_EQ(window.findChild<QLineEdit*>("eNol")->text(), "5000");
    EXPECT_EQ(window.findChild<QLineEdit*>("eNominal")->text(), "9000");
    EXPECT_EQ(window.findChild<QLineEdit*>("eNeed")->text(), "10");

    window.findChild<QLineEdit*>("eFakt")->setText("8");
    sm.postRecalculation();
    sm.tick();
    // Sensor 0 in mode 0 keeps its 0 % code at bytes 0 and 1 and its 100 % code at bytes 8 and 9,
    // both little-endian. The recalculation with need 10 and load 8 gives 5000 + (9000 − 5000) ×
    // 10 / 8 = 10000.
    const auto cal = rig.calibrationBlock();
    EXPECT_EQ(cal[0] | (cal[1] << 8), 5000);
    EXPECT_EQ(cal[8] | (cal[9] << 8), 10000);
    EXPECT_EQ(cal[40], 0);
    EXPECT_EQ(cal[41], 0);
    EXPECT_EQ(cal[42], 1);

    QTest::qWait(100);  // let the device take the tick's last command before the record is cleared
    device.clearReceived();
    window.close();
    QTest::qWait(100);
    const auto closing = device.received();
    ASSERT_EQ(closing.size(), 1u);
    EXPECT_EQ(test::hexBytes(closing[0].bytes), "0B 04 02 00 00 00 00 4F 0D 0A");
    EXPECT_EQ(host.locks, 1);
    EXPECT_EQ(host.lockTimers, 1);
    EXPECT_EQ(host.connectActions, 1);
    // A false serviceMode in the device's own model shows that the leave took effect on the
    // device, not only that it was written.
    EXPECT_FALSE(device.withModel([](sim::DeviceModel& m) { return m.serviceMode; }));
}

}  // namespace
}  // namespace vel::normalization
