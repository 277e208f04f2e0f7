// A status exchange through the tool's link against the same exchange by a raw POSIX client,
// both against one bare responder running as a separate process (bench/link/status_server), so
// neither side shares a process or an event loop with the device. Five interleaved repetitions
// by default; the ratio of the medians is printed at the end.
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

class NoPause : public vel::link::Pause {
  public:
    void pause(int) override {}
};

void BM_ToolStatusExchange(benchmark::State& state) {
    vel::link::TcpTransport tcp;
    tcp.connectTo("127.0.0.1", g_port);
    NoPause pause;
    vel::link::Exchanges exchanges(tcp, pause);
    std::array<std::uint8_t, 32> status{};
    for (auto _ : state) {
        exchanges.statusRead(vel::link::kMonitoringStatus, status);
        benchmark::DoNotOptimize(status);
    }
}

// What the work needs: one send, and receives until the 32 bytes are in.
void BM_RawSocketStatusExchange(benchmark::State& state) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(g_port);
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

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral(VEL_STATUS_SERVER), {});
    if (!server.waitForStarted(5000) || !server.waitForReadyRead(5000)) {
        std::fprintf(stderr, "link_bench: the status server did not start\n");
        return 1;
    }
    g_port = quint16(server.readLine().trimmed().toUInt());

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
    std::fflush(stdout);
    benchmark::Shutdown();
    server.kill();
    server.waitForFinished(2000);
    return 0;
}
