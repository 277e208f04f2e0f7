#include "sim/device_model.h"

#include <gtest/gtest.h>

#include "link/crc8.h"
#include "link/frames.h"
#include "sim/fault.h"

namespace vel::sim {
namespace {

std::uint16_t u16(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

TEST(DeviceModel, StatusRepliesCarryACorrectCrcAndMovingCodes) {
    DeviceModel model;
    const Status a = model.status(10'000);
    const Status b = model.status(14'000);
    EXPECT_TRUE(link::checkStatus(a).ok());
    EXPECT_TRUE(link::checkStatus(b).ok());
    EXPECT_NE(std::vector(a.begin() + 6, a.begin() + 8), std::vector(b.begin() + 6, b.begin() + 8));
}

TEST(DeviceModel, BlockReadsReturnTheBlockAndItsCrc) {
    DeviceModel model;
    for (auto block : {link::kCalibrationBlock, link::kSettingsBlock, link::kPassportBlock}) {
        const auto reply = model.handleRequest(link::blockReadRequest(block), 0);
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
    EXPECT_EQ(u16(*model.block(1), 16 + 2), 2222);
    model.frozenCodes = std::array<std::uint16_t, 4>{100, 3333, 300, 400};
    model.handleRequest(
        link::serviceCommand(link::ServiceAction::Enter, 1, link::ServiceKey::Full, 0x05), 0);
    EXPECT_EQ(u16(*model.block(1), 16 + 8 + 2), 3333);
    EXPECT_EQ(model.status(0)[1], 0x05);  // outputs follow the relays in service mode

    // Mode 2 would put its 100 % codes on the control bytes: the key is ignored.
    model.mode = 2;
    const auto before = *model.block(1);
    model.handleRequest(
        link::serviceCommand(link::ServiceAction::Enter, 0, link::ServiceKey::Full, 0), 0);
    EXPECT_EQ(*model.block(1), before);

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
