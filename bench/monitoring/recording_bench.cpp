// Opening a status recording of 10^6 rows (read whole, checked, shown in the chart) against a
// bare parse of the same file into arrays with no checks and no chart.
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <charconv>
#include <memory>
#include <random>
#include <string_view>

#include "bench/bench_ratios.h"
#include "link/crc8.h"
#include "monitoring/monitoring_chart.h"
#include "monitoring/status_csv.h"
#include "monitoring/status_csv_reader.h"

namespace vel::monitoring {
namespace {

constexpr int kRows = 1'000'000;

// One recording for every benchmark: the monitoring window's format (Russian separators and the
// events column), codes moving, a few flags changing, now and then a failed row.
const QString& recordingPath() {
    static QTemporaryDir dir;
    static QString path;
    if (!path.isEmpty()) return path;
    path = dir.filePath("recording.csv");
    StatusCsvFormat format(QLocale(QLocale::Russian, QLocale::Russia));
    format.addEventsColumn();
    StatusCsvWriter writer(format);
    if (!writer.open(path).ok()) std::abort();
    std::mt19937 rng(11);
    const QDateTime start(QDate(2026, 6, 1), QTime(8, 0));
    StatusRecord s;
    for (int i = 0; i < kRows; ++i) {
        for (int k = 0; k < 4; ++k)
            link::putU16(s.bytes, 6 + 2 * std::size_t(k),
                         std::uint16_t(12000 + (i * (k + 1)) % 9000));
        link::putU16(s.bytes, 17, std::uint16_t(i % 12000));
        if (i % 500 == 0) s.bytes[0] = std::uint8_t(rng());
        s.bytes[31] = link::crc8(std::span(s.bytes).first(31));
        const StatusSample sample{start.addMSecs(qint64(i) * 300),
                                  i * 0.3,
                                  s,
                                  i % 997 == 0,
                                  true,
                                  i % 500 == 0 ? QStringLiteral("Вход 1: вкл") : QString()};
        if (!writer.append(sample).ok()) std::abort();
    }
    if (!writer.close().ok()) std::abort();
    return path;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) std::abort();
    return f.readAll();
}

// The floor: each line split at the separator, every number converted into its column's array,
// nothing checked, nothing shown.
void BM_BareParse(benchmark::State& state) {
    const QString& path = recordingPath();
    for (auto _ : state) {
        const QByteArray bytes = readAll(path);
        std::string_view all(bytes.constData(), std::size_t(bytes.size()));
        all.remove_prefix(all.find('\n') + 1);  // the header
        std::vector<std::vector<std::int32_t>> columns(52);
        for (auto& c : columns) c.reserve(kRows);
        std::vector<std::string> events;
        while (!all.empty()) {
            const std::size_t end = all.find('\n');
            std::string_view line = all.substr(0, end);
            all.remove_prefix(end + 1);
            std::size_t column = 0;
            while (!line.empty()) {
                const std::size_t cut = line.find(';');
                std::string_view cell = line.substr(0, cut);
                line.remove_prefix(cut == std::string_view::npos ? line.size() : cut + 1);
                if (column == 0 || column >= 53) {
                    if (column >= 53 && cell.size() > 1) events.emplace_back(cell);
                } else {
                    // Digits with the decimal mark skipped: fixed-point as written.
                    std::int32_t v = 0;
                    for (char ch : cell) {
                        if (ch >= '0' && ch <= '9') v = v * 10 + (ch - '0');
                    }
                    columns[column - 1].push_back(v);
                }
                ++column;
            }
        }
        benchmark::DoNotOptimize(columns.data());
        benchmark::DoNotOptimize(events.data());
    }
}
BENCHMARK(BM_BareParse)->Unit(benchmark::kMillisecond)->UseRealTime();

// What "Открыть запись…" does: the whole file read and checked, then shown in the chart with
// its time axis, drawn once.
void BM_OpenRecording(benchmark::State& state) {
    const QString& path = recordingPath();
    auto chart = std::make_unique<MonitoringChart>();
    chart->resize(800, 400);
    chart->setTimeAxis(true);
    chart->show();
    for (auto _ : state) {
        Outcome<StatusRecording> read = readStatusCsv(path);
        if (!read) std::abort();
        const std::vector<std::uint32_t> rows = chart->showRecording(*read);
        benchmark::DoNotOptimize(rows.data());
        chart->repaint();
    }
    state.counters["rows"] = double(chart->store().size());
}
BENCHMARK(BM_OpenRecording)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vel::monitoring

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<char*> args = vel::bench::withRepetitionDefaults(argc, argv);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    vel::monitoring::recordingPath();  // written before any timing
    vel::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const vel::bench::Medians& m = reporter.medians();
    std::printf("\nRatios from the medians of this run:\n");
    vel::bench::printRatio("opening a recording of 10^6 rows / a bare parse of it into arrays",
                           m.real("BM_OpenRecording"), m.real("BM_BareParse"), 2.0);
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
