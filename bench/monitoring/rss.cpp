// Memory of the monitoring window over a long run at the fastest interval, measured from outside:
// the window (chart on, text log on, its window not shown) runs as a child process against the
// simulated device (vel-sim, a process of its own so its frames are not counted), and the parent
// reads the child's VmRSS from /proc every second. The child reports its chart history (rows and
// the store's bytes) each second on its standard output, so the parent can set the process's
// growth against the history's own.
//
// Two figures: the step in the first minute (RSS at one minute against RSS when the window has
// shown and painted once) and the growth after the first minute against the history's growth in
// that time (the store's bytes per row times the rows added) plus 1 MB.
//
//   monitoring_rss [SECONDS]      (default 600; a run shorter than two minutes takes its first
//                                 half for the "first minute", as a smoke test)
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/monitoring/monitoring_stand.h"
#include "link/exchanges.h"
#include "link/pause.h"
#include "link/tcp_transport.h"
#include "monitoring/chart_store.h"
#include "monitoring/monitoring_chart.h"
#include "monitoring/monitoring_window.h"
#include "monitoring/text_log_window.h"

namespace {

constexpr int kIntervalMs = 3;
constexpr int kFirstMinuteS = 60;
constexpr double kMiB = 1048576.0;

// The monitoring window as the tool runs it; prints "ready", then "rows bytes" once a second.
int runWindow(int argc, char** argv, quint16 port, int seconds) {
    QApplication app(argc, argv);
    vel::bench::MonitoringStand stand(port, kIntervalMs);
    auto& window = stand.window;
    // The window as it opens, painted once with the chart on (its backing store and the chart's
    // cached layers): what the run adds is measured from here.
    window.repaint();
    std::printf("ready\n");
    std::fflush(stdout);
    QTimer report;
    QObject::connect(&report, &QTimer::timeout, [&window] {
        const vel::monitoring::ChartStore& store = window.chart().store();
        std::printf("%zu %zu\n", store.size(), store.bytesUsed());
        std::fflush(stdout);
    });
    report.start(1000);
    QTimer::singleShot(seconds * 1000 + 500, &app, &QApplication::quit);
    app.exec();
    const int polls = window.poller().pollCount();
    window.close();
    return polls > 0 ? 0 : 1;
}

// VmRSS of a process in bytes, -1 when it is gone; its anonymous part (the heap, pixmaps) in
// `anon`, the rest being pages of mapped files (code, fonts) and shared memory.
double residentBytes(pid_t pid, double* anon = nullptr) {
    const std::string path = "/proc/" + std::to_string(pid) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    char line[256];
    double kb = -1;
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::atof(line + 6);
        if (anon && std::strncmp(line, "RssAnon:", 8) == 0) *anon = std::atof(line + 8) * 1024.0;
    }
    std::fclose(f);
    return kb < 0 ? -1 : kb * 1024.0;
}

struct Sample {
    double atS = 0;
    double rss = 0;
    double anon = 0;
    std::size_t rows = 0;
    std::size_t historyBytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // As vel-service's main sets it: with TZ unset glibc reads /etc/localtime again on every
        // poll's time stamp, a cost the tool does not have.
        if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
        return runWindow(argc, argv, quint16(std::atoi(argv[3])), std::atoi(argv[4]));
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 600;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: monitoring_rss [SECONDS]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    QProcess sim;
    sim.start(QStringLiteral(VEL_SIM), {QStringLiteral("--port"), QStringLiteral("0")});
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000)) {
        std::fprintf(stderr, "monitoring_rss: vel-sim did not start\n");
        return 1;
    }
    // "vel-sim: listening on 127.0.0.1:PORT"
    const QByteArray banner = sim.readLine().trimmed();
    const auto port = quint16(banner.mid(banner.lastIndexOf(':') + 1).toUInt());
    if (port == 0) {
        std::fprintf(stderr, "monitoring_rss: no port in '%s'\n", banner.constData());
        return 1;
    }

    int out[2];
    if (::pipe(out) != 0) return 1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        const std::string p = std::to_string(port), s = std::to_string(seconds);
        ::execl(argv[0], argv[0], "--child", "window", p.c_str(), s.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(out[1]);
    FILE* child = ::fdopen(out[0], "r");
    char line[128];
    if (!std::fgets(line, sizeof line, child) || std::strcmp(line, "ready\n") != 0) {
        std::fprintf(stderr, "monitoring_rss: the window did not start\n");
        return 1;
    }
    std::printf("monitoring window at %d ms against vel-sim, chart and text log on, %d s\n",
                kIntervalMs, seconds);
    double anonStart = 0;
    const double rssStart = residentBytes(pid, &anonStart);
    std::printf("  %5d s: RSS %.2f MiB (anonymous %.2f)\n", 0, rssStart / kMiB, anonStart / kMiB);
    std::fflush(stdout);
    // Each report line of the child paces a sample of its RSS.
    std::vector<Sample> samples;
    while (int(samples.size()) < seconds && std::fgets(line, sizeof line, child)) {
        Sample s;
        if (std::sscanf(line, "%zu %zu", &s.rows, &s.historyBytes) != 2) continue;
        s.rss = residentBytes(pid, &s.anon);
        if (s.rss < 0) break;
        s.atS = double(samples.size() + 1);
        samples.push_back(s);
        const int at = int(samples.size());
        if (at % 10 == 0 || at == seconds) {
            std::printf("  %5d s: RSS %.2f MiB (anonymous %.2f), %zu rows, history %.2f MiB\n", at,
                        s.rss / kMiB, s.anon / kMiB, s.rows, double(s.historyBytes) / kMiB);
            std::fflush(stdout);
        }
    }
    while (std::fgets(line, sizeof line, child)) {
    }
    std::fclose(child);
    int status = 0;
    ::waitpid(pid, &status, 0);
    sim.terminate();
    sim.waitForFinished(2000);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "monitoring_rss: the window ended badly (status %d)\n", status);
        return 1;
    }
    const int firstS = std::min(kFirstMinuteS, seconds / 2);
    if (firstS < 1 || int(samples.size()) < firstS) {
        std::printf("\nToo short for figures (%zu samples).\n", samples.size());
        return 0;
    }
    const Sample& minute = samples[std::size_t(firstS - 1)];
    const Sample& last = samples.back();
    const double step = minute.rss - rssStart;
    std::printf(
        "\nFirst %d s: RSS %.2f -> %.2f MiB, a step of %.2f MiB (history %.2f MiB of it, "
        "%zu rows); goal: at most 1 MB %s\n",
        firstS, rssStart / kMiB, minute.rss / kMiB, step / kMiB, double(minute.historyBytes) / kMiB,
        minute.rows, step <= 1e6 ? "met" : "NOT MET");
    if (last.atS > minute.atS) {
        const double growth = last.rss - minute.rss;
        const double perRow = last.rows ? double(last.historyBytes) / double(last.rows) : 0;
        const double history = perRow * double(last.rows - minute.rows);
        const double budget = history + 1e6;
        std::printf(
            "After the first %d s (%.0f s more): RSS grew %.2f MiB; the history %.1f "
            "bytes per row x %zu rows = %.2f MiB; goal: at most history + 1 MB = %.2f "
            "MiB %s\n",
            firstS, last.atS - minute.atS, growth / kMiB, perRow, last.rows - minute.rows,
            history / kMiB, budget / kMiB, growth <= budget ? "met" : "NOT MET");
    }
    return 0;
}
