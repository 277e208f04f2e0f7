#include "shell/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "common/service_entry.h"
#include "link/link_error.h"
#include "link/link_state.h"
#include "link/reconnector.h"
#include "link/tcp_transport.h"
#include "shell/skins.h"
#include "shell/window_system.h"
#include "ui/prompts.h"
#include "ui/window_placement.h"

namespace vel::shell {
namespace {

const QString kCaption = QStringLiteral("ВЕЛ-1.2 Wi-Fi v1.2");
const QPoint kDesignedPosition(686, 386);
// Title bar and borders of the designed single-border window. Heights are given for the whole
// window; the client area is sized from them the same way on every platform, so exactly the
// connect row shows while not connected whatever the window manager draws around it.
constexpr int kFrameExtra = 29;
// A reconnect dials for at most this long, so a device that comes back is found within a
// backoff step or so.
constexpr int kRedialTimeoutMs = 3000;

QFont boldFont(QWidget* w) {
    QFont f = w->font();
    f.setBold(true);
    return f;
}

}  // namespace

MainWindow::MainWindow(const ShellPaths& paths, link::TcpTransport& transport,
                       link::LinkState& linkState, MirrorSink& mirror, Prompts& prompts,
                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      m_paths(paths),
      m_transport(transport),
      m_linkState(linkState),
      m_mirror(mirror),
      m_prompts(prompts),
      m_skins(new SkinManager(this)) {
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(kCaption);
    m_transport.setObjectName(QStringLiteral("IdTCPClient1"));
    buildUi();
    connect(&m_transport, &link::TcpTransport::connected, this, &MainWindow::onConnected);
    connect(&m_transport, &link::TcpTransport::disconnected, this, &MainWindow::onDisconnected);
    connect(&m_transport, &link::TcpTransport::connectFailed, this, &MainWindow::onConnectFailed);
    connect(&m_linkState, &link::LinkState::changed, this, &MainWindow::refreshLinkLine);
    connect(&m_linkState, &link::LinkState::lostByDevice, this, &MainWindow::onLinkLost);
    connect(&m_guard, &link::LinkGuard::holderChanged, this, &MainWindow::onLinkHolderChanged);
    link::Reconnector::Hooks hooks;
    hooks.hangUp = [this] {
        m_hangingUp = true;
        if (m_transport.isConnecting()) {
            m_transport.cancelConnect();
        } else {
            m_transport.disconnectFromDevice();
        }
        m_hangingUp = false;
    };
    hooks.dial = [this] {
        const QString host = m_eIP->text().trimmed();
        const auto port = static_cast<quint16>(m_ePort->value());
        m_transport.beginConnect(host, port, kRedialTimeoutMs);
    };
    hooks.identify = [this] { return m_identify ? m_identify() : std::optional<QString>(); };
    m_reconnector = new link::Reconnector(m_linkState, std::move(hooks), this);
    connect(m_reconnector, &link::Reconnector::resumed, this, &MainWindow::onReconnectResumed);
    connect(m_reconnector, &link::Reconnector::refused, this, &MainWindow::onReconnectRefused);
    loadSettings();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildUi() {
    setFixedSize(kClientWidth, kClientHeight);
    move(kDesignedPosition);

    m_sPanel2 = new QFrame(this);
    m_sPanel2->setObjectName(QStringLiteral("sPanel2"));
    m_sPanel2->setGeometry(0, 0, kClientWidth, 199);

    auto button = [this](const char* name, const QString& caption, QRect geometry) {
        auto* b = new QPushButton(caption, m_sPanel2);
        b->setObjectName(QString::fromLatin1(name));
        b->setFont(boldFont(b));
        b->setGeometry(geometry);
        return b;
    };
    m_sBitBtn10 = button("sBitBtn10", QStringLiteral("Подключиться"), {8, 9, 377, 25});
    m_sBitBtn12 = button("sBitBtn12", QStringLiteral("Мониторинг"), {8, 40, 230, 40});
    m_sBitBtn5 = button("sBitBtn5", QStringLiteral("Табло"), {243, 40, 230, 40});
    m_sBitBtn13 = button("sBitBtn13", QStringLiteral("Изменение параметров"), {8, 88, 465, 50});
    m_sBitBtn3 = button("sBitBtn3", QStringLiteral("Нормировка датчиков (Служебный режим)"),
                        {8, 144, 465, 50});

    m_bOptions = new QToolButton(m_sPanel2);
    m_bOptions->setObjectName(QStringLiteral("bOptions"));
    m_bOptions->setGeometry(449, 10, 24, 24);
    m_bOptions->setToolTip(QStringLiteral("Настройки программы"));
    m_bOptions->setAccessibleName(QStringLiteral("Настройки программы"));
    // The history needs no device: beside the settings, in the strip shown while idle.
    m_bHistory = new QToolButton(m_sPanel2);
    m_bHistory->setObjectName(QStringLiteral("bHistory"));
    m_bHistory->setGeometry(421, 10, 24, 24);
    m_bHistory->setToolTip(QStringLiteral("История приборов"));
    m_bHistory->setAccessibleName(QStringLiteral("История приборов"));
    connect(m_bHistory, &QToolButton::clicked, this, &MainWindow::historyRequested);
    m_bOpenRecording = new QToolButton(m_sPanel2);
    m_bOpenRecording->setObjectName(QStringLiteral("bOpenRecording"));
    m_bOpenRecording->setGeometry(391, 10, 24, 24);
    m_bOpenRecording->setToolTip(QStringLiteral("Открыть запись…"));
    m_bOpenRecording->setAccessibleName(QStringLiteral("Открыть запись…"));

    // Below the buttons, inside the connected height: where the link stands and how fresh it is.
    m_lLinkState = new QLabel(this);
    m_lLinkState->setObjectName(QStringLiteral("lLinkState"));
    m_lLinkState->setGeometry(8, 196, 465, 16);
    QFont small = m_lLinkState->font();
    small.setPointSize(8);
    m_lLinkState->setFont(small);
    m_linkStateTimer = new QTimer(this);
    m_linkStateTimer->setInterval(1000);
    connect(m_linkStateTimer, &QTimer::timeout, this, &MainWindow::refreshLinkLine);
    connect(m_linkStateTimer, &QTimer::timeout, this, &MainWindow::checkSilence);
    // Beside the link line while the tool dials the lost device again.
    m_bCancelReconnect = new QPushButton(QStringLiteral("Отменить"), this);
    m_bCancelReconnect->setObjectName(QStringLiteral("bCancelReconnect"));
    m_bCancelReconnect->setGeometry(393, 193, 80, 20);
    m_bCancelReconnect->setFont(small);
    m_bCancelReconnect->hide();
    connect(m_bCancelReconnect, &QPushButton::clicked, this, &MainWindow::cancelReconnect);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(kLockMs);
    m_timer1->setSingleShot(true);

    connect(m_sBitBtn10, &QPushButton::clicked, this, &MainWindow::connectButtonAction);
    connect(m_bOptions, &QToolButton::clicked, this, &MainWindow::openOptions);
    connect(m_bOpenRecording, &QToolButton::clicked, this, [this] {
        // A recording opens in the monitoring window, which polls while a device is connected.
        if (isConnected() || m_transport.isConnecting() || m_guard.held()) return;
        if (m_openRecording) m_openRecording();
    });
    connect(m_timer1, &QTimer::timeout, this, [this] {
        m_sPanel2->setEnabled(true);
        m_timer1->stop();
    });
    // While a device window, the service-mode entry or a write owns the link, no other device
    // action starts: two of them would interleave their frames on the one connection.
    connect(m_sBitBtn12, &QPushButton::clicked, this, [this] {
        if (isConnected()) showModal(deviceWindow(DeviceWindow::Monitoring));
    });
    connect(m_sBitBtn5, &QPushButton::clicked, this, [this] {
        if (m_guard.held()) return;
        QWidget* board = isConnected() ? deviceWindow(DeviceWindow::Board) : nullptr;
        if (board) {
            showModal(board);  // "Tablo" follows when it hides again
        } else {
            send(QByteArrayLiteral("Tablo"));
        }
    });
    connect(m_sBitBtn13, &QPushButton::clicked, this, [this] {
        // Nothing to load or write while the device is being dialled again.
        if (!isConnected() || m_guard.held() || m_reconnector->running()) return;
        send(QByteArrayLiteral("WiFiChanging"));
        showModal(deviceWindow(DeviceWindow::Editor));
    });
    connect(m_sBitBtn3, &QPushButton::clicked, this, &MainWindow::enterServiceMode);

    buildSettingsPanel();
}

void MainWindow::buildSettingsPanel() {
    m_sPanel0 = new QFrame(this);
    m_sPanel0->setObjectName(QStringLiteral("sPanel0"));
    m_sPanel0->setFrameShape(QFrame::StyledPanel);
    m_sPanel0->setAutoFillBackground(true);
    m_sPanel0->hide();
    QFont panelFont = m_sPanel0->font();
    panelFont.setPointSize(8);  // the size the panel was laid out for
    m_sPanel0->setFont(panelFont);

    auto* title = new QLabel(QStringLiteral("Настройки программы"), m_sPanel0);
    title->setObjectName(QStringLiteral("sLabel1"));
    title->setFont(boldFont(title));
    title->move(160, 6);
    m_bArchive = new QPushButton(QStringLiteral("Архив…"), m_sPanel0);
    m_bArchive->setObjectName(QStringLiteral("bArchive"));
    m_bArchive->setGeometry(8, 4, 80, 20);
    connect(m_bArchive, &QPushButton::clicked, this, &MainWindow::archiveSettingsRequested);

    // A label ends just left of `beside` (its control unless a button stands between), as on
    // the designed panel; a screen reader names the control after it.
    auto labelFor = [this](QWidget* control, const QString& text, QWidget* beside = nullptr) {
        if (!beside) beside = control;
        auto* l = new QLabel(text, m_sPanel0);
        l->setBuddy(control);
        l->adjustSize();
        l->move(beside->x() - l->width() - 6, beside->y() + (beside->height() - l->height()) / 2);
        return l;
    };
    auto spin = [this](const char* name, int min, int max, int value, QRect geometry) {
        auto* s = new QSpinBox(m_sPanel0);
        s->setObjectName(QString::fromLatin1(name));
        s->setRange(min, max);
        s->setValue(value);
        s->setAlignment(Qt::AlignCenter);
        s->setGeometry(geometry);
        return s;
    };

    m_eNaladchik = new QLineEdit(m_sPanel0);
    m_eNaladchik->setObjectName(QStringLiteral("eNaladchik"));
    m_eNaladchik->setGeometry(334, 30, 141, 22);
    labelFor(m_eNaladchik, QStringLiteral("ФИО Специалиста"));

    m_eIP = new QLineEdit(ProgramSettings::kDefaultHost, m_sPanel0);
    m_eIP->setObjectName(QStringLiteral("eIP"));
    m_eIP->setMaxLength(15);
    m_eIP->setAlignment(Qt::AlignCenter);
    m_eIP->setGeometry(334, 57, 141, 22);
    m_sButton1 = new QPushButton(QStringLiteral("Сброс"), m_sPanel0);
    m_sButton1->setObjectName(QStringLiteral("sButton1"));
    m_sButton1->setGeometry(292, 57, 40, 22);
    m_sButton1->setToolTip(QStringLiteral("Вернуть адрес по умолчанию"));
    labelFor(m_eIP, QStringLiteral("Сетевой адрес прибора (IP4)"), m_sButton1);

    m_ePort = spin("ePort", ProgramSettings::kMinPort, ProgramSettings::kMaxPort, 8888,
                   {388, 84, 87, 22});
    labelFor(m_ePort, QStringLiteral("Сетевой порт прибора"));
    m_sSpinEdit1 = spin("sSpinEdit1", ProgramSettings::kMinInterval, ProgramSettings::kMaxInterval,
                        300, {388, 112, 87, 22});
    labelFor(m_sSpinEdit1, QStringLiteral("Интервал между опросами по прямой связи, мс"));

    m_cbCheck = new QCheckBox(
        QStringLiteral("Подтверждение каждой операции по записи данных в прибор"), m_sPanel0);
    m_cbCheck->setObjectName(QStringLiteral("cbCheck"));
    m_cbCheck->setChecked(true);
    m_cbCheck->move(18, 140);
    m_cbCheck->adjustSize();
    m_cbOnMemo = new QCheckBox(QStringLiteral("Запоминать положение главного окна"), m_sPanel0);
    m_cbOnMemo->setObjectName(QStringLiteral("cbOnMemo"));
    m_cbOnMemo->setChecked(true);
    m_cbOnMemo->move(18, 164);
    m_cbOnMemo->adjustSize();
    m_chbSkin = new QCheckBox(QStringLiteral("Обёртка"), m_sPanel0);
    m_chbSkin->setObjectName(QStringLiteral("chbSkin"));
    m_chbSkin->setChecked(true);
    // Designed at 267 and 350; moved right only where this platform's font is wider.
    m_chbSkin->move(std::max(267, m_cbOnMemo->geometry().right() + 8), 164);
    m_chbSkin->adjustSize();
    m_sBitBtn4 = new QPushButton(QStringLiteral("Переодеть"), m_sPanel0);
    m_sBitBtn4->setObjectName(QStringLiteral("sBitBtn4"));
    m_sBitBtn4->setGeometry(std::max(350, m_chbSkin->geometry().right() + 6), 164, 90, 22);
    m_sBitBtn4->setFixedWidth(std::min(90, 445 - m_sBitBtn4->x()));
    // In the room left of the technician's name and of the port: the reconnect switch and the
    // silence that counts as a lost link.
    m_cbReconnect = new QCheckBox(QStringLiteral("Переподключаться"), m_sPanel0);
    m_cbReconnect->setObjectName(QStringLiteral("cbReconnect"));
    m_cbReconnect->setChecked(true);
    m_cbReconnect->setToolTip(
        QStringLiteral("Когда связь потеряна, подключаться к тому же прибору снова"));
    m_cbReconnect->move(18, 32);
    m_cbReconnect->adjustSize();
    m_eSilence = spin("eSilence", ProgramSettings::kMinSilence, ProgramSettings::kMaxSilence, 5,
                      {160, 84, 46, 22});
    m_eSilence->setToolTip(QStringLiteral("Прибор молчит дольше — связь считается потерянной"));
    labelFor(m_eSilence, QStringLiteral("Нет ответа дольше, с"));
    m_sSpeedButton2 = new QToolButton(m_sPanel0);
    m_sSpeedButton2->setObjectName(QStringLiteral("sSpeedButton2"));
    m_sSpeedButton2->setGeometry(449, 163, 24, 24);
    m_sSpeedButton2->setToolTip(QStringLiteral("Закрыть настройки (Esc)"));
    m_sSpeedButton2->setAccessibleName(QStringLiteral("Закрыть настройки"));

    connect(m_sSpeedButton2, &QToolButton::clicked, this, &MainWindow::closeOptions);
    connect(m_sButton1, &QPushButton::clicked, this, [this] {
        m_eIP->setText(ProgramSettings::kDefaultHost);
        send(QByteArrayLiteral("IPDef"));
    });
    connect(m_eIP, &QLineEdit::editingFinished, this,
            [this] { m_sBitBtn10->setText(kConnectCaption); });
    connect(m_eNaladchik, &QLineEdit::textChanged, this,
            [this](const QString& text) { m_technician = text.trimmed(); });
    connect(m_cbCheck, &QCheckBox::clicked, this, [this](bool on) { m_confirm = on; });
    connect(m_chbSkin, &QCheckBox::clicked, this, [this](bool on) { m_skins->setActive(on); });
    connect(m_sBitBtn4, &QPushButton::clicked, this, [this] { m_skins->next(); });
}

void MainWindow::loadSettings() {
    QDir().mkpath(m_paths.programFolder + QStringLiteral("data"));
    m_dataFolder = m_paths.programFolder + QStringLiteral("data/");
    QDir().mkpath(m_paths.programFolder + QStringLiteral("Data files"));

    QString problem;
    m_loaded = vel::loadSettings(m_paths.settingsFile, &problem);
    // A file that was not read is never written: the user's file stays as it is.
    m_settingsRefused = !problem.isEmpty();
    if (m_settingsRefused) m_prompts.error(this, problem);
    const ProgramSettings& s = m_loaded;
    m_cbOnMemo->setChecked(s.onMemo);
    if (s.onMemo) {
        move(s.left, s.top);
        // Saved as the frame position; restored as such once the frame is known.
        m_wantedFramePos = QPoint(s.left, s.top);
    }
    m_chbSkin->setChecked(s.skin);
    m_skins->selectByName(SkinManager::skinNames().value(s.numSkin));
    m_technician = s.nName.trimmed();
    m_eNaladchik->setText(s.nName);
    m_cbCheck->setChecked(s.check);
    m_sSpinEdit1->setValue(s.interval);
    m_eIP->setText(s.host);
    m_ePort->setValue(s.port);
    m_cbReconnect->setChecked(s.reconnect);
    m_eSilence->setValue(s.silenceSeconds);
    m_confirm = m_cbCheck->isChecked();

    placeFrame(std::nullopt, kHeightConnected);
    if (m_wantedFramePos) m_wantedFramePos = pos();
    m_skins->setActive(m_chbSkin->isChecked());
    m_sPanel0->setGeometry(rect());
}

// Where the window manager has really put the frame: the client's position as the window system
// reports it, less the frame's margins. Qt's own idea of it can lag behind the reparenting.
QPoint MainWindow::framePosition() const {
    if (const QWindow* w = windowHandle(); w && isVisible()) {
        const QMargins m = w->frameMargins();
        const QPoint client = clientPositionOnScreen(this).value_or(mapToGlobal(QPoint(0, 0)));
        return client - QPoint(m.left(), m.top());
    }
    return pos();
}

// Once framed, the frame goes where it was saved, so a save and a restore agree and the window
// does not creep from start to start.
void MainWindow::restoreFramePosition() {
    // Not framed yet (a busy machine, a slow window manager): look again a little later.
    const QWindow* handle = windowHandle();
    if (handle && handle->frameMargins().isNull() && ++m_frameChecks < kFrameChecks &&
        QGuiApplication::platformName() == QLatin1String("xcb")) {
        QTimer::singleShot(250, this, &MainWindow::restoreFramePosition);
        return;
    }
    // Where it was saved (or where the window manager put it), and all of it on the screen even
    // at the connected height: a window manager may place it elsewhere on a busy machine.
    placeFrame(m_wantedFramePos, kHeightConnected);
    m_wantedFramePos.reset();
}

// Moves the frame to `wanted` (or leaves it where it is) so that all of it, at `height` at least,
// lies on the screen's free area.
void MainWindow::placeFrame(std::optional<QPoint> wanted, int height) {
    const QPoint actual = framePosition();
    QRect frame(wanted.value_or(actual), frameGeometry().size());
    frame.setHeight(std::max(frame.height(), height));
    const QScreen* screen = QGuiApplication::screenAt(frame.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QPoint target =
        screen ? placedOnScreen(frame, screen->availableGeometry()) : frame.topLeft();
    if (actual != target) move(pos() + (target - actual));
}

ProgramSettings MainWindow::currentSettings() const {
    ProgramSettings s;
    // The frame position, the same thing the load restores.
    const QPoint frame = framePosition();
    s.top = frame.y();
    s.left = frame.x();
    s.skin = m_chbSkin->isChecked();
    s.interval = m_sSpinEdit1->value();
    s.check = m_cbCheck->isChecked();
    s.onMemo = m_cbOnMemo->isChecked();
    s.nName = m_technician;
    s.host = m_eIP->text();
    s.port = m_ePort->value();
    s.numSkin = m_skins->index();
    s.archive = m_loaded.archive;
    s.reconnect = m_cbReconnect->isChecked();
    s.silenceSeconds = m_eSilence->value();
    // A demo run keeps the saved device unless the user typed another one.
    if (m_override && s.host == m_override->first && s.port == m_override->second) {
        s.host = m_loaded.host;
        s.port = m_loaded.port;
    }
    return s;
}

bool MainWindow::saveSettings() {
    if (m_settingsRefused) return true;  // said at start; the file is the user's to mend
    const Done saved = vel::saveSettings(m_paths.settingsFile, currentSettings());
    if (saved) return true;
    m_prompts.error(this, QStringLiteral("Не удалось сохранить настройки в %1: %2")
                              .arg(QDir::toNativeSeparators(m_paths.settingsFile), saved.reason()));
    return false;
}

void MainWindow::overrideDevice(const QString& host, quint16 port) {
    m_override = std::make_pair(host, port);
    m_eIP->setText(host);
    m_ePort->setValue(port);
}

void MainWindow::setDeviceIdentity(std::function<std::optional<QString>()> identify) {
    m_identify = std::move(identify);
}

void MainWindow::setRecordingOpener(std::function<void()> open) {
    m_openRecording = std::move(open);
}

void MainWindow::setDeviceWindows(const DeviceWindows& windows) {
    m_windows = windows;
    m_makers = DeviceWindowMakers{};
    m_makers.serviceEntry = windows.serviceEntry;
    for (QWidget* w : {windows.monitoring, windows.board, windows.editor, windows.normalization})
        adopt(w);
}

void MainWindow::setDeviceWindows(const DeviceWindowMakers& makers) {
    m_windows = DeviceWindows{};
    m_windows.serviceEntry = makers.serviceEntry;
    m_makers = makers;
}

void MainWindow::adopt(QWidget* w) {
    if (!w) return;
    // Tells when a device window gives the link back and when the board has closed.
    w->installEventFilter(this);
    // A child window of this one, so that window modality blocks exactly this window.
    w->setParent(this, w->windowFlags() | Qt::Window);
    w->setWindowModality(Qt::WindowModal);
    w->hide();
}

QWidget* MainWindow::madeWindow(DeviceWindow which) const {
    switch (which) {
        case DeviceWindow::Monitoring:
            return m_windows.monitoring;
        case DeviceWindow::Board:
            return m_windows.board;
        case DeviceWindow::Editor:
            return m_windows.editor;
        case DeviceWindow::Normalization:
            return m_windows.normalization;
    }
    return nullptr;
}

QWidget* MainWindow::deviceWindow(DeviceWindow which) {
    const auto slot = [this](QWidget*& w, WindowMaker& make) {
        if (!w && make) {
            w = make();
            make = nullptr;
            adopt(w);
        }
        return w;
    };
    switch (which) {
        case DeviceWindow::Monitoring:
            return slot(m_windows.monitoring, m_makers.monitoring);
        case DeviceWindow::Board:
            return slot(m_windows.board, m_makers.board);
        case DeviceWindow::Editor:
            return slot(m_windows.editor, m_makers.editor);
        case DeviceWindow::Normalization:
            return slot(m_windows.normalization, m_makers.normalization);
    }
    return nullptr;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w == m_windows.board && m_boardOpen) {
            m_boardOpen = false;
            send(QByteArrayLiteral("Tablo"));
        }
        if (w == m_leasedWindow) {
            m_leasedWindow = nullptr;
            m_guard.release(w);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::showModal(QWidget* window) {
    if (!window || window->isVisible()) return;
    if (!m_guard.acquire(window)) return;
    m_leasedWindow = window;
    if (window == m_windows.board) m_boardOpen = true;
    window->show();
    window->raise();
    window->activateWindow();
}

void MainWindow::enterServiceMode() {
    // The window's own lease nests on the entry's, so the link passes from one to the other
    // with no gap.
    if (m_guard.held() || m_reconnector->running()) return;
    QWidget* window = deviceWindow(DeviceWindow::Normalization);
    const QObject* owner = window ? static_cast<QObject*>(window) : this;
    link::LinkLease lease(m_guard, owner);
    ServiceEntry* entry = m_windows.serviceEntry;
    if (isConnected() && entry) {
        // The entry's 2 s pause keeps the window live; nothing else may start meanwhile.
        const bool wasEnabled = m_sPanel2->isEnabled();
        m_sPanel2->setEnabled(false);
        entry->enter();
        if (wasEnabled && !m_timer1->isActive()) m_sPanel2->setEnabled(true);
    }
    if (m_quitting) return;
    if (!entry || !entry->linkLost()) showModal(window);
}

void MainWindow::leaveServiceModeIfEntered() {
    if (m_windows.serviceEntry) m_windows.serviceEntry->leaveIfEntered();
}

void MainWindow::send(const QByteArray& word) {
    m_mirror.send(word);
}

int MainWindow::pollIntervalMs() const {
    return m_sSpinEdit1->value();
}

void MainWindow::lockButtons() {
    m_sPanel2->setEnabled(false);
}

void MainWindow::startLockTimer() {
    m_timer1->start();
}

bool MainWindow::isConnected() const {
    return m_linkState.connected();
}

void MainWindow::connectButtonAction() {
    if (m_reconnector->running()) {
        m_reconnector->cancel();
        m_bCancelReconnect->hide();
    }
    if (isConnected()) {
        m_lostPending = false;
        // First, so that the windows closing below already see the link gone (the editor then
        // closes without asking about its edits) and the transport's own disconnected signal
        // does not run this again.
        m_linkState.setDisconnected();
        try {
            if (m_windows.monitoring) m_windows.monitoring->close();
            if (m_windows.editor) m_windows.editor->close();
            m_transport.disconnectFromDevice();
        } catch (...) {
            // The window returns to its not-connected state whatever failed.
        }
        m_sBitBtn10->setText(kConnectCaption);
        m_linkStateTimer->stop();
        setOuterHeight(kHeightIdle);
        return;
    }
    if (m_transport.isConnecting()) {
        m_transport.cancelConnect();
        m_sBitBtn10->setText(kConnectCaption);
        m_linkState.setDisconnected();
        return;
    }
    const QString host = m_eIP->text().trimmed();
    const auto port = static_cast<quint16>(m_ePort->value());
    m_addressText = m_eIP->text();
    m_portText = m_ePort->text();
    // The window keeps painting while the connect runs; the button cancels it.
    m_sBitBtn10->setText(kCancelCaption);
    m_deviceAddress = host + QLatin1Char(':') + QString::number(port);
    m_linkState.setConnecting(m_deviceAddress);
    m_transport.beginConnect(host, port);
}

void MainWindow::onConnected() {
    if (m_reconnector->running()) {
        m_reconnector->dialled(true);
        return;
    }
    m_sBitBtn10->setText(kDisconnectCaption);
    m_lostPending = false;
    m_linkState.setConnected(m_linkState.endpoint());
    m_linkStateTimer->start();
    setOuterHeight(kHeightConnected);
    placeFrame(std::nullopt, kHeightConnected);  // grown: the buttons must not end off the screen
    // A normalization cut off by a lost link left the device in service mode: it leaves now.
    if (m_windows.serviceEntry && m_windows.serviceEntry->entered() && !m_guard.held())
        m_windows.serviceEntry->leaveIfEntered();
    learnDeviceIdentity();
}

void MainWindow::learnDeviceIdentity() {
    m_reconnector->setKnownSerial(QString());
    m_reconnector->setAddress(m_deviceAddress);
    // Only where a reconnect may need it: otherwise a connect sends nothing.
    if (!m_cbReconnect->isChecked() || !m_identify || m_guard.held()) return;
    // The window stays live while a slow device answers: no other window may take the link
    // in the middle of this read.
    link::LinkLease lease(m_guard, this);
    m_reconnector->setKnownSerial(m_identify().value_or(QString()));
}

void MainWindow::onConnectFailed(const QString& reason) {
    if (m_reconnector->running()) {
        m_reconnector->dialled(false);
        return;
    }
    m_sBitBtn10->setText(kConnectCaption);
    m_linkState.setDisconnected();
    m_prompts.information(this, QStringLiteral("Невозможно подключиться к ВЕЛ ") + m_addressText +
                                    QStringLiteral(" на порт ") + m_portText + QLatin1Char('\n') +
                                    reason);
}

void MainWindow::onLinkLost() {
    if (!isConnected() || m_reconnector->running()) return;
    if (mayReconnect()) {
        // After the exchange that found the loss has unwound.
        QTimer::singleShot(0, this, &MainWindow::startReconnect);
        return;
    }
    m_lostPending = true;
    if (!m_guard.held()) QTimer::singleShot(0, this, &MainWindow::reportLinkLost);
}

void MainWindow::onLinkHolderChanged(const QObject* holder) {
    // After the window that held the link has shown its own failure and closed, or the action
    // that held it has ended.
    if (!holder && m_lostPending) QTimer::singleShot(0, this, &MainWindow::reportLinkLost);
}

void MainWindow::reportLinkLost() {
    if (!m_lostPending || m_guard.held()) return;
    m_lostPending = false;
    if (!isConnected()) return;
    connectButtonAction();
    m_prompts.information(this,
                          kLinkLost + m_addressText + QStringLiteral(" на порт ") + m_portText);
}

void MainWindow::setArchiveSettings(const ArchiveSettings& settings) {
    m_loaded.archive = settings;
    saveSettings();
}

void MainWindow::showArchiveProblem(const QString& text) {
    m_archiveProblem = text;
    if (m_iconsSet) setHistoryIcon();
    m_bHistory->setToolTip(text.isEmpty() ? QStringLiteral("История приборов")
                                          : QStringLiteral("История приборов: ") + text);
    refreshLinkLine();
}

void MainWindow::setButtonIcons() {
    if (m_iconsSet) return;
    m_iconsSet = true;
    m_bOptions->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    m_bOpenRecording->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    m_sSpeedButton2->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    setHistoryIcon();
}

void MainWindow::setHistoryIcon() {
    m_bHistory->setIcon(style()->standardIcon(m_archiveProblem.isEmpty()
                                                  ? QStyle::SP_FileDialogContentsView
                                                  : QStyle::SP_MessageBoxWarning));
}

bool MainWindow::mayReconnect() const {
    if (!m_cbReconnect->isChecked() || m_quitting) return false;
    const QObject* holder = m_guard.holder();
    return !holder || holder == m_windows.monitoring || holder == m_windows.board;
}

void MainWindow::startReconnect() {
    if (m_reconnector->running() || !isConnected()) return;
    if (!mayReconnect()) {
        // What holds the link changed since the loss: it is reported as without the reconnect.
        m_lostPending = true;
        if (!m_guard.held()) reportLinkLost();
        return;
    }
    m_lostPending = false;
    m_reconnector->setAddress(m_deviceAddress);
    m_bCancelReconnect->show();
    m_reconnector->start();
    refreshLinkLine();
}

void MainWindow::onReconnectResumed() {
    m_bCancelReconnect->hide();
    refreshLinkLine();
}

void MainWindow::onReconnectRefused(const QString& message) {
    m_bCancelReconnect->hide();
    connectButtonAction();
    m_prompts.error(this, message);
}

void MainWindow::cancelReconnect() {
    if (!m_reconnector->running()) return;
    connectButtonAction();
}

void MainWindow::checkSilence() {
    // A device that stops answering without closing the link counts as lost after the set time.
    if (m_reconnector->running() || m_linkState.phase() != link::LinkPhase::NoAnswer) return;
    const qint64 age = m_linkState.msSinceLastGood();
    if (age >= 0 && age > qint64(m_eSilence->value()) * 1000 && mayReconnect()) startReconnect();
}

void MainWindow::refreshLinkLine() {
    const QString where = m_linkState.endpoint();
    m_lLinkState->setText(where.isEmpty() ? m_linkState.text()
                                          : where + QStringLiteral(" — ") + m_linkState.text());
    if (!m_archiveProblem.isEmpty()) {
        m_lLinkState->setText(m_lLinkState->text() +
                              QStringLiteral(" · архив недоступен, события ждут в очереди"));
    }
    m_lLinkState->setToolTip(QStringLiteral("Ответов: %1, ошибок обмена: %2, ошибок CRC: %3")
                                 .arg(m_linkState.counters().good)
                                 .arg(m_linkState.counters().failed)
                                 .arg(m_linkState.counters().crcFailures));
}

void MainWindow::onDisconnected() {
    // The reconnector closing the dead connection does not end the session.
    if (m_hangingUp || m_reconnector->running()) return;
    if (isConnected()) connectButtonAction();
}

void MainWindow::openOptions() {
    if (isConnected() || m_transport.isConnecting()) {
        connectButtonAction();
    }
    m_savedHeight = outerHeight();
    m_sPanel0->setGeometry(0, 0, kClientWidth, kClientHeight);
    m_sPanel0->show();
    m_sPanel0->raise();
    // What the panel covers is out of reach: Tab and Enter must not act on it unseen.
    m_sPanel2->hide();
    setOuterHeight(kHeightSettings);
    m_eNaladchik->setFocus(Qt::OtherFocusReason);
}

void MainWindow::closeOptions() {
    m_sPanel0->hide();
    m_sPanel2->show();
    m_bOptions->setFocus(Qt::OtherFocusReason);
    setOuterHeight(m_savedHeight);
    m_sBitBtn10->setText(kConnectCaption);
    send(QByteArrayLiteral("Options"));
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && m_sPanel0->isVisible()) {
        closeOptions();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString MainWindow::windowStateFile() const {
    // Beside the settings, in a file of its own: the settings file keeps its designed keys.
    return QFileInfo(m_paths.settingsFile).absolutePath() +
           QStringLiteral("/vel-service-windows.ini");
}

int MainWindow::outerHeight() const {
    return height() + kFrameExtra;
}

void MainWindow::setOuterHeight(int h) {
    const int client = std::max(1, h - kFrameExtra);
    setFixedHeight(client);
    if (m_sPanel0->isVisible()) m_sPanel0->setGeometry(0, 0, kClientWidth, kClientHeight);
}

void MainWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return;
    setOuterHeight(kHeightIdle);
    m_sBitBtn10->setText(kConnectCaption);
    send(QByteArrayLiteral("WiFiStart"));
    // The first icon reads the desktop's icon theme, several milliseconds: at the next turn of the
    // event loop, after show() has asked for the window to be mapped.
    if (!m_iconsSet) QTimer::singleShot(0, this, &MainWindow::setButtonIcons);
    // The window manager frames the window after it is shown.
    QTimer::singleShot(250, this, &MainWindow::restoreFramePosition);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    m_quitting = true;
    leaveServiceModeIfEntered();
    saveSettings();
    event->accept();
    QApplication::quit();
}

}  // namespace vel::shell
