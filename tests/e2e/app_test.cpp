// The whole tool as a technician drives it, against its built-in simulated device.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <optional>

#include "config/parameter_editor_window.h"
#include "link/link_state.h"
#include "link/reconnector.h"
#include "monitoring/event_log_panel.h"
#include "monitoring/monitoring_chart.h"
#include "monitoring/monitoring_window.h"
#include "normalization/service_mode.h"
#include "shell/application.h"
#include "shell/main_window.h"
#include "sim/simulated_device.h"
#include "tests/e2e/top_level.h"
#include "tests/support/fakes.h"
#include "tests/support/qt_try.h"

namespace vel::shell {
namespace {

using test::topLevel;

struct AppTest : ::testing::Test {
    QTemporaryDir dir;
    test::FakePrompts prompts;
    std::unique_ptr<Application> app;

    void SetUp() override {
        app = std::make_unique<Application>(
            StartOptions{true, dir.filePath("vel-service"), &prompts});
    }
    MainWindow& main() { return app->mainWindow(); }
    QPushButton* button(const char* name) { return main().findChild<QPushButton*>(name); }
    void connect() {
        button("sBitBtn10")->click();
        VEL_TRY_VERIFY(button("sBitBtn10")->text() != "Отмена", 12000);
        ASSERT_EQ(button("sBitBtn10")->text(), "Отключиться");
    }
};

// Start-up builds the main window only; every other window is made, once, when first opened,
// and is a window-modal child of the main window from then on.
TEST_F(AppTest, OnlyTheMainWindowIsMadeAtStartAndEachOtherWhenFirstOpened) {
    ASSERT_NE(topLevel("TForm1"), nullptr);
    EXPECT_TRUE(topLevel("TForm1")->isVisible());
    for (const char* name : {"TFormNormir", "TForm9", "TForm10", "TForm11", "TfTablo"})
        EXPECT_EQ(topLevel(name), nullptr) << name << " made before it was opened";
    EXPECT_NE(app->demoPort(), 0);

    // Connecting and disconnecting opens nothing, so it makes nothing.
    connect();
    button("sBitBtn10")->click();
    ASSERT_EQ(button("sBitBtn10")->text(), "Подключиться к ВЕЛ");
    for (const char* name : {"TFormNormir", "TForm9", "TForm10", "TForm11", "TfTablo"})
        EXPECT_EQ(topLevel(name), nullptr) << name;
    connect();

    struct Case {
        const char* button;
        const char* window;
    };
    for (const Case& c :
         {Case{"sBitBtn12", "TForm9"}, Case{"sBitBtn5", "TfTablo"}, Case{"sBitBtn13", "TForm10"}}) {
        SCOPED_TRACE(c.window);
        button(c.button)->click();
        QWidget* w = topLevel(c.window);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->parentWidget(), &main());
        EXPECT_EQ(w->windowModality(), Qt::WindowModal);
        w->close();
        ASSERT_FALSE(w->isVisible());
        // Opened again: the same window, not a second one.
        button(c.button)->click();
        EXPECT_EQ(topLevel(c.window), w);
        EXPECT_TRUE(w->isVisible());
        w->close();
        int count = 0;
        for (QWidget* other : QApplication::allWidgets())
            count += other->isWindow() && other->objectName() == QLatin1String(c.window);
        EXPECT_EQ(count, 1);
    }
    // The text log comes with the monitoring window, a window of its own and hidden.
    QWidget* log = topLevel("TForm11");
    ASSERT_NE(log, nullptr);
    EXPECT_FALSE(log->isVisible());
    EXPECT_EQ(log->windowModality(), Qt::NonModal);
    EXPECT_EQ(topLevel("TFormNormir"), nullptr);
    EXPECT_TRUE(prompts.informations.isEmpty()) << prompts.informations.join(" | ").toStdString();
}

// "Открыть запись…" without a device reaches the monitoring window, made for it as the main
// window's modal child; a file that cannot be read is said so and shows nothing.
TEST_F(AppTest, ARecordingOpensInAMonitoringWindowMadeForIt) {
    ASSERT_EQ(topLevel("TForm9"), nullptr);
    prompts.fileToOpen = dir.filePath("none.csv");
    main().findChild<QToolButton*>("bOpenRecording")->click();
    QWidget* monitoring = topLevel("TForm9");
    ASSERT_NE(monitoring, nullptr);
    EXPECT_EQ(monitoring->parentWidget(), &main());
    EXPECT_EQ(monitoring->windowModality(), Qt::WindowModal);
    ASSERT_EQ(prompts.filters.size(), 1);
    EXPECT_TRUE(prompts.filters[0].contains("*.csv"));
    EXPECT_FALSE(monitoring->isVisible());
    EXPECT_EQ(prompts.errors.size(), 1);
}

TEST_F(AppTest, MonitorThenDisconnectClosesTheMonitoringWindow) {
    connect();
    button("sBitBtn12")->click();
    QWidget* monitoring = topLevel("TForm9");
    ASSERT_TRUE(monitoring->isVisible());
    EXPECT_EQ(monitoring->windowModality(), Qt::WindowModal);
    QTest::qWait(800);
    EXPECT_EQ(monitoring->windowTitle(), "Прямая связь");
    button("sBitBtn10")->click();  // the disconnect closes it
    EXPECT_FALSE(monitoring->isVisible());
    EXPECT_EQ(button("sBitBtn10")->text(), "Подключиться к ВЕЛ");
    EXPECT_EQ(main().outerHeight(), 67);
}

TEST_F(AppTest, EditorLoadsFromTheDevice) {
    connect();
    button("sBitBtn13")->click();
    QWidget* editor = topLevel("TForm10");
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), "Изменение параметров");
    EXPECT_EQ(editor->findChild<QLineEdit*>("eRegNum")->text(), "70815");
    editor->close();
    EXPECT_TRUE(main().isConnected());
}

TEST_F(AppTest, NormalizationEntersPollsAndItsCloseLocksAndDisconnects) {
    connect();
    button("sBitBtn3")->click();  // the entry waits 2 s on the device
    QWidget* normir = topLevel("TFormNormir");
    ASSERT_TRUE(normir->isVisible());
    QTest::qWait(1500);
    EXPECT_FALSE(normir->findChild<QLineEdit*>("eNominal")->text().isEmpty());
    EXPECT_TRUE(normir->findChild<QLabel*>("Label1")->text().startsWith("1  Д1:"));
    normir->close();
    EXPECT_FALSE(main().isConnected());
    EXPECT_FALSE(main().findChild<QFrame*>("sPanel2")->isEnabled());
    EXPECT_TRUE(main().findChild<QTimer*>("Timer1")->isActive());
    EXPECT_TRUE(prompts.informations.isEmpty()) << prompts.informations.join(" | ").toStdString();
}

TEST_F(AppTest, BoardShowsTheIndicatorAndItsCloseIsFollowedUp) {
    connect();
    button("sBitBtn5")->click();
    QWidget* board = topLevel("TfTablo");
    ASSERT_TRUE(board->isVisible());
    QTest::qWait(700);
    EXPECT_FALSE(board->findChild<QLabel*>("FirstInd")->text().isEmpty());
    board->close();
    EXPECT_FALSE(board->isVisible());
    EXPECT_TRUE(main().isConnected());
}

// The device stopped and started again on its port while the monitoring window polls: the same
// window goes on, its chart cut at the break and the events saying so.
TEST_F(AppTest, TheMonitoringWindowResumesWhenTheDeviceComesBackOnItsPort) {
    connect();
    button("sBitBtn12")->click();
    auto* monitoring = static_cast<monitoring::MonitoringWindow*>(topLevel("TForm9"));
    ASSERT_TRUE(monitoring->isVisible());
    monitoring->findChild<QCheckBox*>("sCheckBox2")->click();  // the chart on
    VEL_TRY_VERIFY(monitoring->chart().store().size() >= 3, 5000);
    sim::SimulatedDevice& device = *app->demoDevice();
    const quint16 port = device.port();
    device.stop();
    VEL_TRY_VERIFY(main().reconnector().running(), 5000);
    const std::size_t before = monitoring->chart().store().size();
    QTest::qWait(1500);
    device.start(port);
    VEL_TRY_VERIFY(monitoring->chart().store().size() >= before + 3, 8000);
    EXPECT_TRUE(monitoring->isVisible());
    EXPECT_EQ(button("sBitBtn10")->text(), "Отключиться");
    const auto breaks = monitoring->chart().store().breaksIn(0, monitoring->chart().store().size());
    ASSERT_EQ(breaks.size(), 1u);
    EXPECT_GE(breaks[0], before - 1);  // a failed poll may have come between
    const QStringList events = monitoring->events().entries();
    EXPECT_TRUE(events.filter("Связь потеряна").size() == 1) << events.join(" | ").toStdString();
    EXPECT_TRUE(events.filter("Связь восстановлена").size() == 1)
        << events.join(" | ").toStdString();
    EXPECT_TRUE(prompts.errors.isEmpty() && prompts.informations.isEmpty());
    monitoring->close();
}

// A reset while the board shows the load: "НЕТ СВЯЗИ", then the value again once the device
// answers on a new connection, without the board being opened again.
TEST_F(AppTest, TheBoardShowsTheLoadAgainAfterAReset) {
    connect();
    button("sBitBtn5")->click();
    QWidget* board = topLevel("TfTablo");
    ASSERT_TRUE(board->isVisible());
    auto* first = board->findChild<QLabel*>("FirstInd");
    // A number in either decimal mark, as the system's locale writes it.
    const auto showsLoad = [first] {
        return first->text().contains(QLatin1Char(',')) || first->text().contains(QLatin1Char('.'));
    };
    VEL_TRY_VERIFY(showsLoad(), 3000);
    sim::SimulatedDevice& device = *app->demoDevice();
    device.setFaults({*sim::parseFault("reset")});
    VEL_TRY_COMPARE(first->text(), QString("НЕТ СВЯЗИ"), 3000);
    VEL_TRY_VERIFY(main().reconnector().running(), 3000);
    device.clearFaults();
    VEL_TRY_VERIFY(showsLoad(), 6000);
    EXPECT_FALSE(main().reconnector().running());
    EXPECT_EQ(device.connectionCount(), 2);
    board->close();
    EXPECT_TRUE(main().isConnected());
}

// A normalization cut off by a reset is not resumed: its window closes, the session ends, and
// the device, left in service mode, is told to leave it as soon as the tool connects again.
TEST_F(AppTest, ANormalizationCutOffLeavesServiceModeAtTheNextConnect) {
    connect();
    button("sBitBtn3")->click();  // the entry waits 2 s on the device
    QWidget* normir = topLevel("TFormNormir");
    ASSERT_TRUE(normir->isVisible());
    sim::SimulatedDevice& device = *app->demoDevice();
    const auto inServiceMode = [&device] {
        return device.withModel([](sim::DeviceModel& m) { return m.serviceMode; });
    };
    ASSERT_TRUE(inServiceMode());
    device.setFaults({*sim::parseFault("reset")});
    VEL_TRY_VERIFY(prompts.informations.contains(normalization::ServiceModeExchange::kLinkLost),
                   3000);
    device.clearFaults();
    QTest::qWait(1500);
    EXPECT_FALSE(main().reconnector().running()) << "a normalization resumed by itself";
    EXPECT_TRUE(normir->isVisible()) << "the decision is the technician's";
    normir->close();
    VEL_TRY_COMPARE(button("sBitBtn10")->text(), QString("Подключиться к ВЕЛ"), 5000);
    EXPECT_TRUE(inServiceMode()) << "the device had no chance to be told";
    // The button panel is locked for a while after the normalization window closes.
    VEL_TRY_VERIFY(main().findChild<QFrame*>("sPanel2")->isEnabled(), 12000);
    connect();
    VEL_TRY_VERIFY(!inServiceMode(), 3000);
}

// The window stays live while a slow device answers the serial read that follows a connect; a
// device window asked for meanwhile is not opened in the middle of that read.
TEST_F(AppTest, NoWindowTakesTheLinkDuringTheSerialReadAfterAConnect) {
    app->demoDevice()->setFaults({*sim::parseFault("delay=600@read")});
    bool clickedDuringRead = false;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (clickedDuringRead || button("sBitBtn10")->text() != "Отключиться") return;
        clickedDuringRead = true;
        button("sBitBtn13")->click();
    });
    probe.start(20);
    button("sBitBtn10")->click();
    VEL_TRY_VERIFY(clickedDuringRead, 5000);
    QTest::qWait(800);  // the read's end
    probe.stop();
    QWidget* editor = topLevel("TForm10");
    EXPECT_TRUE(editor == nullptr || !editor->isVisible()) << "opened under the serial read";
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join(" | ").toStdString();
    app->demoDevice()->clearFaults();
    button("sBitBtn13")->click();
    editor = topLevel("TForm10");
    ASSERT_TRUE(editor && editor->isVisible());
    EXPECT_EQ(editor->findChild<QLineEdit*>("eRegNum")->text(), "70815");
}

// The editor stays live while a slow device answers its load, and takes no write meanwhile: the
// write button is greyed, and a write asked for anyway asks and sends nothing.
TEST_F(AppTest, TheEditorTakesNoWriteWhileItsLoadWaitsOnTheDevice) {
    connect();
    button("sBitBtn13")->click();  // a first load, so the editor has a complete record
    auto* editor = static_cast<config::ParameterEditorWindow*>(topLevel("TForm10"));
    ASSERT_TRUE(editor && editor->isVisible());
    editor->close();
    app->demoDevice()->setFaults({*sim::parseFault("delay=300@read")});
    const int requests = static_cast<int>(app->demoDevice()->received().size());
    std::optional<bool> writableDuringLoad;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        if (writableDuringLoad || !editor->isVisible()) return;
        writableDuringLoad = editor->findChild<QPushButton*>("sBitBtn3")->isEnabled();
        editor->writeToDevice();
    });
    probe.start(20);
    button("sBitBtn13")->click();  // returns when the load has ended
    probe.stop();
    ASSERT_TRUE(writableDuringLoad.has_value()) << "the window never turned during the load";
    EXPECT_FALSE(*writableDuringLoad);
    EXPECT_TRUE(prompts.questions.isEmpty()) << prompts.questions.join(" | ").toStdString();
    EXPECT_TRUE(prompts.errors.isEmpty()) << prompts.errors.join(" | ").toStdString();
    EXPECT_EQ(static_cast<int>(app->demoDevice()->received().size()), requests + 3)
        << "only the load's three block reads";
    EXPECT_TRUE(editor->findChild<QPushButton*>("sBitBtn3")->isEnabled());
    EXPECT_EQ(editor->findChild<QLineEdit*>("eRegNum")->text(), "70815");
}

// A write cut by a reset stops and says what was written; it never goes on by itself, and the
// loss ends the session once the editor has closed.
TEST_F(AppTest, AWriteInterruptedByAResetIsReportedAndNotResumed) {
    connect();
    button("sBitBtn13")->click();
    auto* editor = static_cast<config::ParameterEditorWindow*>(topLevel("TForm10"));
    ASSERT_TRUE(editor->isVisible());
    sim::SimulatedDevice& device = *app->demoDevice();
    // The serial read after the connect and the editor's three reads come first: the passport
    // is written, the settings' request is met by a reset.
    device.setFaults({*sim::parseFault("reset=5")});
    const int connections = device.connectionCount();
    editor->writeToDevice();
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains("связь потеряна")) << prompts.errors[0].toStdString();
    EXPECT_TRUE(prompts.errors[0].contains("Записаны: Паспорт."))
        << prompts.errors[0].toStdString();
    device.clearFaults();
    QTest::qWait(2500);
    EXPECT_FALSE(main().reconnector().running());
    EXPECT_EQ(device.connectionCount(), connections) << "dialled again under the editor";
    EXPECT_TRUE(editor->isVisible());
    editor->close();
    VEL_TRY_COMPARE(button("sBitBtn10")->text(), QString("Подключиться к ВЕЛ"), 5000);
    ASSERT_FALSE(prompts.informations.isEmpty());
    EXPECT_TRUE(prompts.informations.last().startsWith("Связь с ВЕЛ потеряна"));
}

}  // namespace
}  // namespace vel::shell
