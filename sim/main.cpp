#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>

#include "sim/simulated_device.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("vel-sim");
    QCoreApplication::setApplicationVersion("1.2");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulated load limiter for the service tool. Listens on 127.0.0.1 only.\n"
        "Fault modes: MODE[=N][@TARGET], MODE one of silent, delay, badcrc, short, drip,\n"
        "trailing, close-after, reset; TARGET one of status, command, read, write, block1,\n"
        "block2, block4.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"port", "TCP port to listen on (default 8888).", "P", "8888"});
    parser.addOption({"fault", "Misbehave as MODE (repeatable).", "MODE"});
    parser.process(app);

    bool ok = false;
    const int port = parser.value("port").toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "vel-sim: bad port '%s'\n", qPrintable(parser.value("port")));
        return 2;
    }
    std::vector<vel::sim::Fault> faults;
    for (const QString& text : parser.values("fault")) {
        auto fault = vel::sim::parseFault(text.toStdString());
        if (!fault) {
            std::fprintf(stderr, "vel-sim: unknown fault mode '%s'\n", qPrintable(text));
            return 2;
        }
        faults.push_back(*fault);
    }

    vel::sim::SimulatedDevice device;
    device.setFaults(faults);
    try {
        const quint16 bound = device.start(static_cast<quint16>(port));
        std::printf("vel-sim: listening on 127.0.0.1:%u\n", bound);
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vel-sim: %s\n", e.what());
        return 1;
    }
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
