#include "config/device_transfer.h"

#include <gtest/gtest.h>

#include <deque>

#include "config/editor_texts.h"
#include "link/crc8.h"
#include "tests/support/fakes.h"

namespace vel::config {
namespace {

using test::EventLog;
using test::FakePause;
using test::FakeTransport;
using Events = std::vector<std::string>;

constexpr char kReadPassport[] = "write 0B 01 04 00 00 80 01 EF 0D 0A";
constexpr char kReadSettings[] = "write 0B 01 02 00 00 20 00 A9 0D 0A";
constexpr char kReadCalibration[] = "write 0B 01 01 00 00 30 00 83 0D 0A";

struct DeviceTransferTest : ::testing::Test {
    EventLog log;
    FakeTransport transport{&log};
    FakePause pause{&log};
    link::Exchanges exchanges{transport, pause};
    ConfigRecord record;
    std::vector<Block> shown;

    LoadOutcome load() {
        return loadFromDevice(exchanges, record, [this](Block b) { shown.push_back(b); });
    }

    // Each reply is queued only when a request arrives, so a request sent early would fail.
    std::deque<link::Bytes> replies;

    template <std::size_t N>
    void reply(const std::array<std::uint8_t, N>& block, std::optional<std::uint8_t> crc = {}) {
        link::Bytes bytes(block.begin(), block.end());
        bytes.push_back(crc.value_or(link::crc8(block)));
        bytes.insert(bytes.end(), {0x0D, 0x0A});
        replies.push_back(std::move(bytes));
    }

    void SetUp() override {
        transport.onWrite = [this](FakeTransport& t, std::span<const std::uint8_t>) {
            if (replies.empty()) return;
            t.push(replies.front());
            replies.pop_front();
        };
    }
};

TEST_F(DeviceTransferTest, LoadReadsPassportSettingsCalibrationEachAfterTheLastReply) {
    std::array<std::uint8_t, 384> passport{};
    passport[0] = 'V';
    std::array<std::uint8_t, 32> settings{};
    settings[4] = 90;
    std::array<std::uint8_t, 48> calibration{};
    calibration[0] = 0x10;
    reply(passport);
    reply(settings);
    reply(calibration);
    record.passport.fill(0xEE);
    const LoadOutcome outcome = load();
    EXPECT_EQ(outcome.caption, "Изменение параметров");
    EXPECT_FALSE(outcome.beep);
    EXPECT_EQ(shown, (std::vector<Block>{Block::Passport, Block::Settings, Block::Calibration}));
    EXPECT_EQ(record.passport, passport);
    EXPECT_EQ(record.settings, settings);
    EXPECT_EQ(record.calibration, calibration);
    EXPECT_EQ(log.events,
              (Events{kReadPassport, "read 384", "read 1", "discard", kReadSettings, "read 32",
                      "read 1", "discard", kReadCalibration, "read 48", "read 1", "discard"}));
}

TEST_F(DeviceTransferTest, CrcMismatchShowsBothValuesAndStopsTheLoad) {
    // A settings block whose CRC-8 is 0x0A, received with 0x3F.
    std::array<std::uint8_t, 32> settings{};
    for (int b = 0; b < 256 && link::crc8(settings) != 0x0A; ++b) {
        settings[0] = static_cast<std::uint8_t>(b);
    }
    ASSERT_EQ(link::crc8(settings), 0x0A);
    reply(std::array<std::uint8_t, 384>{});
    reply(settings, 0x3F);
    const LoadOutcome outcome = load();
    EXPECT_EQ(outcome.caption, "Ошибка прямой связи! Перезапустите прибор!   0A и 3F");
    EXPECT_FALSE(outcome.beep);
    EXPECT_EQ(shown, (std::vector<Block>{Block::Passport}));
    EXPECT_EQ(record.settings, settings);  // the bytes that arrived stay
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), kReadCalibration), 0);
}

TEST_F(DeviceTransferTest, CalibrationCrcIsComputedOverItsOwnBytes) {
    std::array<std::uint8_t, 48> calibration{};
    calibration[8] = 0x42;
    const std::uint8_t wrong = link::crc8(calibration) ^ 0xFF;
    reply(std::array<std::uint8_t, 384>{});
    reply(std::array<std::uint8_t, 32>{});
    reply(calibration, wrong);
    const LoadOutcome outcome = load();
    EXPECT_TRUE(outcome.caption.endsWith(
        QString::fromStdString(link::hex2(link::crc8(calibration)) + " и " + link::hex2(wrong))));
    EXPECT_EQ(shown, (std::vector<Block>{Block::Passport, Block::Settings}));
}

TEST_F(DeviceTransferTest, FailedExchangeSetsTheCaptionBeepsAndKeepsEarlierBlocks) {
    record.settings.fill(0x55);
    reply(std::array<std::uint8_t, 384>{});
    // The settings reply never comes.
    const LoadOutcome outcome = load();
    EXPECT_EQ(outcome.caption, QString(text::kCaptionLinkFailed));
    EXPECT_TRUE(outcome.beep);
    EXPECT_EQ(shown, (std::vector<Block>{Block::Passport}));
    EXPECT_EQ(record.settings, (std::array<std::uint8_t, 32>{}));  // cleared before the request
}

ConfigFields writableFields() {
    ConfigFields f;
    f.passport.deviceYear = "2022";
    f.passport.craneYear = "2019";
    f.calibration.rows.push_back({"Режим №1", "Датчик №1", "100", "200", "100"});
    return f;
}

void acknowledgeEveryDataFrame(FakeTransport& transport) {
    transport.onWrite = [](FakeTransport& t, std::span<const std::uint8_t> bytes) {
        if (bytes.size() > 10) t.push({0x06, 0x0D, 0x0A});
    };
}

std::string dataFrameEvent(std::span<const std::uint8_t> block) {
    return "write " + test::hexBytes(link::dataFrame(block));
}

TEST_F(DeviceTransferTest, WriteSendsThreeBlocksWithTheirPauses) {
    acknowledgeEveryDataFrame(transport);
    ASSERT_EQ(writeToDevice(exchanges, record, writableFields), WriteOutcome::Written);
    EXPECT_EQ(log.events, (Events{"write 0B 02 04 00 00 81 01 E2 0D 0A",
                                  "pause 50",
                                  dataFrameEvent(record.passport),
                                  "pause 2",
                                  "read 3",
                                  "discard",
                                  "pause 50",
                                  "write 0B 02 02 00 00 21 00 A4 0D 0A",
                                  "pause 50",
                                  dataFrameEvent(record.settings),
                                  "pause 0",
                                  "read 3",
                                  "discard",
                                  "pause 50",
                                  "write 0B 02 01 00 00 31 00 8E 0D 0A",
                                  "pause 50",
                                  dataFrameEvent(record.calibration),
                                  "pause 2",
                                  "read 3",
                                  "discard"}));
    EXPECT_EQ(transport.writes[1].size(), 387u);
    EXPECT_EQ(transport.writes[3].size(), 35u);
    EXPECT_EQ(transport.writes[3][32], link::crc8(record.settings));
    EXPECT_EQ(transport.writes[5].size(), 51u);
    EXPECT_EQ(record.calibration[0], 100);
    EXPECT_EQ(record.calibration[40], 1);
}

TEST_F(DeviceTransferTest, EditsMadeDuringAPauseReachTheLaterBlocks) {
    acknowledgeEveryDataFrame(transport);
    ConfigFields fields = writableFields();
    pause.during = [&](int) { fields.settings.prevStop = 77; };
    ASSERT_EQ(writeToDevice(exchanges, record, [&] { return fields; }), WriteOutcome::Written);
    EXPECT_EQ(transport.writes[3][4], 77);
}

TEST_F(DeviceTransferTest, WriteStopsWhereItsCollectionOrLinkFails) {
    struct Case {
        const char* name;
        std::function<void(ConfigFields&, FakeTransport&)> arrange;
        WriteOutcome outcome;
        std::size_t framesSent;
    } cases[] = {
        {"bad device year", [](ConfigFields& f, FakeTransport&) { f.passport.deviceYear = ""; },
         WriteOutcome::CollectFailed, 0},
        {"bad crane year", [](ConfigFields& f, FakeTransport&) { f.passport.craneYear = ""; },
         WriteOutcome::CollectFailed, 0},
        {"bad calibration cell",
         [](ConfigFields& f, FakeTransport&) { f.calibration.rows[0].full = "x"; },
         WriteOutcome::CollectFailed, 4},
        {"no acknowledgement of the passport",
         [](ConfigFields&, FakeTransport& t) { t.onWrite = nullptr; }, WriteOutcome::LinkFailed, 2},
        {"connection closed", [](ConfigFields&, FakeTransport& t) { t.open = false; },
         WriteOutcome::LinkFailed, 0},
    };
    for (const Case& c : cases) {
        FakeTransport t;
        FakePause p;
        link::Exchanges ex{t, p};
        acknowledgeEveryDataFrame(t);
        ConfigFields fields = writableFields();
        c.arrange(fields, t);
        ConfigRecord r;
        EXPECT_EQ(writeToDevice(ex, r, [&] { return fields; }), c.outcome) << c.name;
        EXPECT_EQ(t.writes.size(), c.framesSent) << c.name;
    }
}

}  // namespace
}  // namespace vel::config
