#include "shell/application.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <vector>

#include "archive/archive_settings_dialog.h"
#include "archive/archiver.h"
#include "archive/history_window.h"
#include "board/alarm_player.h"
#include "board/board_window.h"
#include "common/app_paths.h"
#include "config/parameter_editor_window.h"
#include "device/config_record.h"
#include "device/device_identity.h"
#include "device/status_record.h"
#include "link/exchanges.h"
#include "link/link_state.h"
#include "link/pause.h"
#include "link/tcp_transport.h"
#include "monitoring/monitoring_window.h"
#include "monitoring/text_log_window.h"
#include "normalization/normalization_window.h"
#include "normalization/service_mode.h"
#include "shell/main_window.h"
#include "shell/mirror.h"
#include "shell/window_manners.h"
#include "sim/simulated_device.h"
#include "ui/prompts.h"

namespace vel::shell {
namespace {

// Stamps each event with the technician the settings panel names at the time. The archiver comes
// once the main window has shown; an event before that waits here.
class TechnicianStamp : public HistorySink {
  public:
    explicit TechnicianStamp(Host& host) : m_host(host) {}
    void record(const HistoryEvent& event) override {
        HistoryEvent e = event;
        if (e.technician.isEmpty()) e.technician = m_host.technicianName();
        if (m_sink) {
            m_sink->record(e);
        } else {
            m_waiting.push_back(std::move(e));
        }
    }
    bool waiting() const { return !m_waiting.empty(); }
    void setSink(HistorySink& sink) {
        m_sink = &sink;
        for (const HistoryEvent& e : m_waiting) sink.record(e);
        m_waiting.clear();
    }

  private:
    Host& m_host;
    HistorySink* m_sink = nullptr;
    std::vector<HistoryEvent> m_waiting;
};

}  // namespace

// Everything that lives for the whole run, in the order it is made.
struct Application::Parts {
    std::unique_ptr<sim::SimulatedDevice> demoDevice;
    link::TcpTransport transport;
    link::LinkState linkState;
    link::ResponsivePause pause;
    link::Exchanges exchanges{transport, pause, &linkState};
    QtPrompts qtPrompts;
    std::unique_ptr<WindowProbe> probe = makePlatformWindowProbe();
    DiagnosticMirror mirror{*probe};
    monitoring::StatusRecord status;
    config::ConfigRecord config;
    // Made with the board, the only window that sounds it.
    std::unique_ptr<board::SoundEffectAlarmPlayer> alarm;
    std::unique_ptr<normalization::ServiceModeExchange> serviceMode;
    // The main window owns the device windows once they are made (on first open); the text log
    // window, made with the monitoring window, stays a window of its own so the modal monitoring
    // window does not block it.
    WindowManners manners;
    std::unique_ptr<MainWindow> main;
    std::unique_ptr<monitoring::TextLogWindow> textLog;
    // The device history: fed from its own thread, browsed in the history window.
    archive::Archiver::Options archiverOptions;
    std::unique_ptr<archive::Archiver> archiver;
    std::unique_ptr<TechnicianStamp> stamp;
    std::unique_ptr<archive::HistoryWindow> historyWindow;
};

Application::Application(const StartOptions& options) : m_parts(std::make_unique<Parts>()) {
    Parts& p = *m_parts;
    QApplication::instance()->installEventFilter(&p.manners);
    Prompts& prompts = options.prompts ? *options.prompts : p.qtPrompts;
    const QFileInfo program(options.programFile);
    // Beside the program for a portable copy, the user's folders for an installed one.
    const AppPaths where = chooseAppPaths(program.absoluteFilePath());
    ShellPaths paths{where.fileRoot, where.settingsFile};
    p.main = std::make_unique<MainWindow>(paths, p.transport, p.linkState, p.mirror, prompts);
    MainWindow& host = *p.main;

    p.serviceMode =
        std::make_unique<normalization::ServiceModeExchange>(p.exchanges, p.status, p.config, host);

    // Only the main window is built before it shows; each other window when first opened.
    DeviceWindowMakers makers;
    makers.monitoring = [&p, &host, &prompts]() -> QWidget* {
        p.textLog = std::make_unique<monitoring::TextLogWindow>(host, prompts);
        return new monitoring::MonitoringWindow(host, p.exchanges, p.status, *p.textLog, prompts);
    };
    makers.board = [&p]() -> QWidget* {
        p.alarm = std::make_unique<board::SoundEffectAlarmPlayer>();
        return new board::BoardWindow(p.exchanges, p.status, *p.alarm);
    };
    makers.editor = [&p, &host, &prompts]() -> QWidget* {
        return new config::ParameterEditorWindow(host, p.exchanges, p.config, prompts);
    };
    makers.normalization = [&p, &host, &prompts]() -> QWidget* {
        return new normalization::NormalizationWindow(*p.serviceMode, p.status, host, prompts);
    };
    makers.serviceEntry = p.serviceMode.get();
    host.setDeviceWindows(makers);
    wireHistory(prompts);
    host.setDeviceIdentity([&p] { return readDeviceSerial(p.exchanges); });
    host.setRecordingOpener([&host] {
        if (auto* w = qobject_cast<monitoring::MonitoringWindow*>(
                host.deviceWindow(DeviceWindow::Monitoring)))
            w->openRecordingWithoutDevice();
    });

    if (options.demo) {
        p.demoDevice = std::make_unique<sim::SimulatedDevice>();
        const quint16 port = p.demoDevice->start(0);
        std::printf("vel-service: demo device on 127.0.0.1:%u\n", port);
        std::fflush(stdout);
        host.overrideDevice(QStringLiteral("127.0.0.1"), port);
    }
    host.show();
}

void Application::wireHistory(Prompts& prompts) {
    Parts& p = *m_parts;
    MainWindow& host = *p.main;
    const QString defaultFile = host.dataFolder() + QStringLiteral("archive.sqlite");
    p.archiverOptions.settings = host.archiveSettings();
    p.archiverOptions.defaultFile = defaultFile;
    p.archiverOptions.spoolFile = host.dataFolder() + QStringLiteral("archive-spool.jsonl");
    p.stamp = std::make_unique<TechnicianStamp>(host);
    host.setHistory(p.stamp.get());
    // Its thread opens the database and loads the SQL drivers at once: after the main window has
    // shown, not on the way to it.
    QTimer::singleShot(0, &host, [this] { archiver(); });
    QObject::connect(
        &host, &MainWindow::historyRequested, &host, [&p, &host, &prompts, defaultFile] {
            if (!p.historyWindow) {
                p.historyWindow = std::make_unique<archive::HistoryWindow>(
                    host, p.exchanges, prompts, [&host, defaultFile] {
                        return archive::HistoryWindow::Place{host.archiveSettings(), defaultFile};
                    });
            }
            p.historyWindow->show();
            p.historyWindow->raise();
            p.historyWindow->activateWindow();
        });
    QObject::connect(
        &host, &MainWindow::archiveSettingsRequested, &host, [this, &host, defaultFile] {
            archive::ArchiveSettingsDialog dialog(host.archiveSettings(), defaultFile, &host);
            if (dialog.exec() != QDialog::Accepted) return;
            host.setArchiveSettings(dialog.settings());
            archiver().reconfigure(dialog.settings());
        });
}

archive::Archiver& Application::archiver() {
    Parts& p = *m_parts;
    if (!p.archiver) {
        MainWindow& host = *p.main;
        p.archiver = std::make_unique<archive::Archiver>(p.archiverOptions);
        QObject::connect(p.archiver.get(), &archive::Archiver::problem, &host,
                         &MainWindow::showArchiveProblem);
        QObject::connect(p.archiver.get(), &archive::Archiver::recovered, &host,
                         [&host] { host.showArchiveProblem(QString()); });
        p.stamp->setSink(*p.archiver);
    }
    return *p.archiver;
}

MainWindow& Application::mainWindow() {
    return *m_parts->main;
}

quint16 Application::demoPort() const {
    return m_parts->demoDevice ? m_parts->demoDevice->port() : 0;
}

sim::SimulatedDevice* Application::demoDevice() {
    return m_parts->demoDevice.get();
}

Application::~Application() {
    // However the run ends, a device left in service mode is told to leave it.
    m_parts->main->leaveServiceModeIfEntered();
    // A run that ends before the archiver was started still hands it what waits.
    if (m_parts->stamp && m_parts->stamp->waiting()) archiver();
    // The windows go before the records and the link they use.
    m_parts->historyWindow.reset();
    m_parts->main.reset();
    m_parts->textLog.reset();
    // What is still queued reaches the archive or the spool before the program ends.
    m_parts->archiver.reset();
}

}  // namespace vel::shell
