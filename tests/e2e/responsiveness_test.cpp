// The window never waits on the device: under every fault of the simulated device, in every
// window that talks to it, the event loop keeps turning. A probe timer measures the longest time
// between two of its turns while the window does its device work.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "config/parameter_editor_window.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "sim/simulated_device.h"
#include "tests/e2e/demo_app.h"
#include "tests/e2e/top_level.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_try.h"

#ifndef VEL_GAP_LIMIT_MS
#define VEL_GAP_LIMIT_MS 50
#endif

namespace vel::shell {
namespace {

using test::topLevel;

// The longest time the event loop went without turning while the probe ran. Time the thread
// spent ready but waiting for a processor (another program had both cores) is not the window's
// doing and is taken out, as the kernel counts it (/proc/thread-self/schedstat); where the kernel
// does not count it, the plain gap is used.
class GapProbe {
  public:
    GapProbe() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { turn(); });
        m_schedstat = ::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
    }
    ~GapProbe() {
        if (m_schedstat >= 0) ::close(m_schedstat);
    }
    void start() {
        m_clock.start();
        m_last = 0;
        m_lastQueuedNs = queuedNs();
        m_longest = m_longestRaw = 0;
        m_timer.start();
    }
    qint64 elapsed() const { return m_clock.elapsed(); }
    qint64 stop() {
        m_timer.stop();
        turn();
        return m_longest;
    }
    qint64 longestRaw() const { return m_longestRaw; }

  private:
    // Nanoseconds this thread has waited on a run queue so far.
    qint64 queuedNs() const {
        if (m_schedstat < 0) return 0;
        char text[128] = {};
        const ssize_t n = ::pread(m_schedstat, text, sizeof text - 1, 0);
        if (n <= 0) return 0;
        long long running = 0, queued = 0;
        return std::sscanf(text, "%lld %lld", &running, &queued) == 2 ? queued : 0;
    }
    void turn() {
        const qint64 now = m_clock.elapsed();
        const qint64 queued = queuedNs();
        const qint64 raw = now - m_last;
        m_longestRaw = std::max(m_longestRaw, raw);
        m_longest = std::max(m_longest, raw - (queued - m_lastQueuedNs) / 1000000);
        m_last = now;
        m_lastQueuedNs = queued;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    int m_schedstat = -1;
    qint64 m_last = 0, m_lastQueuedNs = 0, m_longest = 0, m_longestRaw = 0;
};

enum class Window { Monitoring, Board, EditorLoad, EditorWrite, Normalization };

struct GapCase {
    Window window;
    const char* fault;
};

const char* windowName(Window w) {
    switch (w) {
        case Window::Monitoring:
            return "monitoring";
        case Window::Board:
            return "board";
        case Window::EditorLoad:
            return "editor_load";
        case Window::EditorWrite:
            return "editor_write";
        case Window::Normalization:
            return "normalization";
    }
    return "?";
}

void PrintTo(const GapCase& c, std::ostream* os) {
    *os << windowName(c.window) << " " << c.fault;
}

class EventLoopGaps : public ::testing::TestWithParam<GapCase>,
                      public test::DemoAppWithoutReconnect {
  protected:
    // Long enough for a read's whole bound (2 s) and the next period of every window.
    static constexpr qint64 kWatchMs = 3000;

    void SetUp() override {
        start();
        button("sBitBtn10")->click();
        VEL_TRY_COMPARE(button("sBitBtn10")->text(), QString("Отключиться"), 5000);
    }
    void strike(const char* fault) { app->demoDevice()->setFaults({*sim::parseFault(fault)}); }
};

TEST_P(EventLoopGaps, TheEventLoopKeepsTurningWhileTheDeviceMisbehaves) {
    const GapCase& c = GetParam();
    GapProbe probe;
    switch (c.window) {
        case Window::Monitoring:
        case Window::Board: {
            button(c.window == Window::Monitoring ? "sBitBtn12" : "sBitBtn5")->click();
            QWidget* w = topLevel(c.window == Window::Monitoring ? "TForm9" : "TfTablo");
            ASSERT_TRUE(w && w->isVisible());
            QTest::qWait(300);  // polling at its own pace
            strike(c.fault);
            probe.start();
            break;
        }
        case Window::EditorLoad:
        case Window::EditorWrite: {
            // Opened once without a fault, so building the window is not what is measured.
            button("sBitBtn13")->click();
            auto* editor = static_cast<config::ParameterEditorWindow*>(topLevel("TForm10"));
            ASSERT_TRUE(editor && editor->isVisible());
            strike(c.fault);
            if (c.window == Window::EditorWrite) {
                probe.start();
                editor->writeToDevice();
            } else {
                editor->close();
                QTest::qWait(50);
                probe.start();
                button("sBitBtn13")->click();  // loads from the device again
            }
            break;
        }
        case Window::Normalization: {
            button("sBitBtn3")->click();  // the entry waits 2 s on the device
            QWidget* w = topLevel("TFormNormir");
            ASSERT_TRUE(w && w->isVisible());
            QTest::qWait(1200);  // at least one tick
            strike(c.fault);
            probe.start();
            break;
        }
    }
    // An event loop of its own: QTest::qWait sleeps 10 ms between its turns, which the probe
    // would count as the window's.
    if (const qint64 left = kWatchMs - probe.elapsed(); left > 0) {
        QEventLoop loop;
        QTimer::singleShot(static_cast<int>(left), &loop, &QEventLoop::quit);
        loop.exec();
    }
    const qint64 longest = probe.stop();
    std::printf(
        "longest event-loop gap, %s under %s: %lld ms (%lld ms with waits for a processor)\n",
        windowName(c.window), c.fault, static_cast<long long>(longest),
        static_cast<long long>(probe.longestRaw()));
    EXPECT_LE(longest, VEL_GAP_LIMIT_MS);
}

std::vector<GapCase> everyWindowUnderEveryFault() {
    std::vector<GapCase> cases;
    for (Window w : {Window::Monitoring, Window::Board, Window::EditorLoad, Window::EditorWrite,
                     Window::Normalization}) {
        for (const char* fault : {"silent", "delay=1100", "badcrc", "short=4", "drip=200",
                                  "trailing=5", "close-after=0", "reset"}) {
            cases.push_back({w, fault});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryWindowEveryFault, EventLoopGaps,
                         ::testing::ValuesIn(everyWindowUnderEveryFault()),
                         [](const ::testing::TestParamInfo<GapCase>& param) {
                             std::string name = std::string(windowName(param.param.window)) + "_" +
                                                param.param.fault;
                             for (char& ch : name) {
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace vel::shell
