#pragma once

#include <QPointer>
#include <QWidget>
#include <optional>

#include "common/host.h"
#include "shell/settings.h"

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
class TcpTransport;
}
}  // namespace vel

namespace vel::shell {

class SkinManager;

struct ShellPaths {
    QString programFolder;  // with a trailing '/'
    QString settingsFile;
};

// The windows the main window opens; any may be missing in tests.
struct DeviceWindows {
    QWidget* monitoring = nullptr;     // TForm9
    QWidget* board = nullptr;          // TfTablo
    QWidget* editor = nullptr;         // TForm10
    QWidget* normalization = nullptr;  // TFormNormir
    ServiceEntry* serviceEntry = nullptr;
};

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

    MainWindow(const ShellPaths& paths, link::TcpTransport& transport, MirrorSink& mirror,
               Prompts& prompts, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Takes the device windows as window-modal children of this window.
    void setDeviceWindows(const DeviceWindows& windows);
    // Points this run at another device without touching the saved address and port.
    void overrideDevice(const QString& host, quint16 port);

    // Host
    void send(const QByteArray& word) override;
    bool confirmWrites() const override { return m_confirm; }
    int pollIntervalMs() const override;
    QString programFolder() const override { return m_paths.programFolder; }
    QString dataFolder() const override { return m_dataFolder; }
    bool isConnected() const override { return m_connected; }
    void lockButtons() override;
    void startLockTimer() override;
    void connectButtonAction() override;

    QString technicianName() const { return m_technician; }
    SkinManager& skins() { return *m_skins; }
    // The height the window has, frame included, as the user sees it.
    int outerHeight() const;
    // The settings as the panel holds them now.
    ProgramSettings currentSettings() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildUi();
    void buildSettingsPanel();
    void loadSettings();
    bool saveSettings();
    void setOuterHeight(int height);
    void showModal(QWidget* window);

    void onConnected();
    void onDisconnected();
    void openOptions();
    void closeOptions();

    ShellPaths m_paths;
    link::TcpTransport& m_transport;
    MirrorSink& m_mirror;
    Prompts& m_prompts;
    SkinManager* m_skins;
    DeviceWindows m_windows;

    bool m_connected = false;
    bool m_boardOpen = false;
    bool m_confirm = false;
    QString m_technician;
    QString m_dataFolder;
    int m_savedHeight = kHeightIdle;
    std::optional<std::pair<QString, quint16>> m_override;
    ProgramSettings m_loaded;

    QFrame* m_sPanel2 = nullptr;
    QPushButton* m_sBitBtn10 = nullptr;
    QToolButton* m_bOptions = nullptr;
    QPushButton* m_sBitBtn12 = nullptr;
    QPushButton* m_sBitBtn5 = nullptr;
    QPushButton* m_sBitBtn13 = nullptr;
    QPushButton* m_sBitBtn3 = nullptr;
    QTimer* m_timer1 = nullptr;

    QFrame* m_sPanel0 = nullptr;
    QLineEdit* m_eNaladchik = nullptr;
    QLineEdit* m_eIP = nullptr;
    QPushButton* m_sButton1 = nullptr;
    QSpinBox* m_ePort = nullptr;
    QSpinBox* m_sSpinEdit1 = nullptr;
    QCheckBox* m_cbCheck = nullptr;
    QCheckBox* m_cbOnMemo = nullptr;
    QCheckBox* m_chbSkin = nullptr;
    QPushButton* m_sBitBtn4 = nullptr;
    QToolButton* m_sSpeedButton2 = nullptr;
};

}  // namespace vel::shell
