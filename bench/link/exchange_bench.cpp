// A status exchange through the tool's link against the same exchange over a bare socket,
// both against one simulated device in this process. Prints the ratio of the two.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <array>
#include <cstdio>
#include <map>

#include "link/exchanges.h"
#include "link/tcp_transport.h"
#include "sim/simulated_device.h"

namespace {

vel::sim::SimulatedDevice* g_device = nullptr;
std::map<std::string, double> g_nsPerExchange;

class NoPause : public vel::link::Pause {
  public:
    void pause(int) override {}
};

void BM_ToolStatusExchange(benchmark::State& state) {
    vel::link::TcpTransport tcp;
    tcp.connectTo("127.0.0.1", g_device->port());
    NoPause pause;
    vel::link::Exchanges exchanges(tcp, pause);
    std::array<std::uint8_t, 32> status{};
    for (auto _ : state) {
        exchanges.statusRead(vel::link::kMonitoringStatus, status);
        benchmark::DoNotOptimize(status);
    }
    state.counters["ns_per_exchange"] =
        benchmark::Counter(static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RawSocketStatusExchange(benchmark::State& state) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(g_device->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        state.SkipWithError("connect failed");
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

BENCHMARK(BM_ToolStatusExchange)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_RawSocketStatusExchange)->MinTime(2.0)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            g_nsPerExchange[r.benchmark_name()] = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    vel::sim::SimulatedDevice device;
    device.start();
    g_device = &device;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double tool = g_nsPerExchange["BM_ToolStatusExchange/min_time:2.000/real_time"];
    const double raw = g_nsPerExchange["BM_RawSocketStatusExchange/min_time:2.000/real_time"];
    if (tool > 0 && raw > 0) {
        std::printf("tool exchange / raw socket exchange = %.2f (goal: at most 1.30)\n",
                    tool / raw);
    }
    benchmark::Shutdown();
    return 0;
}
