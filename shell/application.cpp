#include "shell/application.h"

#include <QFileInfo>
#include <cstdio>

#include "common/prompts.h"
#include "link/pause.h"
#include "link/exchanges.h"
#include "link/tcp_transport.h"
#include "shell/main_window.h"
#include "shell/mirror.h"
#include "sim/simulated_device.h"

namespace vel::shell {

struct Application::Parts {
    std::unique_ptr<sim::SimulatedDevice> demoDevice;
    link::TcpTransport transport;
    link::ResponsivePause pause;
    link::Exchanges exchanges{transport, pause};
    QtPrompts prompts;
    std::unique_ptr<WindowProbe> probe = makePlatformWindowProbe();
    DiagnosticMirror mirror{*probe};
    std::unique_ptr<MainWindow> main;
};

Application::Application(const StartOptions& options) : m_parts(std::make_unique<Parts>()) {
    Parts& p = *m_parts;
    const QFileInfo program(options.programFile);
    ShellPaths paths{program.absolutePath() + QLatin1Char('/'),
                     settingsPathFor(program.absoluteFilePath())};
    p.main = std::make_unique<MainWindow>(paths, p.transport, p.mirror, p.prompts);

    DeviceWindows windows;
    p.main->setDeviceWindows(windows);

    if (options.demo) {
        p.demoDevice = std::make_unique<sim::SimulatedDevice>();
        const quint16 port = p.demoDevice->start(0);
        std::printf("vel-service: demo device on 127.0.0.1:%u\n", port);
        std::fflush(stdout);
        p.main->overrideDevice(QStringLiteral("127.0.0.1"), port);
    }
    p.main->show();
}

Application::~Application() = default;

}  // namespace vel::shell
