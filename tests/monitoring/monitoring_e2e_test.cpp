// The monitoring window over real TCP against the simulated device.
#include <gtest/gtest.h>
#include <time.h>

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <thread>

#include "link/exchanges.h"
#include "link/tcp_transport.h"
#include "monitoring/monitoring_chart.h"
#include "monitoring/monitoring_window.h"
#include "monitoring/text_log_window.h"
#include "sim/fault.h"
#include "sim/simulated_device.h"
#include "tests/support/fakes.h"

namespace vel::monitoring {
namespace {

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Runs the event loop for `ms`; QTest::qWait would sleep 10 ms between its rounds and throttle
// the fast timers under test.
void runEventLoop(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct MonitoringE2eTest : ::testing::Test {
    QTemporaryDir dir;
    sim::SimulatedDevice device;
    link::TcpTransport tcp;
    link::ResponsivePause pause;
    link::Exchanges exchanges{tcp, pause};
    test::FakeHost host;
    test::FakePrompts prompts;
    StatusRecord status;
    std::unique_ptr<TextLogWindow> log;
    std::unique_ptr<MonitoringWindow> window;

    void SetUp() override {
        host.folder = dir.path() + "/";
        QDir().mkpath(host.dataFolder());
        tcp.connectTo("127.0.0.1", device.start());
        log = std::make_unique<TextLogWindow>(host, prompts);
        window = std::make_unique<MonitoringWindow>(host, exchanges, status, *log, prompts);
    }
};

TEST_F(MonitoringE2eTest, PollsOnlyTheStatusAtTheSetInterval) {
    host.interval = 50;
    window->show();
    runEventLoop(1000);
    ASSERT_TRUE(window->close());
    const auto frames = device.received();
    QTest::qWait(150);
    EXPECT_EQ(device.received().size(), frames.size()) << "polled after closing";

    ASSERT_GE(frames.size(), 15u);
    ASSERT_LE(frames.size(), 21u);
    std::vector<double> gaps;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(test::hexBytes(frames[i].bytes), "0B 03 01 00 00 00 A2 01 0D 0A") << i;
        if (i > 0) gaps.push_back(frames[i].atMs() - frames[i - 1].atMs());
    }
    std::sort(gaps.begin(), gaps.end());
    const double median = gaps[gaps.size() / 2];
    EXPECT_GE(median, 49.0);
    EXPECT_LE(median, 60.0);
    EXPECT_GE(gaps.front(), 45.0);
    EXPECT_EQ(window->windowTitle(), "Прямая связь");
    EXPECT_EQ(host.words, (QStringList{"Monitoring True", "Monitoring False"}));
}

// The fastest setting with the chart on: the window keeps answering and every decode tick's
// point reaches the chart. VEL_MON_STRESS_SECONDS lengthens the run (60 for the full check).
TEST_F(MonitoringE2eTest, FastestPollingStaysResponsiveAndLosesNoPoint) {
    const int seconds = qEnvironmentVariableIsSet("VEL_MON_STRESS_SECONDS")
                            ? qEnvironmentVariableIntValue("VEL_MON_STRESS_SECONDS")
                            : 10;
    host.interval = 3;
    // The test reads back every frame of the run.
    device.setRecordLimit(std::size_t(seconds) * 1000);
    log->findChild<QCheckBox*>("cbTextLog")->setChecked(true);
    window->resize(960, 503);
    window->show();
    window->findChild<QCheckBox*>("sCheckBox2")->click();

    std::size_t expectedPoints = 0;
    std::uint32_t lastLabel = 0;
    bool labelsInStep = true;
    QObject::connect(&window->poller(), &MonitoringPoller::decoded, [&] {
        if (window->poller().exchangeFailed() || window->poller().crcGood()) {
            ++expectedPoints;
            labelsInStep &= window->poller().decodeCount() > lastLabel;
            lastLabel = window->poller().decodeCount();
        }
    });

    // Another thread posts an event to the window every 20 ms; its delay is how long a user's
    // input would wait. Posting from this thread's own timer would hide a blocked thread.
    QObject receiver;
    double lastProbeCpuMs = 0, lastProbeWallMs = 0;
    std::vector<double> delaysMs, busyMs;  // filled on this thread only, by the probes
    std::atomic<bool> stop{false};
    std::atomic<int> probes{0};
    std::atomic<qint64> worstDelayMs{0};
    QElapsedTimer clock;
    clock.start();
    std::thread poster([&] {
        while (!stop) {
            const qint64 posted = clock.elapsed();
            QMetaObject::invokeMethod(
                &receiver,
                [&, posted] {
                    const qint64 delay = clock.elapsed() - posted;
                    if (delay > worstDelayMs) worstDelayMs = delay;
                    delaysMs.push_back(double(delay));
                    // CPU the thread spent since the previous probe: the window's own cost,
                    // apart from time the machine gave to other processes.
                    const double cpu = threadCpuMs();
                    const double wall = double(clock.nsecsElapsed()) / 1e6;
                    // The thread clock here sometimes runs ahead of the wall clock; no thread
                    // can be busy for longer than the time that passed.
                    if (lastProbeCpuMs > 0)
                        busyMs.push_back(std::min(cpu - lastProbeCpuMs, wall - lastProbeWallMs));
                    lastProbeCpuMs = cpu;
                    lastProbeWallMs = wall;
                    ++probes;
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    runEventLoop(seconds * 1000);
    stop = true;
    poster.join();
    QCoreApplication::processEvents();
    ASSERT_TRUE(window->close());
    QTest::qWait(50);

    // This VM alone stalls a busy loop for tens of milliseconds now and then, and its thread
    // clock counts some of that: single worst cases measure the machine, the 99th percentile
    // measures the window.
    auto percentile = [](std::vector<double> v, double p) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
    };
    const double delayP99 = percentile(delaysMs, 0.99);
    const double busyP99 = percentile(busyMs, 0.99);
    const double worstBusyMs = percentile(busyMs, 1.0);

    const ChartStore& store = window->chart().store();
    const std::int32_t polls = window->poller().pollCount();
    std::cout << "polls " << polls << ", decode ticks " << window->poller().decodeCount()
              << ", points " << store.size() << ", worst queued-event delay " << worstDelayMs.load()
              << " ms (99th percentile " << delayP99 << " ms) over " << probes.load()
              << " probes, most CPU between probes " << worstBusyMs << " ms (99th percentile "
              << busyP99 << " ms)\n";
    EXPECT_GT(polls, seconds * 100);
    EXPECT_EQ(store.size(), expectedPoints);
    EXPECT_GT(store.size(), std::size_t(seconds) * 50);
    EXPECT_TRUE(labelsInStep);
    for (std::size_t i = 1; i < store.size(); ++i) {
        ASSERT_LT(store.label(i - 1), store.label(i)) << i;
    }
    EXPECT_LE(delayP99, 50.0);
    EXPECT_LE(busyP99, 50.0);
    // Wall-clock delays also hold whatever else the machine runs.
    EXPECT_LE(worstDelayMs.load(), 250);
    EXPECT_GT(probes.load(), seconds * 25);
    EXPECT_EQ(log->lineCount(), qint64(window->poller().decodeCount()));
    const auto frames = device.received();
    {
        std::vector<double> gaps;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            gaps.push_back(frames[i].atMs() - frames[i - 1].atMs());
        }
        std::sort(gaps.begin(), gaps.end());
        if (!gaps.empty())
            std::cout << "gap p10 " << gaps[gaps.size() / 10] << " p50 " << gaps[gaps.size() / 2]
                      << " p90 " << gaps[gaps.size() * 9 / 10] << " max " << gaps.back() << "\n";
    }
    EXPECT_EQ(frames.size(), std::size_t(polls));
    EXPECT_TRUE(std::all_of(frames.begin(), frames.end(), [](const sim::ReceivedFrame& f) {
        return test::hexBytes(f.bytes) == "0B 03 01 00 00 00 A2 01 0D 0A";
    }));
}

// A recording against the device, read back: one row per status received, in order, each with
// the codes, the mode and the flags that status held; a stretch of failed exchanges is marked.
TEST_F(MonitoringE2eTest, CsvRecordingMatchesTheDecodedStatuses) {
    host.interval = 20;
    test::RecordingHistory history;
    host.historySink = &history;
    prompts.fileToSave = dir.filePath("run.csv");
    window->setLocale(QLocale(QLocale::Russian, QLocale::Russia));  // ';' between fields
    window->show();
    window->findChild<QPushButton*>("bCsv")->click();
    ASSERT_TRUE(window->recordingCsv());
    struct Seen {
        StatusRecord status;
        bool failed;
    };
    std::vector<Seen> seen;
    QObject::connect(&window->poller(), &MonitoringPoller::polled, [&] {
        if (window->recordingCsv()) seen.push_back({status, window->poller().exchangeFailed()});
    });
    runEventLoop(600);
    device.setFaults({*sim::parseFault("silent@status")});
    runEventLoop(2500);  // at least one read times out
    device.clearFaults();
    runEventLoop(600);
    window->findChild<QPushButton*>("bCsv")->click();
    ASSERT_TRUE(window->close());

    QFile file(dir.filePath("run.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList lines = QString::fromUtf8(file.readAll().mid(3)).split("\r\n");
    lines.removeLast();
    const QStringList header = lines.takeFirst().split(';');
    ASSERT_EQ(std::size_t(lines.size()), seen.size());
    ASSERT_GT(seen.size(), 20u);
    const int failedColumn = int(header.indexOf("Нет ответа"));
    const int modeColumn = int(header.indexOf("Режим"));
    ASSERT_GE(failedColumn, 0);
    ASSERT_GE(modeColumn, 0);
    const int flagsColumn = int(header.indexOf("Код ошибки")) + 1;
    ASSERT_GT(flagsColumn, 0);
    ASSERT_TRUE(header[flagsColumn].startsWith("Выходы: Выход 1"))
        << header[flagsColumn].toStdString();
    int failedRows = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(i);
        const QStringList row = lines[i].split(';');
        ASSERT_EQ(row.size(), header.size());
        for (int s = 0; s < 4; ++s) {
            const qsizetype column = header.indexOf(QString("АЦП %1").arg(s + 1));
            ASSERT_GE(column, 0);
            EXPECT_EQ(row[column].toStdString(),
                      std::to_string(seen[std::size_t(i)].status.adcCode(s)));
        }
        EXPECT_EQ(row[modeColumn].toStdString(),
                  std::to_string(seen[std::size_t(i)].status.mode() + 1));
        EXPECT_EQ(row[failedColumn].toStdString(), seen[std::size_t(i)].failed ? "1" : "0");
        // The forty flags follow the error code: outputs, inputs, sounds, errors, state.
        const int lists[] = {6, 5, 7, 8, 4};
        for (int j = 0; j < 5; ++j) {
            const std::uint8_t bits =
                seen[std::size_t(i)].status.bytes[std::size_t(statusByteOfList(lists[j]))];
            for (int bit = 0; bit < 8; ++bit) {
                EXPECT_EQ(row[flagsColumn + 8 * j + bit].toStdString(),
                          std::to_string((bits >> bit) & 1))
                    << lists[j] << " " << bit;
            }
        }
        failedRows += seen[std::size_t(i)].failed ? 1 : 0;
        if (i > 0) {
            EXPECT_GE(row[0].toStdString(), lines[i - 1].split(';')[0].toStdString());
        }
    }
    EXPECT_GE(failedRows, 1);

    // The recording's summary goes to the device history when it stops.
    ASSERT_EQ(history.events.size(), 1u);
    const HistoryEvent& session = history.events[0];
    EXPECT_EQ(session.kind, "monitoring");
    EXPECT_EQ(session.details["csv"].toString(), dir.filePath("run.csv"));
    EXPECT_EQ(session.details["exchanges"].toInt(), int(seen.size()));
    EXPECT_EQ(session.details["faults"].toInt(), failedRows);
    EXPECT_GT(session.details["durationS"].toDouble(), 3.0);
}

// Every status the device answers is a row, whatever the display skips: at 300 ms the window
// shows about every second status, at 3 ms it keeps up with the link. VEL_MON_STRESS_SECONDS
// lengthens the fast run (60 for the full check).
TEST_F(MonitoringE2eTest, CsvKeepsARowForEveryPollAnswered) {
    const int stress = qEnvironmentVariableIntValue("VEL_MON_STRESS_SECONDS");
    struct Case {
        int intervalMs;
        int runMs;
    };
    const Case cases[] = {{300, 3000}, {3, stress > 0 ? stress * 1000 : 2000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intervalMs);
        host.interval = c.intervalMs;
        device.setRecordLimit(std::size_t(c.runMs) * 2);
        const QString path = dir.filePath(QStringLiteral("every-%1.csv").arg(c.intervalMs));
        prompts.fileToSave = path;
        window->show();
        runEventLoop(100);
        std::int64_t polls = 0, answered = 0;
        const std::uint32_t decodesBefore = window->poller().decodeCount();
        const auto connection = QObject::connect(&window->poller(), &MonitoringPoller::polled, [&] {
            if (!window->recordingCsv()) return;
            ++polls;
            answered += window->poller().exchangeFailed() ? 0 : 1;
        });
        const std::size_t framesBefore = device.received().size();
        window->findChild<QPushButton*>("bCsv")->click();
        ASSERT_TRUE(window->recordingCsv());
        runEventLoop(c.runMs);
        const QString strip = window->findChild<QLabel*>("lRecording")->text();
        window->findChild<QPushButton*>("bCsv")->click();
        const std::size_t framesDuring = device.received().size() - framesBefore;
        const std::uint32_t decodes = window->poller().decodeCount() - decodesBefore;
        QObject::disconnect(connection);
        ASSERT_TRUE(window->close());

        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const qsizetype rows = file.readAll().count("\r\n") - 1;
        std::cout << c.intervalMs << " ms: rows " << rows << ", polls answered " << answered
                  << ", status requests received " << framesDuring << ", decode ticks " << decodes
                  << "\n";
        EXPECT_EQ(rows, polls);
        EXPECT_EQ(answered, polls) << "the simulator answers every poll";
        // A request sent just before the click is answered inside the recording.
        EXPECT_LE(std::abs(std::int64_t(framesDuring) - rows), 1);
        EXPECT_GE(rows, c.runMs / (c.intervalMs + 60)) << "the recording kept up with the link";
        if (c.intervalMs == 300) {
            EXPECT_GT(rows, qsizetype(decodes) + 2) << "rows do not wait for the display";
        }
        EXPECT_TRUE(strip.startsWith(
            QStringLiteral("Запись CSV: every-%1.csv — строк: ").arg(c.intervalMs)))
            << strip.toStdString();
    }
}

}  // namespace
}  // namespace vel::monitoring
