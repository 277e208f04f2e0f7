// From the device's return to the first good status after a lost link, against the bound of the
// backoff pause in effect plus two exchange timeouts: a vel-sim killed and started again on its
// port after pauses that land in each backoff step, and a vel-sim that resets every connection
// after a number of requests (--fault reset). The real main window, transport and simulator
// process; a poll every 100 ms stands in for the monitoring window.
#include <signal.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>

#include "device/device_identity.h"
#include "link/exchanges.h"
#include "link/link_state.h"
#include "link/pause.h"
#include "link/reconnector.h"
#include "link/tcp_transport.h"
#include "shell/main_window.h"
#include "ui/prompts.h"

namespace {

using namespace vel;

// Texts from information and error are kept in `said` instead of shown; questions answer no and no
// file is chosen, so no dialog ever waits for a user.
struct QuietPrompts : Prompts {
    QStringList said;
    void information(QWidget*, const QString& t) override { said << t; }
    void error(QWidget*, const QString& t) override { said << t; }
    bool question(QWidget*, const QString&, const QString&) override { return false; }
    QString openFile(QWidget*, const QString&) override { return {}; }
    void beep() override {}
};
// Discards everything the main window would mirror.
struct NoMirror : MirrorSink {
    void send(const QByteArray&) override {}
};

quint16 freePort() {
    QTcpServer probe;
    // Port 0 lets the system pick a free port. The probe closes at return, freeing it for vel-sim,
    // though nothing reserves it in between.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Returns true once `done` holds and false after more than `ms`. The event loop runs in 10 ms
// slices so timers, signals and socket reads keep flowing. With a `done` that is always false,
// this is a sleep that keeps events moving.
bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);  // the machine is shared: no busy wait
    }
    return true;
}

// Members are declared in the order they depend on each other: exchanges takes transport, pause
// and state, and the window is built from paths, transport, state, mirror and prompts.
class Bench {
  public:
    Bench() {
        paths.programFolder = dir.path() + "/";
        paths.settingsFile = dir.filePath("vel-service.INI");
        window = std::make_unique<shell::MainWindow>(paths, transport, state, mirror, prompts);
        window->setDeviceIdentity([this] { return readDeviceSerial(exchanges); });
        poll.setInterval(100);
        // Reads only while connected and not reconnecting. The first success starts firstGood and
        // later ones leave it alone, so its elapsed time counts from the first good status. Failed
        // reads are swallowed and the next tick tries again.
        QObject::connect(&poll, &QTimer::timeout, [this] {
            if (!state.connected() || state.phase() == link::LinkPhase::Reconnecting) return;
            std::array<std::uint8_t, 32> status{};
            try {
                exchanges.statusRead(link::kMonitoringStatus, status);
                if (!firstGood.isValid()) firstGood.start();
            } catch (const std::exception&) {
            }
        });
    }
    ~Bench() { stopSim(); }

    bool startSim(const QStringList& extra) {
        // The port is fixed at construction, so a restarted vel-sim appears where the window
        // expects to reconnect.
        sim.start(QStringLiteral(VEL_SIM), QStringList{"--port", QString::number(port)} + extra);
        // True only if "listening" appeared on stdout and the process is still running; an early
        // exit ends the wait as a failure.
        return waitFor(
                   [&] {
                       return sim.readAllStandardOutput().contains("listening") ||
                              sim.state() == QProcess::NotRunning;
                   },
                   5000) &&
               sim.state() == QProcess::Running;
    }
    void stopSim() {
        if (sim.state() == QProcess::NotRunning) return;
        ::kill(pid_t(sim.processId()), SIGKILL);
        sim.waitForFinished(3000);
    }
    bool connect() {
        window->overrideDevice("127.0.0.1", port);
        window->show();
        window->connectButtonAction();
        // Connected means the link reached its Answering phase within 5 s.
        return waitFor([&] { return state.phase() == link::LinkPhase::Answering; }, 5000);
    }

    QTemporaryDir dir;
    shell::ShellPaths paths;
    link::TcpTransport transport;
    link::LinkState state;
    link::ResponsivePause pause;
    link::Exchanges exchanges{transport, pause, &state};
    NoMirror mirror;
    QuietPrompts prompts;
    std::unique_ptr<shell::MainWindow> window;
    QTimer poll;
    QElapsedTimer firstGood;
    QProcess sim;
    quint16 port = freePort();
};

// Each case's bound is the retry interval in effect plus this.
constexpr int kTwoTimeoutsMs = 2 * link::Transport::kReadTimeoutMs;

bool report(const char* what, qint64 measured, int step) {
    const int bound = step + kTwoTimeoutsMs;
    // Example: a 4000 ms bound with 3000 ms measured prints ratio 0.75, met. A negative value
    // means no good status came; it prints ratio 99.00 and counts as not met.
    const bool met = measured >= 0 && measured <= bound;
    std::printf("  %-34s %6lld ms (bound: pause %5d ms + 2 timeouts = %5d ms) ratio %.2f %s\n",
                what, static_cast<long long>(measured), step, bound,
                measured >= 0 ? double(measured) / bound : 99.0, met ? "met" : "NOT MET");
    return met;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bool allMet = true;

    std::printf("vel-sim killed and started again on its port after a pause:\n");
    {
        Bench b;
        if (!b.startSim({}) || !b.connect()) {
            std::printf("  could not start or reach vel-sim\n");
            return 1;
        }
        b.poll.start();
        // The downtimes are chosen so that each one lands in a different backoff step.
        for (int downMs : {300, 1500, 3500, 7500, 16000}) {
            b.stopSim();
            if (!waitFor([&] { return b.state.phase() == link::LinkPhase::Reconnecting; }, 3000)) {
                std::printf("  the loss was not noticed\n");
                return 1;
            }
            waitFor([] { return false; }, downMs);
            // Invalidated only after the downtime, so the wait below sees the first success after
            // the restart, not an earlier one.
            b.firstGood.invalidate();
            // Read before the restart: the retry pause in effect while the device was away.
            const int step = b.window->reconnector().retryTimer().interval();
            if (!b.startSim({})) return 1;
            QElapsedTimer back;
            back.start();
            if (!waitFor([&] { return b.firstGood.isValid(); }, 15000)) {
                report(qPrintable(QString("down %1 ms").arg(downMs)), -1, step);
                allMet = false;
                continue;
            }
            // back started when vel-sim was listening again and firstGood at the first good
            // status, so the difference is the recovery time. Example: 2400 ms minus 150 ms gives
            // 2250 ms.
            const qint64 measured = back.elapsed() - b.firstGood.elapsed();
            allMet &= report(qPrintable(QString("down %1 ms").arg(downMs)), measured, step);
        }
    }

    std::printf("vel-sim --fault reset=40 (every connection reset after 40 requests):\n");
    {
        Bench b;
        if (!b.startSim({"--fault", "reset=40"}) || !b.connect()) return 1;
        b.poll.start();
        for (int cycle = 1; cycle <= 4; ++cycle) {
            if (!waitFor([&] { return b.state.phase() == link::LinkPhase::Reconnecting; }, 15000)) {
                std::printf("  no reset came\n");
                return 1;
            }
            // The device never went away: it is back the moment it reset the link.
            QElapsedTimer back;
            // Timing starts when Reconnecting is seen, since the device is reachable again at
            // once.
            back.start();
            b.firstGood.invalidate();
            const int step = b.window->reconnector().retryTimer().interval();
            if (!waitFor([&] { return b.firstGood.isValid(); }, 15000)) {
                report("reset", -1, step);
                allMet = false;
                continue;
            }
            allMet &= report(qPrintable(QString("reset %1").arg(cycle)),
                             back.elapsed() - b.firstGood.elapsed(), step);
        }
    }
    // The exit status stays 0 either way; only this line gives the verdict.
    std::printf("reconnect: %s\n", allMet ? "every case within its bound" : "SOME CASE NOT MET");
    return 0;
}
