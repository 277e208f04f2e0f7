#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "common/service_entry.h"
#include "link/tcp_transport.h"
#include "shell/skins.h"
#include "sim/simulated_device.h"
#include "tests/support/fakes.h"

namespace vel::shell {
namespace {

struct RecordingMirror : MirrorSink {
    QStringList words;
    void send(const QByteArray& word) override { words << QString::fromLatin1(word); }
};

// Stands in for a device window: counts the close requests it receives, shown or not.
struct ProbeWindow : QWidget {
    int closeRequests = 0;
    void closeEvent(QCloseEvent* e) override {
        ++closeRequests;
        e->accept();
    }
};

struct FakeEntry : ServiceEntry {
    int entries = 0;
    bool lost = false;
    void enter() override { ++entries; }
    bool linkLost() const override { return lost; }
};

struct MainWindowTest : ::testing::Test {
    QTemporaryDir dir;
    sim::SimulatedDevice device;
    link::TcpTransport transport;
    RecordingMirror mirror;
    test::FakePrompts prompts;
    FakeEntry entry;
    // Declared before the device windows: they become its children and must go first.
    std::unique_ptr<MainWindow> window;
    ProbeWindow monitoring, board, editor, normalization;

    QString settingsFile() const { return dir.filePath("vel-service.INI"); }
    void writeSettings(const QByteArray& text) {
        QFile f(settingsFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    void create() {
        window = std::make_unique<MainWindow>(ShellPaths{dir.path() + "/", settingsFile()},
                                              transport, mirror, prompts);
        window->setDeviceWindows({&monitoring, &board, &editor, &normalization, &entry});
        window->show();
    }
    void destroyWindow() {
        for (QWidget* w : {&monitoring, &board, &editor, &normalization}) w->setParent(nullptr);
        window.reset();
    }
    template <typename T>
    T* find(const char* name) {
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QPushButton* connectButton() { return find<QPushButton>("sBitBtn10"); }
    void connectToDevice() {
        find<QLineEdit>("eIP")->setText("127.0.0.1");
        find<QSpinBox>("ePort")->setValue(device.start());
        connectButton()->click();
        ASSERT_EQ(connectButton()->text(), "Отключиться");
    }
};

TEST_F(MainWindowTest, FirstStartShowsDefaultsAndOnlyTheConnectRow) {
    create();
    EXPECT_EQ(window->objectName(), "TForm1");
    EXPECT_EQ(window->windowTitle(), "ВЕЛ-1.2 Wi-Fi v1.2");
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
    EXPECT_EQ(window->pos(), QPoint(0, 0));
    EXPECT_TRUE(QDir(dir.filePath("data")).exists());
    EXPECT_TRUE(QDir(dir.filePath("Data files")).exists());
    EXPECT_EQ(window->dataFolder(), dir.path() + "/data/");
    EXPECT_EQ(mirror.words, QStringList{"WiFiStart"});
    // The device buttons lie below the visible client area.
    EXPECT_GE(find<QPushButton>("sBitBtn12")->y(), window->height());
}

TEST_F(MainWindowTest, ConnectAndDisconnectToggleCaptionAndHeight) {
    create();
    connectToDevice();
    EXPECT_TRUE(window->isConnected());
    EXPECT_EQ(window->outerHeight(), 242);
    EXPECT_TRUE(transport.isOpen());

    connectButton()->click();
    EXPECT_EQ(connectButton()->text(), "Подключиться к ВЕЛ");
    EXPECT_EQ(window->outerHeight(), 67);
    EXPECT_FALSE(window->isConnected());
    EXPECT_FALSE(transport.isOpen());
    EXPECT_TRUE(prompts.informations.isEmpty()) << "the nested run left a trace";
    // The disconnect asks the monitoring window and the editor to close, shown or not; the
    // nested run of the disconnected event asks again.
    EXPECT_GE(monitoring.closeRequests, 1);
    EXPECT_GE(editor.closeRequests, 1);
    EXPECT_EQ(board.closeRequests, 0);
}

TEST_F(MainWindowTest, FailedConnectNamesTheAddressAsTypedButDialsItTrimmed) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = probe.serverPort();
    probe.close();
    create();
    find<QLineEdit>("eIP")->setText("  127.0.0.1 ");
    find<QSpinBox>("ePort")->setValue(closedPort);
    connectButton()->click();
    ASSERT_EQ(prompts.informations.size(), 1);
    EXPECT_EQ(prompts.informations[0],
              QString("Невозможно подключиться к ВЕЛ   127.0.0.1  на порт %1").arg(closedPort));
    EXPECT_EQ(connectButton()->text(), "Подключиться к ВЕЛ");
    EXPECT_FALSE(window->isConnected());

    // The same blanks around a live address connect: the attempt used the trimmed text.
    find<QSpinBox>("ePort")->setValue(device.start());
    connectButton()->click();
    EXPECT_EQ(connectButton()->text(), "Отключиться");
}

TEST_F(MainWindowTest, OptionsWhileConnectedDisconnectFirstAndCloseLeavesNotConnected) {
    create();
    connectToDevice();
    find<QToolButton>("bOptions")->click();
    EXPECT_FALSE(transport.isOpen());
    EXPECT_TRUE(find<QFrame>("sPanel0")->isVisible());
    EXPECT_EQ(window->outerHeight(), 245);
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
    find<QPushButton>("sButton1")->click();
    EXPECT_EQ(ip->text(), "192.168.4.1");
    EXPECT_EQ(mirror.words.last(), "IPDef");

    find<QLineEdit>("eNaladchik")->setText("  Петров П.П.  ");
    EXPECT_EQ(window->technicianName(), "Петров П.П.");

    auto* check = find<QCheckBox>("cbCheck");
    QTest::mouseClick(check, Qt::LeftButton, {}, QPoint(6, check->height() / 2));
    EXPECT_FALSE(window->confirmWrites());

    const QString start = window->skins().skinName();
    auto* redress = find<QPushButton>("sBitBtn4");
    QStringList seen;
    for (int i = 0; i < 4; ++i) {
        redress->click();
        seen << window->skins().skinName();
    }
    EXPECT_EQ(seen, (QStringList{"Graphite (internal)", "Office2010 Blue (internal)",
                                 "WOT (internal)", "Vista (internal)"}));
    EXPECT_EQ(window->skins().skinName(), start);
    auto* skin = find<QCheckBox>("chbSkin");
    QTest::mouseClick(skin, Qt::LeftButton, {}, QPoint(6, skin->height() / 2));
    EXPECT_FALSE(window->skins().isActive());
}

TEST_F(MainWindowTest, DeviceButtonsWhileNotConnected) {
    create();
    find<QPushButton>("sBitBtn12")->click();
    find<QPushButton>("sBitBtn13")->click();
    EXPECT_FALSE(monitoring.isVisible());
    EXPECT_FALSE(editor.isVisible());
    find<QPushButton>("sBitBtn5")->click();
    EXPECT_FALSE(board.isVisible());
    EXPECT_EQ(mirror.words.last(), "Tablo");
    // The normalization window opens without the service-mode entry.
    find<QPushButton>("sBitBtn3")->click();
    EXPECT_EQ(entry.entries, 0);
    EXPECT_TRUE(normalization.isVisible());
    EXPECT_EQ(normalization.windowModality(), Qt::WindowModal);
}

TEST_F(MainWindowTest, DeviceButtonsWhileConnected) {
    create();
    connectToDevice();
    find<QPushButton>("sBitBtn13")->click();
    EXPECT_EQ(mirror.words.last(), "WiFiChanging");
    EXPECT_TRUE(editor.isVisible());
    editor.close();

    find<QPushButton>("sBitBtn5")->click();
    EXPECT_TRUE(board.isVisible());
    EXPECT_NE(mirror.words.last(), "Tablo");
    board.close();
    EXPECT_EQ(mirror.words.last(), "Tablo") << "the board's close is followed by Tablo";

    entry.lost = true;
    find<QPushButton>("sBitBtn3")->click();
    EXPECT_EQ(entry.entries, 1);
    EXPECT_FALSE(normalization.isVisible());
    entry.lost = false;
    find<QPushButton>("sBitBtn3")->click();
    EXPECT_EQ(entry.entries, 2);
    EXPECT_TRUE(normalization.isVisible());
}

TEST_F(MainWindowTest, ButtonLockEndsAfterTenSeconds) {
    create();
    window->lockButtons();
    window->startLockTimer();
    auto* panel = find<QFrame>("sPanel2");
    auto* timer = find<QTimer>("Timer1");
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_FALSE(connectButton()->isEnabled());
    ASSERT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 10000);
    EXPECT_TRUE(timer->isSingleShot());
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
    EXPECT_LE(window->pos().y() + window->outerHeight(), desk.height() + 1);
    destroyWindow();

    writeSettings("[Main]\nOnMemo=0\nTop=10\nLeft=20\n");
    create();
    EXPECT_EQ(window->pos(), QPoint(686, 386));
    window->move(55, 66);
    window->close();  // saves
    const ProgramSettings saved = loadSettings(settingsFile());
    EXPECT_FALSE(saved.onMemo);
    QFile f(settingsFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("Top=66\r\nLeft=55\r\n")) << text.toStdString();
}

TEST_F(MainWindowTest, DemoOverrideIsNotSaved) {
    writeSettings("[Main]\nHost=10.9.8.7\nPort=9999\n");
    create();
    window->overrideDevice("127.0.0.1", device.start());
    EXPECT_EQ(find<QLineEdit>("eIP")->text(), "127.0.0.1");
    const ProgramSettings s = window->currentSettings();
    EXPECT_EQ(s.host, "10.9.8.7");
    EXPECT_EQ(s.port, 9999);
    find<QLineEdit>("eIP")->setText("10.0.0.2");  // typed by the user: that one is kept
    EXPECT_EQ(window->currentSettings().host, "10.0.0.2");
}

}  // namespace
}  // namespace vel::shell
