// CPU per poll of the monitoring window at the fastest interval, measured from outside: the
// window (chart on, text log on) and a bare client doing the same exchanges with the same 3 ms
// pause each run as a child process against one bare responder (bench/link/status_server), and
// the parent reads each child's user and system time from the moment it starts polling (from
// /proc) to its end (from the kernel's account when it exits). Five interleaved repetitions
// by default; the medians and their ratio are printed.
//
//   monitoring_poll_cpu [SECONDS [REPETITIONS]]     (defaults: 60 and 5)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/monitoring/monitoring_stand.h"
#include "link/exchanges.h"
#include "link/frames.h"
#include "link/link_lease.h"
#include "link/pause.h"
#include "link/tcp_transport.h"
#include "monitoring/monitoring_window.h"
#include "monitoring/text_log_window.h"

namespace {

constexpr int kIntervalMs = 3;

// The bare client: send the request, receive the 32 bytes, sleep the pause, as a C program would.
long runBareClient(quint16 port, int seconds) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
    const auto request = vel::link::statusReadRequest(vel::link::kMonitoringStatus);
    std::array<std::uint8_t, 32> status{};
    std::printf("ready\n");
    std::fflush(stdout);
    timeval start{}, now{};
    ::gettimeofday(&start, nullptr);
    long polls = 0;
    for (;;) {
        ::gettimeofday(&now, nullptr);
        if (now.tv_sec - start.tv_sec >= seconds) break;
        ::send(fd, request.data(), request.size(), 0);
        std::size_t got = 0;
        while (got < status.size()) {
            const ssize_t n = ::recv(fd, status.data() + got, status.size() - got, 0);
            if (n <= 0) return -1;
            got += std::size_t(n);
        }
        ++polls;
        ::usleep(kIntervalMs * 1000);
    }
    ::close(fd);
    return polls;
}

// The monitoring window as the tool runs it: chart on, text log on (its window not shown).
long runWindow(int argc, char** argv, quint16 port, int seconds) {
    QApplication app(argc, argv);
    vel::bench::MonitoringStand stand(port, kIntervalMs);
    auto& window = stand.window;
    // Start-up is not a poll's cost: the parent starts counting here.
    std::printf("ready\n");
    std::fflush(stdout);
    const long before = window.poller().pollCount();
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    app.exec();
    const long polls = window.poller().pollCount() - before;
    window.close();
    return polls;
}

struct Run {
    double cpuUs = 0;
    long polls = 0;
    double perPoll() const { return polls > 0 ? cpuUs / double(polls) : 0; }
};

// User and system time of a running process, from /proc (clock ticks).
double cpuOfProcessUs(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return 0;
    char line[1024] = {};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read) return 0;
    // Fields 14 and 15 (utime, stime) follow the command name in parentheses.
    const char* rest = std::strrchr(line, ')');
    if (!rest) return 0;
    unsigned long utime = 0, stime = 0;
    if (std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                    &stime) != 2) {
        return 0;
    }
    return double(utime + stime) * 1e6 / double(::sysconf(_SC_CLK_TCK));
}

// Runs this program again as `mode` and takes its CPU time from the kernel when it ends.
Run measureChild(const char* self, const char* mode, quint16 port, int seconds) {
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        const std::string p = std::to_string(port), s = std::to_string(seconds);
        ::execl(self, self, "--child", mode, p.c_str(), s.c_str(), static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    ::close(out[1]);
    std::string text;
    double startUs = -1;
    char buffer[64];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) {
        text.append(buffer, std::size_t(n));
        if (startUs < 0 && text.find("ready\n") != std::string::npos) {
            startUs = cpuOfProcessUs(pid);
            text.erase(0, text.find("ready\n") + 6);
        }
    }
    ::close(out[0]);
    int statusCode = 0;
    rusage usage{};
    ::wait4(pid, &statusCode, 0, &usage);
    Run r;
    r.cpuUs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
              double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) - std::max(startUs, 0.0);
    r.polls = std::atol(text.c_str());
    return r;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // As vel-service's main sets it: with TZ unset glibc reads /etc/localtime again on every
        // poll's time stamp, a cost the tool does not have.
        if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
        const auto port = quint16(std::atoi(argv[3]));
        const int seconds = std::atoi(argv[4]);
        const long polls = std::string(argv[2]) == "window" ? runWindow(argc, argv, port, seconds)
                                                            : runBareClient(port, seconds);
        std::printf("%ld\n", polls);
        return polls > 0 ? 0 : 1;
    }
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    const int repetitions = argc > 2 ? std::atoi(argv[2]) : 5;
    QCoreApplication app(argc, argv);
    QProcess server;
    server.start(QStringLiteral(VEL_STATUS_SERVER), {});
    if (!server.waitForStarted(5000) || !server.waitForReadyRead(5000)) {
        std::fprintf(stderr, "monitoring_poll_cpu: the status server did not start\n");
        return 1;
    }
    const auto port = quint16(server.readLine().trimmed().toUInt());
    std::printf("%d s per run, %d interleaved repetitions, %d ms interval\n", seconds, repetitions,
                kIntervalMs);
    std::vector<double> window, bare;
    for (int i = 0; i < repetitions; ++i) {
        // Alternating which goes first, so a drift of the machine falls on both.
        for (const char* mode :
             i % 2 ? std::array{"window", "bare"} : std::array{"bare", "window"}) {
            const Run r = measureChild(argv[0], mode, port, seconds);
            std::printf("  %-6s: %ld polls, %.0f ms CPU, %.1f us per poll\n", mode, r.polls,
                        r.cpuUs / 1000.0, r.perPoll());
            std::fflush(stdout);
            (std::string(mode) == "window" ? window : bare).push_back(r.perPoll());
        }
    }
    const double w = median(window), b = median(bare);
    std::printf("\nMedians: window %.1f us per poll, bare client %.1f us per poll\n", w, b);
    if (w > 0 && b > 0) {
        std::printf(
            "  monitoring window / bare client, CPU per poll = %.2f (goal: at most 3.00) %s\n",
            w / b, w / b <= 3.0 ? "met" : "NOT MET");
    }
    server.kill();
    server.waitForFinished(2000);
    return 0;
}
