// The editor window over real loopback TCP against the simulated device.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include "config/editor_texts.h"
#include "config/parameter_editor_window.h"
#include "link/crc8.h"
#include "link/exchanges.h"
#include "link/tcp_transport.h"
#include "sim/simulated_device.h"
#include "tests/support/fakes.h"

namespace vel::config {
namespace {

using vel::test::hexBytes;

constexpr char kReadPassport[] = "0B 01 04 00 00 80 01 EF 0D 0A";
constexpr char kReadSettings[] = "0B 01 02 00 00 20 00 A9 0D 0A";
constexpr char kReadCalibration[] = "0B 01 01 00 00 30 00 83 0D 0A";

struct EditorSimTest : ::testing::Test {
    sim::SimulatedDevice device;
    link::TcpTransport tcp;
    link::ResponsivePause pause;
    link::Exchanges exchanges{tcp, pause};
    vel::test::FakeHost host;
    vel::test::FakePrompts prompts;
    ConfigRecord record;
    std::unique_ptr<ParameterEditorWindow> window;

    void SetUp() override {
        tcp.connectTo("127.0.0.1", device.start());
        host.confirm = false;
        window = std::make_unique<ParameterEditorWindow>(host, exchanges, record, prompts);
    }

    void fault(const char* mode) { device.setFaults({*sim::parseFault(mode)}); }
    QLineEdit* edit(const char* name) { return window->findChild<QLineEdit*>(name); }
    QSpinBox* spin(const char* name) { return window->findChild<QSpinBox*>(name); }
    void clickWrite() {
        QTest::mouseClick(window->findChild<QPushButton*>("sBitBtn3"), Qt::LeftButton);
    }
    std::vector<std::string> receivedHex() const {
        std::vector<std::string> out;
        for (const auto& f : device.received()) out.push_back(hexBytes(f.bytes));
        return out;
    }
    // Opens the editor on a healthy device and forgets the reads.
    void openAndForget() {
        window->show();
        ASSERT_EQ(window->windowTitle(), QString(text::kCaptionLoaded));
        device.clearReceived();
    }
};

TEST_F(EditorSimTest, OpeningReadsTheThreeBlocksInTurnAndShowsThem) {
    // A slow passport reply: the next request must wait for it.
    fault("delay=200@block4");
    window->show();
    EXPECT_EQ(window->windowTitle(), "Изменение параметров");
    const auto frames = device.received();
    EXPECT_EQ(receivedHex(),
              (std::vector<std::string>{kReadPassport, kReadSettings, kReadCalibration}));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_GE(frames[1].atMs() - frames[0].atMs(), 199.0);
    EXPECT_EQ(edit("eRegNum")->text(), "70815");
    EXPECT_EQ(edit("eMarka")->text(), "КС-45717");
    EXPECT_EQ(edit("eRegSetup")->text(), "01.01.2022");
    EXPECT_EQ(edit("EVersion")->text(), "1.2 (0005)");
    auto* list = window->findChild<QTreeWidget*>("lvCalibr");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(2), "8000");
    EXPECT_EQ(list->topLevelItem(0)->text(3), "20000");
    EXPECT_EQ(list->topLevelItem(0)->text(4), "12000");
}

TEST_F(EditorSimTest, WrongSettingsCrcShowsBothValuesAndFillsOnlyThePassport) {
    const auto settings = device.withModel([](sim::DeviceModel& m) {
        (*m.block(2))[5] = 77;
        return *m.block(2);
    });
    fault("badcrc@block2");
    window->show();
    const std::uint8_t computed = link::crc8(settings);
    const std::uint8_t received = computed ^ 0x5A;  // how the simulator spoils it
    EXPECT_EQ(window->windowTitle(), QString("Ошибка прямой связи! Перезапустите прибор!   %1 и %2")
                                         .arg(QString::fromStdString(link::hex2(computed)),
                                              QString::fromStdString(link::hex2(received))));
    EXPECT_EQ(receivedHex(), (std::vector<std::string>{kReadPassport, kReadSettings}));
    EXPECT_EQ(edit("eRegNum")->text(), "70815");
    EXPECT_EQ(spin("Stop")->value(), 110);  // design value: the settings were not shown
    EXPECT_EQ(record.settings[5], 77);      // but the bytes that arrived are kept
}

TEST_F(EditorSimTest, SilentDeviceGivesTheLinkCaptionAfterAboutOneSecond) {
    fault("silent");
    QElapsedTimer clock;
    clock.start();
    window->show();
    const qint64 ms = clock.elapsed();
    EXPECT_GE(ms, 990);
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(window->windowTitle(),
              "Ошибка прямой связи! Конфигурация не загружена! Перезапустите прибор ЗАР!");
    EXPECT_EQ(prompts.beeps, 1);
    EXPECT_EQ(edit("eRegNum")->text(), "");
    EXPECT_EQ(receivedHex(), std::vector<std::string>{kReadPassport});
}

TEST_F(EditorSimTest, WriteSendsThreeBlocksWithTheirPauses) {
    openAndForget();
    spin("Stop")->setValue(105);
    clickWrite();
    const auto frames = device.received();
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(hexBytes(frames[0].bytes), "0B 02 04 00 00 81 01 E2 0D 0A");
    EXPECT_EQ(hexBytes(frames[2].bytes), "0B 02 02 00 00 21 00 A4 0D 0A");
    EXPECT_EQ(hexBytes(frames[4].bytes), "0B 02 01 00 00 31 00 8E 0D 0A");
    const std::size_t dataSizes[] = {387, 35, 51};
    for (int i = 0; i < 3; ++i) {
        const auto& data = frames[2 * i + 1];
        EXPECT_TRUE(data.isData);
        EXPECT_EQ(std::size_t(data.bytes.size()), dataSizes[i]);
    }
    // Minimum gap before each frame after the first: the pauses the device needs.
    const double minGap[] = {0, 50, 50 + 2, 50, 50, 50};
    // The device stamps a frame when its thread gets to it; on a loaded machine that can lag a
    // few milliseconds behind the arrival, shortening the gap that follows.
    constexpr double kEarly = 6.0;
    constexpr double kLate = 150.0;  // a busy shared machine
    for (std::size_t i = 1; i < frames.size(); ++i) {
        const double gap = frames[i].atMs() - frames[i - 1].atMs();
        EXPECT_GE(gap, minGap[i] - kEarly) << "frame " << i;
        EXPECT_LT(gap, minGap[i] + kLate) << "frame " << i;
    }
    const auto stored = device.withModel([](sim::DeviceModel& m) {
        return std::array{*m.block(4), *m.block(2), *m.block(1)};
    });
    EXPECT_TRUE(std::equal(stored[0].begin(), stored[0].end(), record.passport.begin()));
    EXPECT_TRUE(std::equal(stored[1].begin(), stored[1].end(), record.settings.begin()));
    EXPECT_TRUE(std::equal(stored[2].begin(), stored[2].end(), record.calibration.begin()));
    EXPECT_EQ(stored[1][5], 105);
}

TEST_F(EditorSimTest, WriteThatIsDeclinedOrLacksACraneYearSendsNothing) {
    openAndForget();
    host.confirm = true;
    prompts.answerYes = false;
    clickWrite();
    EXPECT_EQ(prompts.questions.size(), 1);
    EXPECT_TRUE(device.received().empty());

    host.confirm = false;
    edit("eYear")->clear();
    clickWrite();
    EXPECT_TRUE(device.received().empty());
    EXPECT_TRUE(prompts.errors.isEmpty());
}

TEST_F(EditorSimTest, UnacknowledgedPassportEndsTheWrite) {
    openAndForget();
    fault("silent@write");
    QElapsedTimer clock;
    clock.start();
    clickWrite();
    EXPECT_GE(clock.elapsed(), 990);
    EXPECT_EQ(device.received().size(), 2u);  // the passport request and its data frame
    EXPECT_EQ(window->windowTitle(), QString(text::kCaptionLoaded));
}

}  // namespace
}  // namespace vel::config
