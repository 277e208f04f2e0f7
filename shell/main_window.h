#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "common/host.h"
#include "common/settings.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class QToolButton;

namespace vel {
class Prompts;
class ServiceEntry;
namespace link {
class LinkState;
class Reconnector;
class TcpTransport;
}  // namespace link
}  // namespace vel

namespace vel::shell {

class SkinManager;

struct ShellPaths {
    QString programFolder;  // with a trailing '/'
    QString settingsFile;
};

// The windows the main window opens, made already; any may be missing in tests.
struct DeviceWindows {
    QWidget* monitoring = nullptr;     // TForm9
    QWidget* board = nullptr;          // TfTablo
    QWidget* editor = nullptr;         // TForm10
    QWidget* normalization = nullptr;  // TFormNormir
    ServiceEntry* serviceEntry = nullptr;
};

// The same windows made when first opened, so that start-up builds only the main window. A maker
// returns a new window; any may be missing.
using WindowMaker = std::function<QWidget*()>;
struct DeviceWindowMakers {
    WindowMaker monitoring;
    WindowMaker board;
    WindowMaker editor;
    WindowMaker normalization;
    ServiceEntry* serviceEntry = nullptr;
};

enum class DeviceWindow { Monitoring, Board, Editor, Normalization };

// TForm1: the connect button, the four device buttons, the settings panel. Owns nothing of the
// device itself but lends the connection and program-wide values through Host.
class MainWindow : public QWidget, public Host {
    Q_OBJECT
  public:
    // Outer window heights: not connected, connected, settings panel open.
    static constexpr int kHeightIdle = 67, kHeightConnected = 242, kHeightSettings = 245;
    static constexpr int kClientWidth = 483, kClientHeight = 214;
    static constexpr int kLockMs = 10000;
    static inline const QString kConnectCaption = QStringLiteral("Подключиться к ВЕЛ");
    static inline const QString kDisconnectCaption = QStringLiteral("Отключиться");
    static inline const QString kCancelCaption = QStringLiteral("Отмена");
    static inline const QString kLinkLost = QStringLiteral("Связь с ВЕЛ потеряна: ");

    MainWindow(const ShellPaths& paths, link::TcpTransport& transport, link::LinkState& linkState,
               MirrorSink& mirror, Prompts& prompts, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Takes the device windows as window-modal children of this window.
    void setDeviceWindows(const DeviceWindows& windows);
    // Takes each device window the same way when it is first needed.
    void setDeviceWindows(const DeviceWindowMakers& makers);
    // The device window, made on the first call; null when there is none.
    QWidget* deviceWindow(DeviceWindow which);
    // The device window if it has been made, without making it.
    QWidget* madeWindow(DeviceWindow which) const;
    // Points this run at another device without touching the saved address and port.
    void overrideDevice(const QString& host, quint16 port);
    // Reads the serial number of the device at the other end (the passport), none when it
    // cannot; a reconnect compares it with the one read after the connect.
    void setDeviceIdentity(std::function<std::optional<QString>()> identify);
    // "Открыть запись…" without a device: shows a status recording (the monitoring window's).
    void setRecordingOpener(std::function<void()> open);
    link::Reconnector& reconnector() { return *m_reconnector; }

    // Host
    void send(const QByteArray& word) override;
    bool confirmWrites() const override { return m_confirm; }
    int pollIntervalMs() const override;
    QString programFolder() const override { return m_paths.programFolder; }
    QString dataFolder() const override { return m_dataFolder; }
    bool isConnected() const override;
    QString deviceAddress() const override { return m_deviceAddress; }
    void lockButtons() override;
    void startLockTimer() override;
    void connectButtonAction() override;
    link::LinkGuard& linkGuard() override { return m_guard; }
    // Sends the leave request when the device is still in service mode; every way the program
    // ends goes through here.
    void leaveServiceModeIfEntered();

    QString technicianName() const override { return m_technician; }
    QString windowStateFile() const override;
    SkinManager& skins() { return *m_skins; }
    // The height the window has, frame included, as the user sees it.
    int outerHeight() const;
    // The settings as the panel holds them now.
    ProgramSettings currentSettings() const;

    // The device history: where events go, which archive the settings name, and a failure of
    // the archive shown in the link line until it is back.
    HistorySink* history() override { return m_history; }
    void setHistory(HistorySink* sink) { m_history = sink; }
    ArchiveSettings archiveSettings() const { return m_loaded.archive; }
    void setArchiveSettings(const ArchiveSettings& settings);
    void showArchiveProblem(const QString& text);

  signals:
    // The history button; the archive button of the settings panel.
    void historyRequested();
    void archiveSettingsRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void buildUi();
    void buildSettingsPanel();
    void loadSettings();
    bool saveSettings();
    void setOuterHeight(int height);
    void adopt(QWidget* window);
    // Opens a device window unless someone else owns the link.
    void showModal(QWidget* window);
    void enterServiceMode();
    QPoint framePosition() const;
    void restoreFramePosition();
    void placeFrame(std::optional<QPoint> wanted, int height);
    void refreshLinkLine();
    void setButtonIcons();
    void setHistoryIcon();

    void onConnected();
    void onConnectFailed(const QString& reason);
    void onDisconnected();
    void onLinkLost();
    void onLinkHolderChanged(const QObject* holder);
    void reportLinkLost();
    // Whether a lost link is dialled again: the setting is on and what holds the link (nothing,
    // the monitoring window, the board) can go on; a write, the editor or a normalization never
    // resumes by itself.
    bool mayReconnect() const;
    void startReconnect();
    void onReconnectResumed();
    void onReconnectRefused(const QString& message);
    void cancelReconnect();
    void checkSilence();
    void learnDeviceIdentity();
    void openOptions();
    void closeOptions();

    ShellPaths m_paths;
    link::TcpTransport& m_transport;
    link::LinkState& m_linkState;
    link::LinkGuard m_guard;
    // The device window whose own lease the main window took when showing it; given back when
    // the window hides.
    const QWidget* m_leasedWindow = nullptr;
    MirrorSink& m_mirror;
    Prompts& m_prompts;
    SkinManager* m_skins;
    DeviceWindows m_windows;  // the ones made so far
    DeviceWindowMakers m_makers;

    bool m_boardOpen = false;
    bool m_quitting = false;
    bool m_settingsRefused = false;
    QString m_deviceAddress;  // of the last connect
    bool m_lostPending = false;
    // The address and port as typed for the connect in progress or the connection up.
    QString m_addressText, m_portText;
    // The frame position to restore once the window manager has framed the window.
    std::optional<QPoint> m_wantedFramePos;
    static constexpr int kFrameChecks = 12;
    int m_frameChecks = 0;
    bool m_confirm = false;
    QString m_technician;
    QString m_dataFolder;
    int m_savedHeight = kHeightIdle;
    std::optional<std::pair<QString, quint16>> m_override;
    ProgramSettings m_loaded;
    link::Reconnector* m_reconnector = nullptr;
    std::function<std::optional<QString>()> m_identify;
    std::function<void()> m_openRecording;
    // Set while the reconnector closes the old connection: that is no disconnect of the session.
    bool m_hangingUp = false;
    bool m_iconsSet = false;

    QFrame* m_sPanel2 = nullptr;
    QPushButton* m_sBitBtn10 = nullptr;
    QToolButton* m_bOptions = nullptr;
    QPushButton* m_sBitBtn12 = nullptr;
    QPushButton* m_sBitBtn5 = nullptr;
    QPushButton* m_sBitBtn13 = nullptr;
    QPushButton* m_sBitBtn3 = nullptr;
    QTimer* m_timer1 = nullptr;
    QLabel* m_lLinkState = nullptr;
    QTimer* m_linkStateTimer = nullptr;
    QPushButton* m_bCancelReconnect = nullptr;
    QToolButton* m_bOpenRecording = nullptr;

    QFrame* m_sPanel0 = nullptr;
    QLineEdit* m_eNaladchik = nullptr;
    QLineEdit* m_eIP = nullptr;
    QPushButton* m_sButton1 = nullptr;
    QSpinBox* m_ePort = nullptr;
    QSpinBox* m_sSpinEdit1 = nullptr;
    QCheckBox* m_cbCheck = nullptr;
    QCheckBox* m_cbOnMemo = nullptr;
    QCheckBox* m_chbSkin = nullptr;
    QCheckBox* m_cbReconnect = nullptr;
    QSpinBox* m_eSilence = nullptr;
    QPushButton* m_sBitBtn4 = nullptr;
    QToolButton* m_sSpeedButton2 = nullptr;

    HistorySink* m_history = nullptr;
    QString m_archiveProblem;
    QToolButton* m_bHistory = nullptr;
    QPushButton* m_bArchive = nullptr;
};

}  // namespace vel::shell
