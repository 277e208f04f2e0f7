/*
 * Command-line entry of the simulated device: it validates the options and configures a
 * SimulatedDevice with faults, an optional passport serial and an optional status replay. It then
 * starts the device's listening thread and runs the Qt event loop until asked to quit. Argument
 * errors exit with 2 and a failed listen exits with 1, each with a message on stderr. The device's
 * destructor stops its thread once exec returns.
 */
#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>

#include "sim/simulated_device.h"
#include "sim/status_replay.h"

#ifdef VEL_SIM_REPLAY
#include "monitoring/status_csv_reader.h"
#endif

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("vel-sim");
    QCoreApplication::setApplicationVersion("1.2");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Simulated load limiter for the service tool. Listens on 127.0.0.1 only.\n"
        "Fault modes: MODE[=N][@TARGET], MODE one of silent, delay, badcrc, short, drip,\n"
        "trailing, close-after, reset; TARGET one of status, command, read, write, block1,\n"
        "block2, block4.\n"
        "--replay FILE.csv answers status requests from a status recording (the monitoring\n"
        "window's or vel-cli monitor's): the request t seconds after the first one gets the row\n"
        "recorded at t x speed; rows recorded without an answer get none.");
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({"port", "TCP port to listen on (default 8888).", "P", "8888"});
    parser.addOption({"fault", "Misbehave as MODE (repeatable).", "MODE"});
    parser.addOption({"serial", "The device serial number in the passport.", "S"});
#ifdef VEL_SIM_REPLAY
    parser.addOption({"replay", "Answer status requests from this status CSV.", "FILE"});
    parser.addOption({"speed", "Replay speed (default 1).", "X", "1"});
    parser.addOption({"loop", "Start the replay over after its last row."});
#endif
    parser.process(app);

    bool ok = false;
    const int port = parser.value("port").toInt(&ok);
    // Port 0 passes this check and lets the device pick a free port, which the printed listening
    // line then reports.
    if (!ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "vel-sim: bad port '%s'\n", qPrintable(parser.value("port")));
        return 2;
    }
    std::vector<vel::sim::Fault> faults;
    // Faults keep their command-line order. The device applies the first one that matches a
    // request, so an earlier --fault hides a later one for the same requests.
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
    if (parser.isSet("serial")) {
        const QByteArray serial = parser.value("serial").toUtf8();
        // The model is changed under the device lock; the serial's UTF-8 bytes stay alive until
        // the lambda returns.
        device.withModel([&](vel::sim::DeviceModel& m) { m.setDeviceSerial(serial.constData()); });
    }
#ifdef VEL_SIM_REPLAY
    if (parser.isSet("replay")) {
        const double speed = parser.value("speed").toDouble(&ok);
        // !(speed > 0) also rejects NaN, which a speed <= 0 test would let through.
        if (!ok || !(speed > 0) || speed > 1000) {
            std::fprintf(stderr, "vel-sim: --speed must be above 0 and at most 1000\n");
            return 2;
        }
        const auto read = vel::monitoring::readStatusCsv(parser.value("replay"));
        if (!read) {
            std::fprintf(stderr, "vel-sim: %s\n", qPrintable(read.reason()));
            return 2;
        }
        if (read->rows.empty()) {
            std::fprintf(stderr, "vel-sim: %s holds no rows to replay\n",
                         qPrintable(parser.value("replay")));
            return 2;
        }
        std::vector<vel::sim::StatusReplay::Frame> frames;
        frames.reserve(read->rows.size());
        for (const auto& row : read->rows)
            frames.push_back({row.elapsedMs, row.status.bytes, row.noAnswer});
        auto replay = std::make_shared<vel::sim::StatusReplay>(std::move(frames), speed,
                                                               parser.isSet("loop"));
        std::printf("vel-sim: replaying %zu rows (%.1f s) at speed %g%s\n", replay->size(),
                    double(replay->durationMs()) / 1000.0, speed,
                    parser.isSet("loop") ? ", looped" : "");
        device.withModel([&](vel::sim::DeviceModel& m) { m.replay = replay; });
    }
#endif
    try {
        const quint16 bound = device.start(static_cast<quint16>(port));
        std::printf("vel-sim: listening on 127.0.0.1:%u\n", bound);
        // Flushed at once so that a process reading this output through a pipe learns the port
        // before the event loop starts.
        std::fflush(stdout);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vel-sim: %s\n", e.what());
        return 1;
    }
    std::signal(SIGINT, [](int) { QCoreApplication::quit(); });
    // Either signal ends app.exec(), whose return value becomes the exit status.
    std::signal(SIGTERM, [](int) { QCoreApplication::quit(); });
    return app.exec();
}
