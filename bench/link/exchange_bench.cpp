// A status exchange through the tool's link against the same exchange by a raw POSIX client,
// both against one bare responder running as a separate process (bench/link/status_server), so
// neither side shares a process or an event loop with the device. Five interleaved repetitions
// by default; the ratio of the medians is printed at the end. A second responder answers after
// 20 ms, as a slow device does: the tool then waits with its event loop running, and the exchange
// must still take no longer than the raw client's.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QProcess>
#include <QTemporaryDir>
#include <array>
#include <cstdio>

#include "bench/bench_ratios.h"
#include "link/crc8.h"
#include "link/exchanges.h"
#include "link/tcp_transport.h"
#include "monitoring/caption_files.h"
#include "monitoring/status_recorder.h"

namespace {

quint16 g_port = 0;
quint16 g_slowPort = 0;
constexpr int kSlowDeviceMs = 20;

class NoPause : public vel::link::Pause {
  public:
    void pause(int) override {}
};

void toolStatusExchange(benchmark::State& state, quint16 port) {
    vel::link::TcpTransport tcp;
    tcp.connectTo("127.0.0.1", port);
    NoPause pause;
    vel::link::Exchanges exchanges(tcp, pause);
    std::array<std::uint8_t, 32> status{};
    for (auto _ : state) {
        exchanges.statusRead(vel::link::kMonitoringStatus, status);
        benchmark::DoNotOptimize(status);
    }
}

void BM_ToolStatusExchange(benchmark::State& state) {
    toolStatusExchange(state, g_port);
}

void BM_ToolStatusExchangeSlowDevice(benchmark::State& state) {
    toolStatusExchange(state, g_slowPort);
}

// What the work needs: one send, and receives until the 32 bytes are in.
void rawSocketStatusExchange(benchmark::State& state, quint16 port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("connect failed");
        ::close(fd);
        return;
    }
    const auto request = vel::link::statusReadRequest(vel::link::kMonitoringStatus);
    std::array<std::uint8_t, 32> status{};
    for (auto _ : state) {
        ::send(fd, request.data(), request.size(), 0);
        std::size_t got = 0;
        while (got < status.size()) {
            const ssize_t n = ::recv(fd, status.data() + got, status.size() - got, 0);
            if (n <= 0) {
                state.SkipWithError("recv failed");
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        benchmark::DoNotOptimize(status);
    }
    ::close(fd);
}

void BM_RawSocketStatusExchange(benchmark::State& state) {
    rawSocketStatusExchange(state, g_port);
}

void BM_RawSocketStatusExchangeSlowDevice(benchmark::State& state) {
    rawSocketStatusExchange(state, g_slowPort);
}

// One CSV row of a recording, written to a real file as the monitoring window writes it on every
// poll: the cost it adds to the exchange above.
void BM_CsvRowPerPoll(benchmark::State& state) {
    QTemporaryDir dir;
    vel::monitoring::StatusRecorder recorder;
    vel::monitoring::ListCaptions captions;
    for (int i = 0; i < vel::monitoring::kListCount; ++i) {
        captions[std::size_t(i)] = vel::monitoring::defaultItems(vel::monitoring::kFirstList + i);
    }
    if (!recorder.start(dir.filePath(QStringLiteral("bench.csv")), QLocale(QLocale::Russian),
                        captions)) {
        state.SkipWithError("cannot record");
        return;
    }
    vel::monitoring::StatusRecord status;
    std::uint16_t code = 8000;
    const QDateTime at = QDateTime::currentDateTime();
    for (auto _ : state) {
        // A moving code and a toggling input, so every row differs and carries an event.
        status.bytes[6] = std::uint8_t(++code);
        status.bytes[0] ^= 0x01;
        status.bytes[31] = vel::link::crc8(std::span(status.bytes).first(31));
        if (!recorder.append(status, false, at)) state.SkipWithError("row not written");
    }
    static_cast<void>(recorder.stop());
}

BENCHMARK(BM_CsvRowPerPoll)->MinTime(1.0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolStatusExchange)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSocketStatusExchange)->MinTime(1.0)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolStatusExchangeSlowDevice)
    ->MinTime(0.5)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawSocketStatusExchangeSlowDevice)
    ->MinTime(0.5)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

// Starts a responder and returns its port, 0 when it did not start.
quint16 startServer(QProcess& server, int delayMs) {
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(VEL_STATUS_SERVER), {"0", QString::number(delayMs)});
    if (!server.waitForStarted(5000) || !server.waitForReadyRead(5000)) return 0;
    return quint16(server.readLine().trimmed().toUInt());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QProcess server, slowServer;
    g_port = startServer(server, 0);
    g_slowPort = startServer(slowServer, kSlowDeviceMs);
    if (!g_port || !g_slowPort) {
        std::fprintf(stderr, "link_bench: the status server did not start\n");
        return 1;
    }

    std::vector<char*> args = vel::bench::withRepetitionDefaults(argc, argv);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    vel::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& m = reporter.medians();
    std::printf("\nRatios from the medians of this run (server in its own process):\n");
    vel::bench::printRatio("tool status exchange / raw POSIX client, wall time",
                           m.real("BM_ToolStatusExchange"), m.real("BM_RawSocketStatusExchange"),
                           1.2);
    // A recording keeps up when a row costs a small part of the fastest poll interval.
    vel::bench::printRatio("CSV row CPU / fastest poll interval (3 ms), x100",
                           100.0 * m.cpu("BM_CsvRowPerPoll"), 3000.0, 10.0);
    if (m.cpu("BM_ToolStatusExchange") > 0) {
        std::printf("  CSV row / tool status exchange, CPU time = %.2f (for scale)\n",
                    m.cpu("BM_CsvRowPerPoll") / m.cpu("BM_ToolStatusExchange"));
    }
    vel::bench::printRatio("tool status exchange / raw POSIX client, CPU time",
                           m.cpu("BM_ToolStatusExchange"), m.cpu("BM_RawSocketStatusExchange"),
                           1.2);
    vel::bench::printRatio(
        "tool status exchange / raw POSIX client, device answering after 20 ms, "
        "wall time",
        m.real("BM_ToolStatusExchangeSlowDevice"), m.real("BM_RawSocketStatusExchangeSlowDevice"),
        1.2);
    std::fflush(stdout);
    benchmark::Shutdown();
    for (QProcess* p : {&server, &slowServer}) {
        p->kill();
        p->waitForFinished(2000);
    }
    return 0;
}
