// Cost of the monitoring chart as its history grows: one decode tick with the chart on, the
// memory each stored point takes, and the metafile export. Quote the results as ratios.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QPainter>

#include "monitoring/monitoring_chart.h"

namespace vel::monitoring {
namespace {

constexpr QSize kChartSize(800, 400);

ChartStore::Codes codesAt(std::size_t i) {
    const auto wave = std::uint16_t(16000 + (i * 7919) % 1500);
    return {wave, std::uint16_t(wave + 200), std::uint16_t(wave - 300), std::uint16_t(wave + 500)};
}

// One stretch of failed exchanges at the same place at every length, so lengths compare.
bool failedAt(std::size_t i, std::size_t points) {
    return i >= points / 3 && i < points / 3 + points / 100;
}

std::unique_ptr<MonitoringChart> filledChart(std::size_t points) {
    auto chart = std::make_unique<MonitoringChart>();
    chart->resize(kChartSize);
    chart->show();
    for (std::size_t i = 0; i < points; ++i) {
        chart->addPoint(codesAt(i), std::uint32_t(i + 1), failedAt(i, points));
    }
    chart->refresh();
    QApplication::processEvents();
    return chart;
}

// One decode tick: four points in, the drawn view rebuilt, the chart painted.
void BM_DecodeTick(benchmark::State& state) {
    const auto points = std::size_t(state.range(0));
    auto chart = filledChart(points);
    QImage image(kChartSize, QImage::Format_ARGB32_Premultiplied);
    std::size_t i = points;
    for (auto _ : state) {
        chart->addPoint(codesAt(i), std::uint32_t(i + 1), false);
        ++i;
        chart->refresh();
        QPainter painter(&image);
        chart->render(&painter);
    }
    state.counters["points_per_series"] = double(chart->store().size());
}
BENCHMARK(BM_DecodeTick)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond);

// The plain way for comparison: every point appended to the Qt series.
void BM_NaiveAppendTick(benchmark::State& state) {
    const auto points = std::size_t(state.range(0));
    QChartView view;
    auto* chart = new QChart;
    view.setChart(chart);
    std::array<QLineSeries*, 4> series{};
    for (auto& s : series) {
        s = new QLineSeries;
        QList<QPointF> initial;
        for (std::size_t i = 0; i < points; ++i) initial.append(QPointF(double(i), codesAt(i)[0]));
        s->replace(initial);
        chart->addSeries(s);
    }
    chart->createDefaultAxes();
    view.resize(kChartSize);
    view.show();
    QApplication::processEvents();
    QImage image(kChartSize, QImage::Format_ARGB32_Premultiplied);
    std::size_t i = points;
    for (auto _ : state) {
        for (auto* s : series) s->append(double(i), codesAt(i)[0]);
        ++i;
        QPainter painter(&image);
        view.render(&painter);
    }
}
BENCHMARK(BM_NaiveAppendTick)->Arg(100'000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Bytes per stored point per series with the whole history kept.
void BM_MemoryPerPoint(benchmark::State& state) {
    const auto rows = std::size_t(state.range(0));
    double accounted = 0, heap = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        ChartStore store;
        for (std::size_t i = 0; i < rows; ++i) {
            store.append(codesAt(i), std::uint32_t(i + 1), i % 1000 == 999);
        }
        heap = double(mallinfo2().uordblks - before) / double(rows * ChartStore::kSeries);
        accounted = double(store.bytesUsed()) / double(rows * ChartStore::kSeries);
        benchmark::DoNotOptimize(store);
    }
    state.counters["bytes_per_point_accounted"] = accounted;
    state.counters["bytes_per_point_heap"] = heap;
}
BENCHMARK(BM_MemoryPerPoint)->Arg(1'000'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// The metafile of the chart as drawn; its size must not follow the point count.
void BM_WmfExport(benchmark::State& state) {
    const auto points = std::size_t(state.range(0));
    auto chart = filledChart(points);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray file = chart->toWmf();
        bytes = std::size_t(file.size());
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["file_bytes"] = double(bytes);
    if (const char* out = std::getenv("VEL_BENCH_WMF_DIR")) {
        QFile f(QString::fromLocal8Bit(out) + QStringLiteral("/chart_%1.wmf").arg(points));
        if (f.open(QIODevice::WriteOnly)) f.write(chart->toWmf());
    }
}
BENCHMARK(BM_WmfExport)->Arg(1'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vel::monitoring

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
