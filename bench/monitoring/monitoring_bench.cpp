// Cost of the monitoring chart as its history grows: a decode tick with its repaint against the
// floor of drawing the same lines with a bare QPainter, the memory each stored point takes over a
// sweep of sizes, the longest tick while the history grows, and the metafile export. Every ratio
// is printed at the end from the medians of one run; run with --benchmark_repetitions=5 or more
// (the default here) and random interleaving.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <time.h>

#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QImage>
#include <QLineSeries>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <map>

#include "bench/bench_ratios.h"
#include "monitoring/monitoring_chart.h"
#include "monitoring/status_csv.h"

namespace vel::monitoring {
namespace {

constexpr QSize kChartSize(800, 400);
constexpr std::size_t kGrowthRows = 10'000'000;

ChartStore::Codes codesAt(std::size_t i) {
    const auto wave = std::uint16_t(16000 + (i * 7919) % 1500);
    return {wave, std::uint16_t(wave + 200), std::uint16_t(wave - 300), std::uint16_t(wave + 500)};
}

// One stretch of failed exchanges at the same place at every length, so lengths compare.
bool failedAt(std::size_t i, std::size_t points) {
    return i >= points / 3 && i < points / 3 + points / 100;
}

double threadCpuUs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

// Filled once per size and kept: repetitions and interleaving reuse them. Dropped before the
// application object goes.
std::map<std::size_t, std::unique_ptr<MonitoringChart>> g_charts;

MonitoringChart& filledChart(std::size_t points) {
    auto& chart = g_charts[points];
    if (!chart) {
        chart = std::make_unique<MonitoringChart>();
        chart->resize(kChartSize);
        chart->show();
        QApplication::processEvents();
        for (std::size_t i = 0; i < points; ++i) {
            chart->addPoint(codesAt(i), std::uint32_t(i + 1), failedAt(i, points));
        }
        chart->refresh();
        QApplication::processEvents();
    }
    return *chart;
}

// What the screen repaints after a refresh: the plot area of the chart's viewport.
void repaintPlot(MonitoringChart& chart, QImage& image) {
    const QRect plot = chart.plotArea().toAlignedRect();
    chart.viewport()->render(&image, plot.topLeft(), QRegion(plot));
}

// One decode tick with its repaint forced: four points in, the drawn view brought up to date,
// the plot area repainted through the chart view.
void BM_DecodeTick(benchmark::State& state) {
    const auto points = std::size_t(state.range(0));
    MonitoringChart& chart = filledChart(points);
    QImage image(kChartSize, QImage::Format_ARGB32_Premultiplied);
    std::size_t i = chart.store().size();
    for (auto _ : state) {
        chart.addPoint(codesAt(i), std::uint32_t(i + 1), false);
        ++i;
        chart.refresh();
        repaintPlot(chart, image);
    }
    state.counters["points_per_series"] = double(chart.store().size());
}
BENCHMARK(BM_DecodeTick)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMicrosecond);

// The same tick as the tool runs it: the plot is repainted only when something drawn changed.
void BM_DecodeTickTypical(benchmark::State& state) {
    const auto points = std::size_t(state.range(0));
    MonitoringChart& chart = filledChart(points);
    QImage image(kChartSize, QImage::Format_ARGB32_Premultiplied);
    std::size_t i = chart.store().size();
    std::uint64_t repaints = 0, ticks = 0;
    for (auto _ : state) {
        const std::uint64_t before = chart.plotUpdates();
        chart.addPoint(codesAt(i), std::uint32_t(i + 1), false);
        ++i;
        chart.refresh();
        if (chart.plotUpdates() != before) {
            repaintPlot(chart, image);
            ++repaints;
        }
        ++ticks;
    }
    state.counters["repainted_share"] = ticks ? double(repaints) / double(ticks) : 0.0;
}
BENCHMARK(BM_DecodeTickTypical)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// The floor: the chart's own decimated lines drawn with a bare QPainter on the same surface,
// with the same pens and the same clip.
void BM_PaintFloor(benchmark::State& state) {
    const auto points = std::size_t(state.range(0));
    MonitoringChart& chart = filledChart(points);
    chart.refresh();
    QImage image(kChartSize, QImage::Format_ARGB32_Premultiplied);
    const QRectF plot = chart.plotArea();
    const double xScale = plot.width() / (chart.xMax() - chart.xMin());
    const double yScale = plot.height() / (chart.valueMax() - chart.valueMin());
    const QColor colours[] = {QColor(255, 0, 0), QColor(0, 128, 64), QColor(0, 0, 255),
                              QColor(255, 128, 64)};
    std::vector<QPointF> pixels;
    std::vector<QLineF> segments;
    // The cheapest way QPainter offers for each pen: a polyline for thin ones, segments for wide
    // ones (a wide polyline's joined outline costs far more).
    auto draw = [&](QPainter& p, const std::vector<QPointF>& line) {
        pixels.resize(line.size());
        for (std::size_t k = 0; k < line.size(); ++k) {
            pixels[k] = QPointF(plot.left() + (line[k].x() - chart.xMin()) * xScale,
                                plot.top() + (chart.valueMax() - line[k].y()) * yScale);
        }
        if (p.pen().widthF() > 1 && pixels.size() > 1) {
            segments.resize(pixels.size() - 1);
            for (std::size_t k = 0; k + 1 < pixels.size(); ++k)
                segments[k] = QLineF(pixels[k], pixels[k + 1]);
            p.drawLines(segments.data(), int(segments.size()));
        } else {
            p.drawPolyline(pixels.data(), int(pixels.size()));
        }
    };
    for (auto _ : state) {
        QPainter p(&image);
        p.setClipRect(plot);
        for (int s = 0; s < 4; ++s) {
            p.setPen(QPen(colours[s], s == 0 ? 2 : 1));
            draw(p, chart.seriesView(s).line);
        }
        for (int s = 0; s < 4; ++s) {
            p.setPen(QPen(Qt::black, s == 0 ? 2 : 1));
            for (const auto& piece : chart.seriesView(s).failed) draw(p, piece);
        }
    }
}
BENCHMARK(BM_PaintFloor)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMicrosecond);

// A chart interaction with its repaint: zoom to the second quarter of the history, then pan one
// screen towards newer rows. Its cost must not follow the history's length.
void BM_ZoomPan(benchmark::State& state) {
    const auto points = std::size_t(state.range(0));
    MonitoringChart& chart = filledChart(points);
    QImage image(kChartSize, QImage::Format_ARGB32_Premultiplied);
    const double n = double(chart.store().size());
    for (auto _ : state) {
        chart.navigation().zoomTo(chart.store(), n * 0.25, n * 0.5);
        chart.refresh();
        repaintPlot(chart, image);
        chart.navigation().pan(chart.store(), n * 0.25);
        chart.refresh();
        repaintPlot(chart, image);
    }
    chart.navigation().follow();
    chart.refresh();
}
BENCHMARK(BM_ZoomPan)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

// One CSV row of a decoded status, formatted and written to a file, as each decode tick does
// while recording.
void BM_CsvRow(benchmark::State& state) {
    QTemporaryDir dir;
    StatusCsvFormat format(QLocale(QLocale::Russian, QLocale::Russia));
    format.addEventsColumn();
    StatusCsvWriter writer(format);
    if (!writer.open(dir.filePath(QStringLiteral("bench.csv")))) {
        state.SkipWithError("cannot create the file");
        return;
    }
    StatusSample sample{QDateTime::currentDateTime(), 0.0, {}, false, true, {}};
    std::size_t i = 0;
    for (auto _ : state) {
        const ChartStore::Codes codes = codesAt(i++);
        for (int s = 0; s < 4; ++s) {
            sample.status.bytes[std::size_t(6 + 2 * s)] = std::uint8_t(codes[std::size_t(s)]);
            sample.status.bytes[std::size_t(7 + 2 * s)] = std::uint8_t(codes[std::size_t(s)] >> 8);
        }
        sample.status.bytes[0] = std::uint8_t(i);
        sample.elapsedSeconds = double(i) * 0.003;
        if (!writer.append(sample)) {
            state.SkipWithError("write failed");
            break;
        }
    }
}
BENCHMARK(BM_CsvRow)->Unit(benchmark::kMicrosecond);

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

// Bytes per stored point per series over a sweep of sizes from 10^5 to 10^7, both as the store
// accounts them and as the heap grew; the worst size is what counts.
void BM_MemorySweep(benchmark::State& state) {
    double worstAccounted = 0, worstHeap = 0, worstAt = 0;
    for (auto _ : state) {
        const std::size_t before = mallinfo2().uordblks;
        auto store = std::make_unique<ChartStore>();
        // Log-spaced sizes, each also one row past a chunk boundary where growth just happened.
        std::vector<std::size_t> sizes;
        for (double s = 1e5; s <= 1e7 * 1.0001; s *= 1.047) {
            sizes.push_back(std::size_t(s));
            sizes.push_back((std::size_t(s) / 4096 + 1) * 4096 + 1);
        }
        std::sort(sizes.begin(), sizes.end());
        std::size_t next = 0;
        for (std::size_t i = 0; next < sizes.size(); ++i) {
            store->append(codesAt(i), std::uint32_t(i + 1), i % 1000 == 999);
            while (next < sizes.size() && store->size() == sizes[next]) {
                const double points = double(store->size() * ChartStore::kSeries);
                const double accounted = double(store->bytesUsed()) / points;
                const double heap = double(mallinfo2().uordblks - before) / points;
                if (accounted > worstAccounted) worstAccounted = accounted;
                if (heap > worstHeap) {
                    worstHeap = heap;
                    worstAt = double(store->size());
                }
                ++next;
            }
        }
        benchmark::DoNotOptimize(store.get());
    }
    state.counters["max_bytes_per_point_accounted"] = worstAccounted;
    state.counters["max_bytes_per_point_heap"] = worstHeap;
    state.counters["worst_heap_at_rows"] = worstAt;
}
BENCHMARK(BM_MemorySweep)->Iterations(1)->Unit(benchmark::kMillisecond);

// Growing from nothing to 10^7 rows, one tick at a time through the chart (store append and view
// refresh, without the repaint, whose cost does not depend on the length): the longest and the
// median tick in thread CPU time, so other processes on the machine do not count.
void BM_GrowthTicks(benchmark::State& state) {
    double longest = 0, median = 0;
    for (auto _ : state) {
        MonitoringChart chart;
        chart.resize(kChartSize);
        chart.show();
        QApplication::processEvents();
        std::vector<float> ticks(kGrowthRows);
        for (std::size_t i = 0; i < kGrowthRows; ++i) {
            const double t0 = threadCpuUs();
            chart.addPoint(codesAt(i), std::uint32_t(i + 1), failedAt(i, kGrowthRows));
            chart.refresh();
            ticks[i] = float(threadCpuUs() - t0);
            // The event loop runs between ticks in the tool; its layout work is not a growth cost.
            if (i % 65536 == 65535) QApplication::processEvents();
        }
        if (qEnvironmentVariableIsSet("VEL_BENCH_SHOW_SLOW_TICKS")) {
            for (std::size_t k = 0; k < ticks.size(); ++k)
                if (ticks[k] > 200) std::printf("slow tick at row %zu: %.0f us\n", k, ticks[k]);
        }
        longest = *std::max_element(ticks.begin(), ticks.end());
        std::nth_element(ticks.begin(), ticks.begin() + std::ptrdiff_t(ticks.size() / 2),
                         ticks.end());
        median = ticks[ticks.size() / 2];
    }
    state.counters["longest_tick_us"] = longest;
    state.counters["median_tick_us"] = median;
}
BENCHMARK(BM_GrowthTicks)->Iterations(1)->Unit(benchmark::kMillisecond);

// The metafile of the chart as drawn; its size must not follow the point count.
void BM_WmfExport(benchmark::State& state) {
    const auto points = std::size_t(state.range(0));
    MonitoringChart& chart = filledChart(points);
    std::size_t bytes = 0;
    for (auto _ : state) {
        const QByteArray file = chart.toWmf();
        bytes = std::size_t(file.size());
        benchmark::DoNotOptimize(file.data());
    }
    state.counters["file_bytes"] = double(bytes);
    if (const char* out = std::getenv("VEL_BENCH_WMF_DIR")) {
        QFile f(QString::fromLocal8Bit(out) + QStringLiteral("/chart_%1.wmf").arg(points));
        if (f.open(QIODevice::WriteOnly)) f.write(chart.toWmf());
    }
}
BENCHMARK(BM_WmfExport)->Arg(1'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void printRatios(const bench::Medians& m) {
    std::printf("\nRatios from the medians of this run:\n");
    const double tick6 = m.cpu("BM_DecodeTick/1000000");
    const double tick7 = m.cpu("BM_DecodeTick/10000000");
    const double floor6 = m.cpu("BM_PaintFloor/1000000");
    bench::printRatio("decode tick with repaint at 10^6 / paint floor at 10^6", tick6, floor6, 2.5);
    bench::printRatio("decode tick with repaint at 10^7 / the same at 10^6", tick7, tick6, 1.2);
    const double worstMemory = m.counter("BM_MemorySweep", "max_bytes_per_point_accounted");
    const double worstHeap = m.counter("BM_MemorySweep", "max_bytes_per_point_heap");
    if (worstMemory > 0) {
        const double worst = std::max(worstMemory, worstHeap);
        std::printf(
            "  memory per point per series over 10^5..10^7: at most %.3f bytes accounted, "
            "%.3f bytes of heap (goal: at most 3.30) %s\n",
            worstMemory, worstHeap, worst <= 3.3 ? "met" : "NOT MET");
    } else {
        std::printf("  memory per point per series: not measured in this run\n");
    }
    bench::printRatio("zoom and pan with repaints at 10^6 / at 10^3", m.cpu("BM_ZoomPan/1000000"),
                      m.cpu("BM_ZoomPan/1000"), 2.0);
    const double csvRow = m.cpu("BM_CsvRow");  // microseconds
    if (csvRow > 0) {
        std::printf(
            "  CSV recording: %.1f us of CPU a row = %.2f %% of a 3 ms poll interval "
            "(goal: under 5 %%) %s\n",
            csvRow, csvRow / 3000.0 * 100.0, csvRow / 3000.0 < 0.05 ? "met" : "NOT MET");
    }
    const double longest = m.counter("BM_GrowthTicks", "longest_tick_us");
    const double medianGrowth = m.counter("BM_GrowthTicks", "median_tick_us");
    const double typical = m.cpu("BM_DecodeTick/1000000");  // microseconds
    if (longest <= 0) {
        std::printf("  growth to 10^7 rows: not measured in this run\n");
        return;
    }
    std::printf("  growth to 10^7 rows: longest data tick %.1f us, median %.2f us\n", longest,
                medianGrowth);
    // As measured: the longest data tick against the median one of the same run.
    bench::printRatio("longest data tick while growing to 10^7 / median data tick", longest,
                      medianGrowth, 3.0);
    std::printf(
        "  (a typical decode tick with its repaint at 10^6: %.1f us; the longest data tick "
        "is %.1f %% of a 3 ms poll)\n",
        typical, longest / 3000.0 * 100.0);
}

}  // namespace
}  // namespace vel::monitoring

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::vector<char*> args = vel::bench::withRepetitionDefaults(argc, argv);
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    vel::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    vel::monitoring::printRatios(reporter.medians());
    std::fflush(stdout);
    vel::monitoring::g_charts.clear();
    benchmark::Shutdown();
    return 0;
}
