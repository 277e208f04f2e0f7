/*
 * Exercises the simulated device: DeviceModel's status replies, block reads and writes, service
 * keys that store live sensor codes in block 1, parseFault's text syntax, and StatusReplay's
 * answers from a recorded status sequence. Tests call handleRequest or handleData directly with
 * frames built by the link helpers, then inspect the model's blocks and public fields. The number
 * passed with each request is a time in ms. A replay takes its time zero from the first status
 * request it answers.
 */
#include "sim/device_model.h"

#include <gtest/gtest.h>

#include "link/crc8.h"
#include "link/frames.h"
#include "sim/fault.h"
#include "sim/status_replay.h"

namespace vel::sim {
namespace {

// Reads a little-endian 16-bit value at byte offset `at`: bytes 0xAE, 0x08 give 0x08AE, which is
// 2222.
std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(DeviceModel, StatusRepliesCarryACorrectCrcAndMovingCodes) {
    DeviceModel model;
    const Status a = model.status(10'000);
    const Status b = model.status(14'000);
    EXPECT_TRUE(link::checkStatus(a).ok());
    EXPECT_TRUE(link::checkStatus(b).ok());
    // Status bytes 6 and 7 must differ between 10,000 and 14,000 ms, so the model's codes change
    // with time.
    EXPECT_NE(std::vector(a.begin() + 6, a.begin() + 8), std::vector(b.begin() + 6, b.begin() + 8));
}

TEST(DeviceModel, BlockReadsReturnTheBlockAndItsCrc) {
    DeviceModel model;
    for (auto block : {link::kCalibrationBlock, link::kSettingsBlock, link::kPassportBlock}) {
        const auto reply = model.handleRequest(link::blockReadRequest(block), 0);
        // A block reply is the block's bytes plus one trailing CRC-8 byte over them, and those
        // bytes must equal what block() holds.
        ASSERT_EQ(reply.size(), block.size + 1u);
        EXPECT_EQ(reply.back(), link::crc8(std::span(reply).first(block.size)));
        EXPECT_TRUE(std::equal(reply.begin(), reply.end() - 1, model.block(block.number)->begin()));
    }
}

TEST(DeviceModel, WritesAreStoredOnlyWithAGoodCrcAndAlwaysAcknowledged) {
    DeviceModel model;
    std::vector<std::uint8_t> settings(32, 0x11);
    auto frame = link::dataFrame(settings);
    auto corrupt = frame;
    // The 32 data bytes are followed by a CRC byte at index 32; flipping its low bit makes the CRC
    // wrong. The 3-byte acknowledgement comes back anyway, but block 2 must stay unchanged.
    corrupt[32] ^= 1;
    EXPECT_EQ(model.handleData(2, corrupt).size(), 3u);
    EXPECT_NE(*model.block(2), settings);
    EXPECT_EQ(model.handleData(2, frame).size(), 3u);
    EXPECT_EQ(*model.block(2), settings);
}

TEST(DeviceModel, ServiceKeysStoreTheSelectedSensorsLiveCodeInTheCurrentModeGroup) {
    DeviceModel model;
    model.mode = 1;
    model.frozenCodes = std::array<std::uint16_t, 4>{100, 2222, 300, 400};
    model.handleRequest(
        link::serviceCommand(link::ServiceAction::Enter, 1, link::ServiceKey::Zero, 0x05), 0);
    EXPECT_TRUE(model.serviceMode);
    EXPECT_EQ(model.relays, 0x05);
    // Sensor 1's frozen code 2222 is stored at 16 + 2 × 1 = 18 for the Zero key. The Full key puts
    // 3333 eight bytes further, at 26.
    EXPECT_EQ(u16(*model.block(1), 16 + 2), 2222);
    model.frozenCodes = std::array<std::uint16_t, 4>{100, 3333, 300, 400};
    model.handleRequest(
        link::serviceCommand(link::ServiceAction::Enter, 1, link::ServiceKey::Full, 0x05), 0);
    EXPECT_EQ(u16(*model.block(1), 16 + 8 + 2), 3333);
    // While service mode is on, status byte 1 carries the relay byte 0x05 given with the command.
    EXPECT_EQ(model.status(0)[1], 0x05);  // outputs follow the relays in service mode

    // Mode 2 would put its 100 % codes on the control bytes: the key is ignored.
    model.mode = 2;
    // With mode 2, the Full key must leave block 1 byte for byte as it was.
    const auto before = *model.block(1);
    model.handleRequest(
        link::serviceCommand(link::ServiceAction::Enter, 0, link::ServiceKey::Full, 0), 0);
    EXPECT_EQ(*model.block(1), before);

    // Leaving service mode also clears the relays back to 0.
    model.handleRequest(link::serviceCommand(link::ServiceAction::Leave), 0);
    EXPECT_FALSE(model.serviceMode);
    EXPECT_EQ(model.relays, 0);
}

TEST(FaultParsing, ModesParametersAndTargets) {
    struct Case {
        const char* text;
        bool valid;
        Fault::Kind kind;
        int param, function, block;
    };
    // A value of -1 means the fault has no function or block target. "@status" maps to function 3,
    // "@write" to function 2, and "@block2" to block 2. "short" and "trailing" take default params
    // 1 and 2. For the invalid rows, only `valid` is checked.
    const Case cases[] = {
        {"silent", true, Fault::Kind::Silent, 0, -1, -1},
        {"delay=1500", true, Fault::Kind::Delay, 1500, -1, -1},
        {"badcrc@block2", true, Fault::Kind::BadCrc, 0, -1, 2},
        {"drip=200@status", true, Fault::Kind::Drip, 200, 3, -1},
        {"short", true, Fault::Kind::Short, 1, -1, -1},
        {"trailing", true, Fault::Kind::Trailing, 2, -1, -1},
        {"close-after=3", true, Fault::Kind::CloseAfter, 3, -1, -1},
        {"reset@write", true, Fault::Kind::Reset, 0, 2, -1},
        {"loud", false, Fault::Kind::Silent, 0, 0, 0},
        {"delay=abc", false, Fault::Kind::Silent, 0, 0, 0},
        {"delay=-5", false, Fault::Kind::Silent, 0, 0, 0},
        {"silent@moon", false, Fault::Kind::Silent, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto f = parseFault(c.text);
        ASSERT_EQ(f.has_value(), c.valid) << c.text;
        if (!f) continue;
        EXPECT_EQ(f->kind, c.kind) << c.text;
        EXPECT_EQ(f->param, c.param) << c.text;
        EXPECT_EQ(f->function, c.function) << c.text;
        EXPECT_EQ(f->block, c.block) << c.text;
    }
}

}  // namespace
}  // namespace vel::sim

namespace vel::sim {
namespace {

// Builds a 32-byte status with `tag` at byte 6 and a correct CRC-8 of bytes 0 to 30 in byte 31.
Status replayStatus(std::uint8_t tag) {
    Status s{};
    s[6] = tag;
    s[31] = link::crc8(std::span(s).first(31));
    return s;
}

TEST(StatusReplay, AnswersTheRowRecordedAtTheRequestsTimeScaledByTheSpeed) {
    // Rows at 1000, 1300, 1600 and 1900 ms of a recording: times count from the first.
    const std::vector<StatusReplay::Frame> frames = {{1000, replayStatus(1), false},
                                                     {1300, replayStatus(2), true},
                                                     {1600, replayStatus(3), false},
                                                     {1900, replayStatus(4), false}};
    struct Case {
        double speed;
        bool loop;
        std::int64_t at;
        int tag;
    };
    // Recorded times count from the first row: 0, 300, 600 and 900 ms. At speed 2, a request at
    // 450 ms reads recorded time 900, which is tag 4. At speed 0.5, 1250 ms reads 625, which is
    // tag 3. Looping wraps at 1200: 1199 still gives tag 4, 1200 gives tag 1, and 1550 (350 after
    // the wrap) gives tag 2. Without looping, a late time such as 99999 stays on the last row.
    const Case cases[] = {
        {1, false, 0, 1},      {1, false, 299, 1},   {1, false, 300, 2}, {1, false, 650, 3},
        {1, false, 900, 4},    {1, false, 99999, 4}, {2, false, 150, 2}, {2, false, 450, 4},
        {0.5, false, 1250, 3}, {1, true, 1199, 4},   {1, true, 1200, 1}, {1, true, 1550, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.speed << (c.loop ? " loop " : " ") << c.at);
        const StatusReplay replay(frames, c.speed, c.loop);
        const StatusReplay::Frame* f = replay.at(c.at);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->status[6], c.tag);
        // Only the row at 1300 ms is marked silent, so silent must match tag 2 exactly.
        EXPECT_EQ(f->silent, c.tag == 2);
    }
    // An empty recording yields no frame, even when looping.
    EXPECT_EQ(StatusReplay({}, 1, true).at(10), nullptr);
}

TEST(StatusReplay, TheDeviceAnswersFromItSilentWhereTheRecordingHadNoAnswer) {
    DeviceModel model;
    Status bad = replayStatus(3);
    // Spoils the stored CRC, to check that the replay passes recorded bytes through as they are.
    bad[31] ^= 0x5A;
    model.replay = std::make_shared<StatusReplay>(std::vector<StatusReplay::Frame>{
        {0, replayStatus(1), false}, {100, replayStatus(2), true}, {200, bad, false}});
    const auto request = link::statusReadRequest(link::kMonitoringStatus);
    // Relative to 5000 ms, 5150 falls at 150 on the silent row and gets no reply; 5250 falls at
    // 250 on the bad row.
    const auto first = model.handleRequest(request, 5000);  // the replay's clock starts here
    ASSERT_EQ(first.size(), 32u);
    EXPECT_EQ(first[6], 1);
    EXPECT_TRUE(model.handleRequest(request, 5150).empty()) << "answered a silent row";
    const auto third = model.handleRequest(request, 5250);
    ASSERT_EQ(third.size(), 32u);
    EXPECT_EQ(third[31], bad[31]) << "the recorded bad CRC is sent as it was";
    // Block reads are the model's own.
    EXPECT_EQ(model.handleRequest(link::blockReadRequest(link::kSettingsBlock), 5300).size(), 33u);
}

}  // namespace
}  // namespace vel::sim
