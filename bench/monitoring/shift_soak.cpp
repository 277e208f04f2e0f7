// An eight-hour shift at the fastest poll interval, compressed: the chart history of a shift is
// preloaded, then the real monitoring window polls the simulated device over TCP every 3 ms for
// ten minutes with the chart and the text log on. Prints how much the process grew against how
// much the history itself grew; the goal is at most the history's growth plus 5 MB.
//   monitoring_shift [seconds] [hours]      (defaults 600 and 8)
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

#include "bench/bench_window_host.h"
#include "link/exchanges.h"
#include "link/pause.h"
#include "link/tcp_transport.h"
#include "monitoring/monitoring_chart.h"
#include "monitoring/monitoring_window.h"
#include "monitoring/text_log_window.h"
#include "sim/simulated_device.h"

namespace {

double residentMiB() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0
                             : 0.0;
}

void runFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    const double hours = argc > 2 ? std::atof(argv[2]) : 8.0;

    QTemporaryDir folder;
    vel::bench::WindowHost host(folder.path() + "/", folder.path() + "/data/", 3);
    QDir().mkpath(host.dataFolder());
    vel::bench::SilentPrompts prompts;
    vel::sim::SimulatedDevice device;
    vel::link::TcpTransport tcp;
    tcp.connectTo("127.0.0.1", device.start());
    vel::link::ResponsivePause pause;
    vel::link::Exchanges exchanges(tcp, pause);
    vel::monitoring::StatusRecord status;
    vel::monitoring::TextLogWindow log(host, prompts);
    vel::monitoring::MonitoringWindow window(host, exchanges, status, log, prompts);
    window.resize(960, 503);
    window.show();
    log.findChild<QCheckBox*>(QStringLiteral("cbTextLog"))->setChecked(true);
    window.findChild<QCheckBox*>(QStringLiteral("sCheckBox2"))->click();

    // The history of the shift so far, as the chart would have stored it.
    const auto rows = std::size_t(hours * 3600.0 * 1000.0 / 3.0);
    for (std::size_t i = 0; i < rows; ++i) {
        const auto v = std::uint16_t(16000 + (i * 7919) % 1500);
        window.chart().addPoint(
            {v, std::uint16_t(v + 200), std::uint16_t(v - 300), std::uint16_t(v + 500)},
            std::uint32_t(i + 1), i % 5000 == 0);
    }
    window.chart().refresh();
    // Settle: the first refreshes, the log's memo filled to its cap and trimmed once; the device's
    // ring fills within the run and is part of what is measured.
    QElapsedTimer settle;
    settle.start();
    do {
        runFor(5'000);
    } while (log.lineCount() <= vel::monitoring::TextLogWindow::kShownLines +
                                    vel::monitoring::TextLogWindow::kTrimLines &&
             settle.elapsed() < 180'000);

    const double rssBefore = residentMiB();
    const double historyBefore = double(window.chart().store().bytesUsed()) / 1048576.0;
    const std::size_t rowsBefore = window.chart().store().size();
    const std::int32_t pollsBefore = window.poller().pollCount();
    QElapsedTimer clock;
    clock.start();
    for (int s = 0; s < seconds; s += 60) {
        runFor(std::min(60, seconds - s) * 1000);
        std::printf("  %4lld s: RSS %.1f MiB, %zu rows, log %lld lines\n", clock.elapsed() / 1000,
                    residentMiB(), window.chart().store().size(),
                    static_cast<long long>(log.lineCount()));
        std::fflush(stdout);
    }
    const double rssAfter = residentMiB();
    const double historyAfter = double(window.chart().store().bytesUsed()) / 1048576.0;
    window.close();

    const double growth = rssAfter - rssBefore;
    const double historyGrowth = historyAfter - historyBefore;
    const double budget = historyGrowth + 5.0;
    std::printf("shift soak: %.1f h of history preloaded (%zu rows), then %d s at 3 ms\n", hours,
                rowsBefore, seconds);
    std::printf(
        "  polls %d, rows added %zu, log lines %lld (%lld dropped), device frames kept %zu "
        "(%llu dropped)\n",
        window.poller().pollCount() - pollsBefore, window.chart().store().size() - rowsBefore,
        static_cast<long long>(log.lineCount()), static_cast<long long>(log.droppedLines()),
        device.received().size(), static_cast<unsigned long long>(device.droppedFrames()));
    std::printf(
        "  RSS %.1f -> %.1f MiB: grew %.2f MiB; history grew %.2f MiB; goal: growth at "
        "most %.2f MiB (history + 5) %s\n",
        rssBefore, rssAfter, growth, historyGrowth, budget, growth <= budget ? "met" : "NOT MET");
    return 0;
}
