/*
 * Drives the main window of the service tool through its widgets, found by object name, against a
 * simulated device on loopback TCP, a recording mirror, fake prompts, and probe widgets standing
 * in for the four device windows and the service-mode entry. Each test writes any settings first,
 * builds the window with create(), then clicks buttons and checks captions, window heights,
 * visibility, mirrored words and the prompts shown. Connects run inside the event loop, so tests
 * wait for the caption to leave its cancel state, and the window's link guard decides which device
 * window may hold the link at a time. Later tests cover reconnection after a lost link, placement
 * on the screen and how disabled text looks in each skin.
 */
#include "shell/main_window.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyle>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <map>

#include "common/service_entry.h"
#include "link/exchanges.h"
#include "link/link_state.h"
#include "link/reconnector.h"
#include "link/tcp_transport.h"
#include "shell/skins.h"
#include "sim/simulated_device.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_try.h"
#include "ui/window_placement.h"

namespace vel::shell {
namespace {

// Keeps every mirrored word as Latin-1 text, in order, so tests can check the first or the last
// one sent.
struct RecordingMirror : MirrorSink {
    QStringList words;
    void send(const QByteArray& word) override { words << QString::fromLatin1(word); }
};

// Stands in for a device window: counts the close requests it receives, shown or not.
struct ProbeWindow : QWidget {
    int closeRequests = 0;
    // Accepts every close so the probe really hides, which visibility checks after a disconnect
    // rely on.
    void closeEvent(QCloseEvent* e) override {
        ++closeRequests;
        e->accept();
    }
};

// Service-mode entry stub: counts entries and real leaves, reports a lost link when told to, and
// remembers whether the device is inside service mode.
struct FakeEntry : ServiceEntry {
    int entries = 0;
    bool lost = false;
    bool inside = false;
    int leaves = 0;
    // Runs inside the entry, as clicks during its 2 s pause would.
    std::function<void()> duringEntry;
    // inside is set before the hook runs, so code in the hook sees the entry as already entered.
    void enter() override {
        ++entries;
        inside = true;
        if (duringEntry) duringEntry();
    }
    bool linkLost() const override { return lost; }
    bool entered() const override { return inside; }
    // A leave counts only when inside, so extra calls after leaving or before any entry add
    // nothing.
    void leaveIfEntered() override {
        if (inside) ++leaves;
        inside = false;
    }
};

struct MainWindowTest : ::testing::Test {
    // A fresh temporary directory per test, so the settings file and the data folders never carry
    // over between tests.
    QTemporaryDir dir;
    // The simulated device listens only after start(), which returns its port.
    sim::SimulatedDevice device;
    link::TcpTransport transport;
    link::LinkState linkState;
    RecordingMirror mirror;
    test::FakePrompts prompts;
    FakeEntry entry;
    // Declared before the device windows: they become its children and must go first.
    std::unique_ptr<MainWindow> window;
    ProbeWindow monitoring, board, editor, normalization;

    QString settingsFile() const { return dir.filePath("vel-service.INI"); }
    // Overwrites the settings file; it must run before create(), since the window reads the file
    // when it is built. The ASSERT returns only from this helper.
    void writeSettings(const QByteArray& text) {
        QFile f(settingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void create() {
        // Object names are set before the handover, so the window and the tests can tell the
        // probes apart by the form names they carry.
        monitoring.setObjectName("TForm9");
        board.setObjectName("TfTablo");
        editor.setObjectName("TForm10");
        normalization.setObjectName("TFormNormir");
        window = std::make_unique<MainWindow>(ShellPaths{dir.path() + "/", settingsFile()},
                                              transport, linkState, mirror, prompts);
        // Handed over after construction; the window then parents the probes, which is why
        // destroyWindow detaches them again.
        window->setDeviceWindows({&monitoring, &board, &editor, &normalization, &entry});
        window->show();
    }
    void destroyWindow() {
        // Detaching first keeps the window's destruction from deleting the fixture's own probe
        // members, so create() can run again in the same test.
        for (QWidget* w : {&monitoring, &board, &editor, &normalization}) w->setParent(nullptr);
        window.reset();
    }
    template <typename T>
    T* find(const char* name) {
        // A missing widget is recorded as a failure naming it, but null is still returned to the
        // caller.
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPushButton* connectButton() { return find<QPushButton>("sBitBtn10"); }
    // The connect runs with the event loop; waits until it has ended one way or the other.
    void clickConnectAndWait() {
        connectButton()->click();
        // The wait ends on any caption other than the cancel one, connected or failed, and gives
        // up after 12 s.
        VEL_TRY_VERIFY(connectButton()->text() != "Отмена", 12000);
    }
    void connectToDevice() {
        find<QLineEdit>("eIP")->setText("127.0.0.1");
        // device.start() both starts the simulated device and gives the port to dial.
        find<QSpinBox>("ePort")->setValue(device.start());
        clickConnectAndWait();
        // Fatal, because the callers go on to use the open link.
        ASSERT_EQ(connectButton()->text(), "Отключиться");
    }
};

TEST_F(MainWindowTest, FirstStartShowsDefaultsAndOnlyTheConnectRow) {
    create();
    EXPECT_EQ(window->objectName(), "TForm1");
    EXPECT_EQ(window->windowTitle(), "ВЕЛ-1.2 Wi-Fi v1.2");
    // Not connected, only the connect row shows: 67 pixels high against 242 once connected.
    EXPECT_EQ(window->outerHeight(), 67);
    EXPECT_EQ(connectButton()->text(), "Подключиться к ВЕЛ");
    EXPECT_EQ(find<QLineEdit>("eIP")->text(), "192.168.4.1");
    EXPECT_EQ(find<QSpinBox>("ePort")->value(), 8888);
    EXPECT_EQ(find<QSpinBox>("sSpinEdit1")->value(), 300);
    EXPECT_TRUE(find<QCheckBox>("cbCheck")->isChecked());
    EXPECT_TRUE(find<QCheckBox>("cbOnMemo")->isChecked());
    EXPECT_TRUE(find<QCheckBox>("chbSkin")->isChecked());
    EXPECT_TRUE(window->confirmWrites());
    EXPECT_EQ(window->skins().skinName(), "Vista (internal)");
    EXPECT_TRUE(window->skins().isActive());
    // With no position in the settings file the window opens at the origin.
    EXPECT_EQ(window->pos(), QPoint(0, 0));
    // Both data folders are created under the program directory at start, and the data folder is
    // reported with a trailing slash.
    EXPECT_TRUE(QDir(dir.filePath("data")).exists());
    EXPECT_TRUE(QDir(dir.filePath("Data files")).exists());
    EXPECT_EQ(window->dataFolder(), dir.path() + "/data/");
    // Exactly one word is mirrored at start.
    EXPECT_EQ(mirror.words, QStringList{"WiFiStart"});
    // The device buttons lie below the visible client area.
    EXPECT_GE(find<QPushButton>("sBitBtn12")->y(), window->height());
}

// The icons come once the window has shown (the icon theme is read off the way to the first
// window); a problem of the archive reported before that still shows as the warning icon.
TEST_F(MainWindowTest, TheButtonsGetTheirIconsOnceShownAndTheArchiveWarningStays) {
    // Built by hand instead of create(), so the archive problem is reported before the first show.
    window = std::make_unique<MainWindow>(ShellPaths{dir.path() + "/", settingsFile()}, transport,
                                          linkState, mirror, prompts);
    window->showArchiveProblem("архив недоступен");
    window->show();
    // Icons are compared by their 16-pixel images; a null first icon never counts as the same.
    const auto same = [](const QIcon& a, const QIcon& b) {
        return !a.isNull() && a.pixmap(16).toImage() == b.pixmap(16).toImage();
    };
    QStyle* style = window->style();
    auto* history = find<QToolButton>("bHistory");
    // The icons arrive after the show, so wait up to 5 s for the history button's icon.
    VEL_TRY_VERIFY(!history->icon().isNull(), 5000);
    // The warning icon, not the usual one, since a problem was already reported.
    EXPECT_TRUE(same(history->icon(), style->standardIcon(QStyle::SP_MessageBoxWarning)));
    EXPECT_TRUE(same(find<QToolButton>("bOptions")->icon(),
                     style->standardIcon(QStyle::SP_FileDialogDetailedView)));
    EXPECT_TRUE(same(find<QToolButton>("bOpenRecording")->icon(),
                     style->standardIcon(QStyle::SP_DialogOpenButton)));
    EXPECT_TRUE(same(find<QToolButton>("sSpeedButton2")->icon(),
                     style->standardIcon(QStyle::SP_DialogCloseButton)));
    // Back again: the usual icon.
    window->showArchiveProblem(QString());
    EXPECT_TRUE(same(history->icon(), style->standardIcon(QStyle::SP_FileDialogContentsView)));
}

TEST_F(MainWindowTest, ConnectAndDisconnectToggleCaptionAndHeight) {
    create();
    connectToDevice();
    EXPECT_TRUE(window->isConnected());
    // Connected, the device buttons come into view and the window grows to 242.
    EXPECT_EQ(window->outerHeight(), 242);
    EXPECT_TRUE(transport.isOpen());

    connectButton()->click();
    EXPECT_EQ(connectButton()->text(), "Подключиться к ВЕЛ");
    EXPECT_EQ(window->outerHeight(), 67);
    EXPECT_FALSE(window->isConnected());
    EXPECT_FALSE(transport.isOpen());
    // A successful connect and disconnect put up no information prompt.
    EXPECT_TRUE(prompts.informations.isEmpty()) << "the nested run left a trace";
    // The disconnect asks the monitoring window and the editor to close, shown or not.
    EXPECT_GE(monitoring.closeRequests, 1);
    EXPECT_GE(editor.closeRequests, 1);
    // The board, unlike the monitoring window and the editor, is not asked to close.
    EXPECT_EQ(board.closeRequests, 0);
}

TEST_F(MainWindowTest, FailedConnectNamesTheAddressAsTypedButDialsItTrimmed) {
    QTcpServer probe;
    // Listening on port 0 takes a free port; closing the server leaves that port on loopback with
    // nobody listening, so the dial is refused.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    create();
    find<QLineEdit>("eIP")->setText("  127.0.0.1 ");
    find<QSpinBox>("ePort")->setValue(closedPort);
    clickConnectAndWait();
    ASSERT_EQ(prompts.informations.size(), 1);
    // The failure text first, the system's reason on a second line.
    EXPECT_EQ(prompts.informations[0].section('\n', 0, 0),
              QString("Невозможно подключиться к ВЕЛ   127.0.0.1  на порт %1").arg(closedPort));
    EXPECT_EQ(prompts.informations[0].section('\n', 1),
              "Подключение отклонено (на этом порту никто не ждёт)");
    EXPECT_EQ(connectButton()->text(), "Подключиться к ВЕЛ");
    EXPECT_FALSE(window->isConnected());

    // The same blanks around a live address connect: the attempt used the trimmed text.
    find<QSpinBox>("ePort")->setValue(device.start());
    // The same padded text now reaches the running device, which can only be because the dial uses
    // the trimmed address.
    clickConnectAndWait();
    EXPECT_EQ(connectButton()->text(), "Отключиться");
}

TEST_F(MainWindowTest, OptionsWhileConnectedDisconnectFirstAndCloseLeavesNotConnected) {
    create();
    connectToDevice();
    // Opening the options while connected closes the link before the panel shows.
    find<QToolButton>("bOptions")->click();
    EXPECT_FALSE(transport.isOpen());
    EXPECT_TRUE(find<QFrame>("sPanel0")->isVisible());
    // The options panel makes the window 245 high.
    EXPECT_EQ(window->outerHeight(), 245);
    // Closing the panel returns to the 67-pixel connect row, still not connected, and the last
    // mirrored word is the one the options button sent.
    find<QToolButton>("sSpeedButton2")->click();
    EXPECT_FALSE(find<QFrame>("sPanel0")->isVisible());
    EXPECT_EQ(window->outerHeight(), 67);
    EXPECT_EQ(connectButton()->text(), "Подключиться к ВЕЛ");
    EXPECT_EQ(mirror.words.last(), "Options");
}

TEST_F(MainWindowTest, PanelActions) {
    create();
    auto* ip = find<QLineEdit>("eIP");
    ip->setText("10.1.1.1");
    // sButton1 puts back the default address and mirrors IPDef.
    find<QPushButton>("sButton1")->click();
    EXPECT_EQ(ip->text(), "192.168.4.1");
    EXPECT_EQ(mirror.words.last(), "IPDef");

    find<QLineEdit>("eNaladchik")->setText("  Петров П.П.  ");
    // The technician name is read with its surrounding blanks trimmed.
    EXPECT_EQ(window->technicianName(), "Петров П.П.");

    auto* check = find<QCheckBox>("cbCheck");
    // Clicked near the left edge, on the box itself, as a mouse click there would toggle it.
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
    EXPECT_FALSE(window->confirmWrites());

    const QString start = window->skins().skinName();
    auto* redress = find<QPushButton>("sBitBtn4");
    QStringList seen;
    // Each press moves to the next skin; four presses visit all four and end on the one the window
    // started with.
    for (int i = 0; i < 4; ++i) {
        redress->click();
        seen << window->skins().skinName();
    }
    EXPECT_EQ(seen, (QStringList{"Graphite (internal)", "Office2010 Blue (internal)",
                                 "WOT (internal)", "Vista (internal)"}));
    EXPECT_EQ(window->skins().skinName(), start);
    auto* skin = find<QCheckBox>("chbSkin");
    // Unchecking chbSkin switches the skin off entirely.
    QTest::mouseClick(skin, Qt::LeftButton, {}, QPoint(6, skin->height() / 2));
    EXPECT_FALSE(window->skins().isActive());
}

TEST_F(MainWindowTest, DeviceButtonsWhileNotConnected) {
    create();
    // Not connected, the monitoring and editor buttons show nothing.
    find<QPushButton>("sBitBtn12")->click();
    find<QPushButton>("sBitBtn13")->click();
    EXPECT_FALSE(monitoring.isVisible());
    EXPECT_FALSE(editor.isVisible());
    // The board button shows nothing either but still mirrors Tablo.
    find<QPushButton>("sBitBtn5")->click();
    EXPECT_FALSE(board.isVisible());
    EXPECT_EQ(mirror.words.last(), "Tablo");
    // The normalization window opens without the service-mode entry.
    find<QPushButton>("sBitBtn3")->click();
    EXPECT_EQ(entry.entries, 0);
    EXPECT_TRUE(normalization.isVisible());
    // The normalization window opens window-modal.
    EXPECT_EQ(normalization.windowModality(), Qt::WindowModal);
}

TEST_F(MainWindowTest, DeviceButtonsWhileConnected) {
    create();
    connectToDevice();
    find<QPushButton>("sBitBtn13")->click();
    // Opening the editor mirrors WiFiChanging.
    EXPECT_EQ(mirror.words.last(), "WiFiChanging");
    EXPECT_TRUE(editor.isVisible());
    editor.close();

    find<QPushButton>("sBitBtn5")->click();
    EXPECT_TRUE(board.isVisible());
    // While the board is open the last word is something other than Tablo; Tablo is sent when it
    // closes.
    EXPECT_NE(mirror.words.last(), "Tablo");
    board.close();
    EXPECT_EQ(mirror.words.last(), "Tablo") << "the board's close is followed by Tablo";

    // With the entry reporting a lost link, the entry runs but the normalization window stays
    // hidden.
    entry.lost = true;
    find<QPushButton>("sBitBtn3")->click();
    EXPECT_EQ(entry.entries, 1);
    EXPECT_FALSE(normalization.isVisible());
    // The second press, link intact, enters again and shows the window.
    entry.lost = false;
    find<QPushButton>("sBitBtn3")->click();
    EXPECT_EQ(entry.entries, 2);
    EXPECT_TRUE(normalization.isVisible());
}

// Windows made on first open: nothing is made before its button opens it, a window is made once
// however often it opens, and the service entry already lends the link to the normalization
// window it is about to show.
TEST_F(MainWindowTest, DeviceWindowsAreMadeWhenFirstOpenedAndOnlyOnce) {
    // Counts how often each window name has been made.
    std::map<QString, int> made;
    // maker(name) gives a factory that counts itself and returns a new probe named name; each made
    // probe is owned by the window it is handed to.
    const auto maker = [&made](const char* name) {
        return [&made, name]() -> QWidget* {
            ++made[name];
            auto* w = new ProbeWindow;
            w->setObjectName(name);
            return w;
        };
    };
    window = std::make_unique<MainWindow>(ShellPaths{dir.path() + "/", settingsFile()}, transport,
                                          linkState, mirror, prompts);
    // Factories in place of ready widgets, with the same entry stub as the fifth member.
    window->setDeviceWindows(DeviceWindowMakers{maker("TForm9"), maker("TfTablo"), maker("TForm10"),
                                                maker("TFormNormir"), &entry});
    window->show();
    // Total makes over all names.
    const auto count = [&made] {
        int n = 0;
        for (const auto& [name, times] : made) n += times;
        return n;
    };

    // Not connected: the device buttons open nothing, so nothing is made.
    find<QPushButton>("sBitBtn12")->click();
    find<QPushButton>("sBitBtn13")->click();
    find<QPushButton>("sBitBtn5")->click();
    EXPECT_EQ(mirror.words.last(), "Tablo");
    EXPECT_EQ(count(), 0);
    // Nor does a connect and a disconnect, which closes the windows that exist.
    connectToDevice();
    connectButton()->click();
    ASSERT_EQ(connectButton()->text(), "Подключиться к ВЕЛ");
    EXPECT_EQ(count(), 0);
    // Disconnecting closes only windows that exist, so none has been made.
    EXPECT_EQ(window->madeWindow(DeviceWindow::Monitoring), nullptr);

    connectToDevice();
    struct Case {
        const char* button;
        const char* name;
        DeviceWindow which;
    };
    // One pass per device window: its button, the object name its factory gives and the slot
    // madeWindow reports it under.
    for (const Case& c : {Case{"sBitBtn12", "TForm9", DeviceWindow::Monitoring},
                          Case{"sBitBtn5", "TfTablo", DeviceWindow::Board},
                          Case{"sBitBtn13", "TForm10", DeviceWindow::Editor}}) {
        SCOPED_TRACE(c.name);
        find<QPushButton>(c.button)->click();
        QWidget* w = window->madeWindow(c.which);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName(), c.name);
        EXPECT_TRUE(w->isVisible());
        // A made window is a window-modal child of the main window and holds the link guard while
        // it is shown.
        EXPECT_EQ(w->parentWidget(), window.get());
        EXPECT_EQ(w->windowModality(), Qt::WindowModal);
        EXPECT_EQ(window->linkGuard().holder(), w);
        w->close();
        EXPECT_FALSE(window->linkGuard().held()) << "the link was not given back on close";
        // The second open reuses the same widget, so the factory has run once for this name.
        find<QPushButton>(c.button)->click();
        EXPECT_EQ(window->madeWindow(c.which), w);
        EXPECT_TRUE(w->isVisible());
        w->close();
        EXPECT_EQ(made[c.name], 1);
        if (c.which == DeviceWindow::Board) {
            EXPECT_EQ(mirror.words.last(), "Tablo") << "the board's close is followed by Tablo";
        }
    }

    const QObject* holderDuringEntry = nullptr;
    // The hook records who holds the link while the entry is running.
    entry.duringEntry = [&] { holderDuringEntry = window->linkGuard().holder(); };
    find<QPushButton>("sBitBtn3")->click();
    EXPECT_EQ(entry.entries, 1);
    QWidget* normir = window->madeWindow(DeviceWindow::Normalization);
    ASSERT_NE(normir, nullptr);
    // The normalization window was made and given the link before the entry started.
    EXPECT_EQ(holderDuringEntry, normir);
    EXPECT_TRUE(normir->isVisible());
    EXPECT_EQ(made["TFormNormir"], 1);
}

TEST_F(MainWindowTest, ButtonLockEndsAfterTenSeconds) {
    create();
    // lockButtons disables the controls and startLockTimer arms Timer1; both are called, as the
    // test needs the lock and its timer together.
    window->lockButtons();
    window->startLockTimer();
    auto* panel = find<QFrame>("sPanel2");
    auto* timer = find<QTimer>("Timer1");
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_FALSE(connectButton()->isEnabled());
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 10000);
    EXPECT_TRUE(timer->isSingleShot());
    // Emits timeout directly instead of waiting 10 s; the slot re-enables the panel and the
    // single-shot timer is no longer active.
    QMetaObject::invokeMethod(timer, "timeout", Qt::DirectConnection);
    EXPECT_TRUE(panel->isEnabled());
    EXPECT_FALSE(timer->isActive());
}

TEST_F(MainWindowTest, PositionMemoryAndDesktopClamp) {
    const QRect desk = QGuiApplication::primaryScreen()->geometry();
    writeSettings(
        QString("[Main]\nOnMemo=1\nTop=%1\nLeft=40\n").arg(desk.height() + 500).toLatin1());
    create();
    EXPECT_EQ(window->pos().x(), 40);
    // Left is kept as saved, while the bottom edge ends no lower than one pixel past the screen
    // height.
    EXPECT_LE(window->pos().y() + window->outerHeight(), desk.height() + 1);
    destroyWindow();

    // Memory off: Top and Left in the file are ignored.
    writeSettings("[Main]\nOnMemo=0\nTop=10\nLeft=20\n");
    create();
    // The designed position, moved only as far as the screen needs to hold the whole window.
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
    // The designed frame, origin (686, 386) and 483 by 242, is clamped to the available area of
    // the screen.
    EXPECT_EQ(window->pos(), placedOnScreen(QRect(QPoint(686, 386), QSize(483, 242)), avail));
    window->move(55, 66);
    window->close();  // saves
    const ProgramSettings saved = loadSettings(settingsFile());
    EXPECT_FALSE(saved.onMemo);
    QFile f(settingsFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    // Top and Left are still written, as the current position and with CRLF line ends, although
    // OnMemo is off.
    EXPECT_TRUE(text.contains("Top=66\r\nLeft=55\r\n")) << text.toStdString();
}

TEST_F(MainWindowTest, ASettingsFileRefusedAtStartIsNotReplacedOnExit) {
    QByteArray big = "[Main]\r\nHost=10.1.2.3\r\nPort=9100\r\n[Mine]\r\n";
    while (big.size() <= kMaxSettingsFileBytes) big += "Line=of the user's own section\r\n";
    writeSettings(big);
    create();
    ASSERT_FALSE(prompts.errors.isEmpty());
    EXPECT_TRUE(prompts.errors.back().contains("слишком велик"))
        << prompts.errors.back().toStdString();
    // The error count after the start, to show that closing adds no second error.
    const qsizetype told = prompts.errors.size();
    window->close();  // would save
    QFile f(settingsFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == big) << "the user's file is kept byte for byte";
    EXPECT_EQ(prompts.errors.size(), told) << "said once, at start";
}

TEST_F(MainWindowTest, DemoOverrideIsNotSaved) {
    writeSettings("[Main]\nHost=10.9.8.7\nPort=9999\n");
    create();
    // A demo override puts its address into the field but not into the settings to be saved.
    window->overrideDevice("127.0.0.1", device.start());
    EXPECT_EQ(find<QLineEdit>("eIP")->text(), "127.0.0.1");
    const ProgramSettings s = window->currentSettings();
    EXPECT_EQ(s.host, "10.9.8.7");
    EXPECT_EQ(s.port, 9999);
    // Typing into the field makes the typed address the one that is saved.
    find<QLineEdit>("eIP")->setText("10.0.0.2");  // typed by the user: that one is kept
    EXPECT_EQ(window->currentSettings().host, "10.0.0.2");
}

TEST_F(MainWindowTest, OneDeviceActionOwnsTheLinkAtATime) {
    create();
    connectToDevice();
    // Every device button pressed during the service-mode entry's pause starts nothing.
    entry.duringEntry = [&] {
        EXPECT_FALSE(find<QFrame>("sPanel2")->isEnabled());
        find<QPushButton>("sBitBtn12")->click();
        find<QPushButton>("sBitBtn13")->click();
        find<QPushButton>("sBitBtn5")->click();
        find<QPushButton>("sBitBtn3")->click();
    };
    find<QPushButton>("sBitBtn3")->click();
    // A second entry nested within the first would make the count 2.
    EXPECT_EQ(entry.entries, 1) << "a second entry ran nested";
    EXPECT_FALSE(monitoring.isVisible());
    EXPECT_FALSE(editor.isVisible());
    EXPECT_FALSE(board.isVisible());
    EXPECT_TRUE(normalization.isVisible());
    EXPECT_TRUE(find<QFrame>("sPanel2")->isEnabled());
    // After the entry the normalization window holds the link, and its close gives it back.
    EXPECT_TRUE(window->linkGuard().held());
    normalization.close();
    EXPECT_FALSE(window->linkGuard().held());

    // A write that outlives its window keeps the link until it ends.
    entry.duringEntry = nullptr;
    find<QPushButton>("sBitBtn13")->click();
    ASSERT_TRUE(editor.isVisible());
    {
        // A lease taken in the editor's name keeps the link after the editor closes, so monitoring
        // cannot start until the lease goes out of scope.
        link::LinkLease write(window->linkGuard(), &editor);
        ASSERT_TRUE(write.ok());
        editor.close();
        find<QPushButton>("sBitBtn12")->click();
        EXPECT_FALSE(monitoring.isVisible()) << "monitoring polled in the middle of a write";
    }
    // With the lease released the same button opens monitoring.
    find<QPushButton>("sBitBtn12")->click();
    EXPECT_TRUE(monitoring.isVisible());
}

TEST_F(MainWindowTest, EndingTheProgramDuringServiceModeLeavesItFirst) {
    create();
    connectToDevice();
    entry.duringEntry = [&] { window->close(); };  // Alt+F4 during the entry's pause
    find<QPushButton>("sBitBtn3")->click();
    // Closing the program during the entry leaves service mode exactly once, and the normalization
    // window is not shown.
    EXPECT_EQ(entry.leaves, 1);
    EXPECT_FALSE(normalization.isVisible()) << "the window opened on a program that is ending";
}

// A listener whose accept queue is full: a connect to it is never answered.
struct SilentListener {
    // The listening socket on loopback, bound to port 0 so the system picks the port.
    int listenFd = -1;
    std::vector<int> fillers;
    quint16 port = 0;
    SilentListener() {
        // Backlog 0, with three non-blocking connects that are never accepted filling the queue,
        // so a later connect stays pending.
        listenFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listenFd, 0);
        socklen_t len = sizeof addr;
        ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
        // The port the system picked, read back with getsockname.
        port = ntohs(addr.sin_port);
        for (int i = 0; i < 3; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            fillers.push_back(fd);
        }
        // A short pause gives the filler connects time to reach the queue before a test dials.
        QThread::msleep(50);
    }
    ~SilentListener() {
        // The fillers are closed before the listening socket.
        for (int fd : fillers) ::close(fd);
        ::close(listenFd);
    }
};

TEST_F(MainWindowTest, ConnectKeepsTheWindowLiveAndCanBeCancelled) {
    SilentListener silent;
    create();
    find<QLineEdit>("eIP")->setText("127.0.0.1");
    find<QSpinBox>("ePort")->setValue(silent.port);
    connectButton()->click();
    // While dialling, the button shows the cancel caption and the link is in its Connecting phase.
    EXPECT_EQ(connectButton()->text(), "Отмена");
    EXPECT_TRUE(transport.isConnecting());
    EXPECT_EQ(linkState.phase(), link::LinkPhase::Connecting);

    // The event loop keeps running: a 20 ms timer is never held up for long.
    QElapsedTimer clock;
    clock.start();
    // longestGap is the widest interval between two ticks; with a 20 ms timer, a gap of 150 ms or
    // more would mean the connect held up the event loop.
    qint64 last = 0, longestGap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
    });
    ticker.start(20);
    QTest::qWait(600);
    ticker.stop();
    EXPECT_LT(longestGap, 150);
    EXPECT_EQ(connectButton()->text(), "Отмена") << "a connect to a silent listener ended";

    clock.restart();
    connectButton()->click();
    // The cancel acts within 100 ms and returns the link to NotConnected.
    EXPECT_LT(clock.elapsed(), 100);
    EXPECT_EQ(connectButton()->text(), "Подключиться к ВЕЛ");
    EXPECT_FALSE(transport.isConnecting());
    EXPECT_EQ(linkState.phase(), link::LinkPhase::NotConnected);
    // A short wait lets any queued failure report arrive before checking that none came.
    QTest::qWait(50);
    EXPECT_TRUE(prompts.informations.isEmpty()) << "a cancelled connect is not a failure";
}

TEST_F(MainWindowTest, LinkClosedByTheDeviceReturnsToNotConnectedAfterTheWindowCloses) {
    // Reconnect switched off, so a lost link ends the session.
    writeSettings("[Main]\r\nReconnect=0\r\n");
    create();
    connectToDevice();
    const quint16 port = device.port();
    test::FakePause pause;
    // Polls over the same transport and reports to the window's link state, as a device window
    // would.
    link::Exchanges exchanges(transport, pause, &linkState);
    std::array<std::uint8_t, 32> status{};
    // A successful read, after which the link line names the address and port.
    exchanges.statusRead(link::kMonitoringStatus, status);
    EXPECT_TRUE(find<QLabel>("lLinkState")
                    ->text()
                    .startsWith(QString("127.0.0.1:%1 — Связь есть").arg(port)))
        << find<QLabel>("lLinkState")->text().toStdString();

    find<QPushButton>("sBitBtn12")->click();  // a device window is open when the link goes
    ASSERT_TRUE(monitoring.isVisible());
    // The reset fault makes the next read throw LinkError and leaves the link Closed.
    device.setFaults({*sim::parseFault("reset")});
    EXPECT_THROW(exchanges.statusRead(link::kMonitoringStatus, status), link::LinkError);
    EXPECT_EQ(linkState.phase(), link::LinkPhase::Closed);
    QTest::qWait(50);
    // With monitoring still open the session stays up and nothing is reported yet.
    EXPECT_EQ(connectButton()->text(), "Отключиться") << "the open window had no say first";
    EXPECT_TRUE(prompts.informations.isEmpty());

    monitoring.close();
    // Closing the window lets the loss through: the connect caption, the 67-pixel height, and one
    // report naming address and port.
    VEL_TRY_COMPARE(connectButton()->text(), QString("Подключиться к ВЕЛ"), 5000);
    EXPECT_EQ(window->outerHeight(), 67);
    ASSERT_EQ(prompts.informations.size(), 1);
    EXPECT_EQ(prompts.informations[0],
              QString("Связь с ВЕЛ потеряна: 127.0.0.1 на порт %1").arg(port));
}

TEST_F(MainWindowTest, ALinkLostDuringTheServiceEntryIsReportedWhenTheEntryEnds) {
    create();
    connectToDevice();
    // Records every change of the link guard's holder during the test.
    QSignalSpy holders(&window->linkGuard(), &link::LinkGuard::holderChanged);
    entry.lost = true;
    entry.duringEntry = [&] {
        EXPECT_EQ(window->linkGuard().holder(), &normalization);
        // A failure reported while the entry holds the link must wait until the entry ends.
        linkState.reportFailure(link::LinkError::Kind::Closed);
        QTest::qWait(50);  // the entry's pause lets events through
        EXPECT_TRUE(prompts.informations.isEmpty()) << "reported while the entry held the link";
        EXPECT_TRUE(window->isConnected()) << "ended under the entry's feet";
    };
    // After the entry ends the loss is handled: disconnected, normalization not shown, one report.
    find<QPushButton>("sBitBtn3")->click();
    VEL_TRY_COMPARE(connectButton()->text(), QString("Подключиться к ВЕЛ"), 5000);
    EXPECT_FALSE(window->isConnected());
    EXPECT_FALSE(normalization.isVisible());
    ASSERT_EQ(prompts.informations.size(), 1);
    EXPECT_EQ(prompts.informations[0],
              QString("Связь с ВЕЛ потеряна: 127.0.0.1 на порт %1").arg(device.port()));
    // The entry's owner took the link and gave it back: two changes, the last to nobody.
    ASSERT_EQ(holders.count(), 2);
    EXPECT_EQ(holders.at(1).at(0).value<const QObject*>(), nullptr);
}

TEST_F(MainWindowTest, TheConnectionStateIsTheLinksNotTheCaptions) {
    create();
    // A caption set by hand does not make the window connected, and device buttons still open
    // nothing.
    connectButton()->setText("Отключиться");
    EXPECT_FALSE(window->isConnected());
    find<QPushButton>("sBitBtn12")->click();
    EXPECT_FALSE(monitoring.isVisible()) << "a caption opened a device window";

    connectToDevice();
    // The reverse: connected with the not-connected caption, monitoring still opens.
    connectButton()->setText("Подключиться к ВЕЛ");
    EXPECT_TRUE(window->isConnected());
    find<QPushButton>("sBitBtn12")->click();
    EXPECT_TRUE(monitoring.isVisible());
}

// The reconnect against the real simulated device, stopped and started again on its port.
struct ReconnectTest : MainWindowTest {
    test::FakePause pause;
    // Built after the base fixture's transport and link state, which it uses, as base members are
    // constructed first.
    link::Exchanges exchanges{transport, pause, &linkState};
    std::array<std::uint8_t, 32> status{};

    // The serial as the tool reads it (passport bytes 32..47); the shell does not link the device
    // core, so the test reads it itself.
    void createWithIdentity() {
        create();
        // The identity callback reads the passport block and returns nothing when the read fails
        // or throws LinkError.
        window->setDeviceIdentity([this]() -> std::optional<QString> {
            std::array<std::uint8_t, link::kPassportBlock.size> passport{};
            try {
                if (!exchanges.blockRead(link::kPassportBlock, passport, link::Destination::Clear)
                         .ok())
                    return std::nullopt;
            } catch (const link::LinkError&) {
                return std::nullopt;
            }
            // Reads from byte 32 up to the first zero byte, keeping at most 16 characters.
            return QString::fromLatin1(reinterpret_cast<const char*>(passport.data()) + 32)
                .left(16);
        });
    }
    QString line() { return find<QLabel>("lLinkState")->text(); }
    QPushButton* cancelButton() { return find<QPushButton>("bCancelReconnect"); }
    // The device goes away under an open monitoring window, which finds out on its next poll.
    void loseTheDevice() {
        find<QPushButton>("sBitBtn12")->click();
        ASSERT_TRUE(monitoring.isVisible());
        // One good poll first; after the device stops, the next poll throws and the link moves on
        // to Reconnecting within 5 s.
        exchanges.statusRead(link::kMonitoringStatus, status);
        device.stop();
        EXPECT_THROW(exchanges.statusRead(link::kMonitoringStatus, status), link::LinkError);
        VEL_TRY_COMPARE(linkState.phase(), link::LinkPhase::Reconnecting, 5000);
    }
    static void setSerial(sim::SimulatedDevice& d, const char* serial) {
        // Zeroes the 16 serial bytes at offset 32 of block 4 in the model, then copies the serial
        // without a terminator, the zeroed tail ending it.
        d.withModel([serial](sim::DeviceModel& m) {
            std::vector<std::uint8_t>& passport = *m.block(4);
            std::fill_n(passport.begin() + 32, 16, 0);
            std::copy_n(serial, std::strlen(serial), passport.begin() + 32);
        });
    }
};

TEST_F(ReconnectTest, TheSameDeviceBackOnItsPortResumesTheOpenWindow) {
    createWithIdentity();
    connectToDevice();
    const quint16 port = device.port();
    // The serial is read once, straight after the connect, and kept for the comparison on
    // reconnect.
    EXPECT_EQ(window->reconnector().knownSerial(), "70815") << "read once after the connect";
    QSignalSpy resumed(&linkState, &link::LinkState::resumed);
    loseTheDevice();
    EXPECT_TRUE(line().contains("Переподключение… (попытка 1)")) << line().toStdString();
    EXPECT_TRUE(cancelButton()->isVisible());
    EXPECT_EQ(connectButton()->text(), "Отключиться");
    // A first attempt finds nobody there; the second pause is longer.
    VEL_TRY_VERIFY(line().contains("попытка 2"), 3000);
    device.start(port);
    // The device back on the same port, with the same serial, is resumed without closing the open
    // window.
    VEL_TRY_COMPARE(resumed.count(), 1, 5000);
    EXPECT_EQ(linkState.phase(), link::LinkPhase::Answering);
    EXPECT_TRUE(monitoring.isVisible()) << "the window was closed instead of resumed";
    EXPECT_FALSE(cancelButton()->isVisible());
    EXPECT_EQ(connectButton()->text(), "Отключиться");
    EXPECT_TRUE(prompts.informations.isEmpty() && prompts.errors.isEmpty());
    // The resumed signal carries the gap, which here is at least 1000.
    EXPECT_GE(resumed.at(0).at(0).toLongLong(), 1000) << "the gap it reports";
    exchanges.statusRead(link::kMonitoringStatus, status);
    // The simulated device counts the first connect and the reconnect.
    EXPECT_EQ(device.connectionCount(), 2) << "one connect, one reconnect";
}

TEST_F(ReconnectTest, ADifferentDeviceOnThePortIsRefused) {
    createWithIdentity();
    connectToDevice();
    const quint16 port = device.port();
    loseTheDevice();
    setSerial(device, "12345");
    device.start(port);
    // The device on the port now has another serial, so the session ends instead of resuming.
    VEL_TRY_VERIFY(!window->isConnected(), 5000);
    ASSERT_EQ(prompts.errors.size(), 1);
    // The error says another device answered and names its serial.
    EXPECT_TRUE(prompts.errors[0].contains("другой прибор")) << prompts.errors[0].toStdString();
    EXPECT_TRUE(prompts.errors[0].contains("12345")) << prompts.errors[0].toStdString();
    EXPECT_EQ(connectButton()->text(), "Подключиться к ВЕЛ");
    EXPECT_FALSE(cancelButton()->isVisible());
    EXPECT_EQ(linkState.phase(), link::LinkPhase::NotConnected);
    const int connections = device.connectionCount();
    // A 2.5 s wait with no new connections shows the refused device is not dialled again.
    QTest::qWait(2500);
    EXPECT_EQ(device.connectionCount(), connections) << "dialled the other device again";
}

TEST_F(ReconnectTest, CancelEndsTheSessionAndDialsNoMore) {
    createWithIdentity();
    connectToDevice();
    const quint16 port = device.port();
    loseTheDevice();
    const int connections = device.connectionCount();
    // No editor or service mode on a link being dialled again, even with no window holding it.
    monitoring.close();
    ASSERT_FALSE(window->linkGuard().held());
    EXPECT_TRUE(window->reconnector().running());
    // The editor and service mode both stay closed while the reconnector is running.
    find<QPushButton>("sBitBtn13")->click();
    find<QPushButton>("sBitBtn3")->click();
    EXPECT_FALSE(editor.isVisible());
    EXPECT_FALSE(normalization.isVisible());
    EXPECT_EQ(entry.entries, 0);
    // Cancel ends the session and stops the reconnector.
    cancelButton()->click();
    EXPECT_FALSE(window->isConnected());
    EXPECT_EQ(connectButton()->text(), "Подключиться к ВЕЛ");
    EXPECT_FALSE(cancelButton()->isVisible());
    EXPECT_FALSE(window->reconnector().running());
    device.start(port);
    // The device back on its port gets no dial within 1.5 s.
    QTest::qWait(1500);
    EXPECT_EQ(device.connectionCount(), connections);
}

TEST_F(ReconnectTest, AnEditorHoldingTheLinkIsNotResumedAndTheLossIsReported) {
    createWithIdentity();
    connectToDevice();
    find<QPushButton>("sBitBtn13")->click();
    ASSERT_TRUE(editor.isVisible());
    device.setFaults({*sim::parseFault("reset")});
    // The reset fault closes the link while the editor is open.
    EXPECT_THROW(exchanges.statusRead(link::kMonitoringStatus, status), link::LinkError);
    // After 1.5 s no reconnect has started, since the editor holds the link.
    QTest::qWait(1500);
    EXPECT_FALSE(window->reconnector().running()) << "a write or an edit resumed by itself";
    EXPECT_EQ(linkState.phase(), link::LinkPhase::Closed);
    editor.close();
    // Closing the editor ends the session and reports the loss once.
    VEL_TRY_COMPARE(connectButton()->text(), QString("Подключиться к ВЕЛ"), 5000);
    ASSERT_EQ(prompts.informations.size(), 1);
    EXPECT_TRUE(prompts.informations[0].startsWith("Связь с ВЕЛ потеряна"));
}

TEST_F(ReconnectTest, ADeviceSilentForTheSetTimeIsDialledAgain) {
    // Two seconds of silence before the device is dialled again.
    writeSettings("[Main]\r\nReconnectAfter=2\r\n");
    createWithIdentity();
    connectToDevice();
    find<QPushButton>("sBitBtn12")->click();
    exchanges.statusRead(link::kMonitoringStatus, status);
    // The silent fault leaves reads unanswered, so the phase becomes NoAnswer rather than Closed.
    device.setFaults({*sim::parseFault("silent")});
    EXPECT_THROW(exchanges.statusRead(link::kMonitoringStatus, status), link::LinkError);
    EXPECT_EQ(linkState.phase(), link::LinkPhase::NoAnswer);
    // Still NoAnswer after 1 s, then Reconnecting within the next 3 s; clearing the fault lets it
    // answer again with monitoring open.
    QTest::qWait(1000);
    EXPECT_EQ(linkState.phase(), link::LinkPhase::NoAnswer) << "dialled before the set time";
    VEL_TRY_COMPARE(linkState.phase(), link::LinkPhase::Reconnecting, 3000);
    device.clearFaults();
    VEL_TRY_COMPARE(linkState.phase(), link::LinkPhase::Answering, 4000);
    EXPECT_TRUE(monitoring.isVisible());
    EXPECT_GE(device.connectionCount(), 2) << "resumed on the old connection, not a new one";
}

TEST_F(ReconnectTest, ANormalizationCutOffLeavesServiceModeAtTheNextConnect) {
    createWithIdentity();
    connectToDevice();
    entry.inside = true;  // the device was put into service mode and the link went
    // sBitBtn10 is the connect button; while connected a press disconnects, without leaving
    // service mode.
    find<QPushButton>("sBitBtn10")->click();
    ASSERT_FALSE(window->isConnected());
    EXPECT_EQ(entry.leaves, 0);
    clickConnectAndWait();
    // The next connect leaves service mode once, and the entry no longer reports being inside.
    EXPECT_EQ(entry.leaves, 1);
    EXPECT_FALSE(entry.entered());
}

TEST_F(MainWindowTest, TheReconnectSwitchAndItsSilenceAreKeptInTheSettings) {
    create();
    auto* box = find<QCheckBox>("cbReconnect");
    auto* silence = find<QSpinBox>("eSilence");
    // Defaults: reconnect on and 5 seconds of silence.
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(silence->value(), 5);
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    silence->setValue(9);
    EXPECT_FALSE(window->currentSettings().reconnect);
    EXPECT_EQ(window->currentSettings().silenceSeconds, 9);
    window->close();
    // Close saves the settings, and destroyWindow lets the next create() build a fresh window from
    // the saved file.
    destroyWindow();
    const ProgramSettings saved = loadSettings(settingsFile());
    EXPECT_FALSE(saved.reconnect);
    EXPECT_EQ(saved.silenceSeconds, 9);
    create();
    EXPECT_FALSE(find<QCheckBox>("cbReconnect")->isChecked());
    // Off: a lost link ends the session as it always did, and nothing is read after a connect.
    int reads = 0;
    // Counts identity reads; with reconnect off, the connect reads none and no serial is kept.
    window->setDeviceIdentity([&] {
        ++reads;
        return std::optional<QString>("70815");
    });
    connectToDevice();
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(window->reconnector().knownSerial().isEmpty());
}

TEST_F(MainWindowTest, ARecordingOpensOnlyWithoutADevice) {
    create();
    int opened = 0;
    // The opener runs only while not connected.
    window->setRecordingOpener([&] { ++opened; });
    auto* open = find<QToolButton>("bOpenRecording");
    EXPECT_EQ(open->toolTip(), "Открыть запись…");
    open->click();
    EXPECT_EQ(opened, 1);
    connectToDevice();
    open->click();
    // Once connected the button opens nothing.
    EXPECT_EQ(opened, 1) << "a recording opened over the device's session";
}

TEST(PlacedOnScreen, TheWholeFrameLiesOnTheAvailableArea) {
    // A 1366 by 728 screen and a 483 by 242 frame: the largest origin that keeps the frame on it
    // is 1366 − 483 = 883 by 728 − 242 = 486.
    const QRect screen(0, 0, 1366, 728);
    struct Case {
        QPoint saved;
        QPoint expected;
    };
    const Case cases[] = {
        {{300, 200}, {300, 200}},   // fits: untouched
        {{-20, -1}, {0, 0}},        // off the top-left corner
        {{1300, 700}, {883, 486}},  // off the bottom-right corner
        {{5000, -400}, {883, 0}},   // far away after a change of screen
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placedOnScreen(QRect(c.saved, QSize(483, 242)), screen), c.expected)
            << c.saved.x() << "," << c.saved.y();
    }
    // A second screen to the right keeps its own origin.
    EXPECT_EQ(placedOnScreen(QRect(QPoint(1300, 50), QSize(483, 242)), QRect(1366, 0, 1920, 1040)),
              QPoint(1366, 50));
}

}  // namespace
}  // namespace vel::shell

namespace vel::shell {
namespace {

// Sum of the absolute red, green and blue differences, from 0 for the same colour to 765 for black
// against white.
int colourDistance(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
           std::abs(a.blue() - b.blue());
}

// During the 10 s lock the buttons must look locked: black disabled text on a light button
// looked exactly like a live one.
TEST(SkinLooks, DisabledControlsLookDisabledInEveryLook) {
    // Every skin, looked up by index in the skin name list.
    for (int i = 0; i < SkinManager::skinNames().size(); ++i) {
        const QPalette p = SkinManager::paletteFor(i);
        for (auto role : {QPalette::ButtonText, QPalette::WindowText, QPalette::Text}) {
            const QColor live = p.color(QPalette::Active, role);
            const QColor greyed = p.color(QPalette::Disabled, role);
            // Each text role is checked against its own background: button text on Button, text on
            // Base, window text on Window.
            const QColor under =
                p.color(QPalette::Active, role == QPalette::ButtonText ? QPalette::Button
                                          : role == QPalette::Text     ? QPalette::Base
                                                                       : QPalette::Window);
            // Greyed text must lie at least 90 away both from live text and from its background,
            // so it reads as disabled but stays legible.
            EXPECT_GE(colourDistance(live, greyed), 90)
                << SkinManager::skinNames()[i].toStdString() << " role " << role;
            EXPECT_GE(colourDistance(greyed, under), 90)
                << SkinManager::skinNames()[i].toStdString() << " role " << role;
        }
    }
}

}  // namespace
}  // namespace vel::shell
