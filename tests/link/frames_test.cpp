/*
 * Pins the CRC-8 and the byte layout of every request frame, data frame and status record check.
 * The bitwise test fixes the CRC definition: start value 0xFF, polynomial 0x31, most significant
 * bit first. The frame tests compare whole frames as spaced uppercase hex.
 */
#include "link/frames.h"

#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "link/crc8.h"
#include "tests/support/fakes.h"

namespace vel::link {
namespace {

std::uint8_t crcOf(std::string_view text) {
    return crc8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(Crc8, CatalogueValues) {
    EXPECT_EQ(crcOf("abc"), 0xE2);
    EXPECT_EQ(crcOf("123456789"), 0xF7);
    // Empty input returns the start value unchanged.
    EXPECT_EQ(crcOf(""), 0xFF);
    const std::uint8_t zero[] = {0x00};
    EXPECT_EQ(crc8(zero), 0xAC);
}

TEST(Crc8, MatchesBitwiseDefinitionForEverySingleByte) {
    for (int v = 0; v < 256; ++v) {
        // XORing the byte into the 0xFF start value and then shifting eight times is the whole CRC
        // for a single byte. This checks any table-driven crc8 against that definition.
        std::uint8_t reg = 0xFF ^ static_cast<std::uint8_t>(v);
        for (int i = 0; i < 8; ++i) reg = (reg & 0x80) ? (reg << 1) ^ 0x31 : reg << 1;
        const std::uint8_t in[] = {static_cast<std::uint8_t>(v)};
        EXPECT_EQ(crc8(in), reg) << "byte " << v;
    }
}

struct FrameCase {
    const char* name;
    RequestFrame frame;
    const char* wire;
};

TEST(RequestFrames, EveryRequestOfTheProtocolByteForByte) {
    const FrameCase cases[] = {
        {"read block 4", blockReadRequest(kPassportBlock), "0B 01 04 00 00 80 01 EF 0D 0A"},
        {"read block 2", blockReadRequest(kSettingsBlock), "0B 01 02 00 00 20 00 A9 0D 0A"},
        {"read block 1", blockReadRequest(kCalibrationBlock), "0B 01 01 00 00 30 00 83 0D 0A"},
        {"write block 4", blockWriteRequest(kPassportBlock), "0B 02 04 00 00 81 01 E2 0D 0A"},
        {"write block 2", blockWriteRequest(kSettingsBlock), "0B 02 02 00 00 21 00 A4 0D 0A"},
        {"write block 1", blockWriteRequest(kCalibrationBlock), "0B 02 01 00 00 31 00 8E 0D 0A"},
        {"write block 1 from service mode", blockWriteRequest(kCalibrationBlock, 1),
         "0B 02 01 01 00 31 00 15 0D 0A"},
        {"status, monitoring", statusReadRequest(kMonitoringStatus),
         "0B 03 01 00 00 00 A2 01 0D 0A"},
        {"status, board", statusReadRequest(kBoardStatus), "0B 03 00 00 00 00 A2 D2 0D 0A"},
        {"status, service", statusReadRequest(kServiceStatus), "0B 03 01 00 00 00 00 9F 0D 0A"},
        {"enter service mode", serviceCommand(ServiceAction::Enter),
         "0B 04 01 00 00 00 00 0B 0D 0A"},
        {"leave service mode", serviceCommand(ServiceAction::Leave),
         "0B 04 02 00 00 00 00 4F 0D 0A"},
    };
    // Each expected frame is 10 bytes ending in 0D 0A. A changed field or CRC shows up as a text
    // mismatch named by the case.
    for (const auto& c : cases) {
        EXPECT_EQ(test::hexBytes(c.frame), c.wire) << c.name;
    }
}

TEST(RequestFrames, ServiceCommandCarriesSensorKeyAndRelays) {
    // Checks where each argument lands: the action at byte 2, the sensor at byte 3, the key at
    // byte 4 and the relays at byte 5. Byte 7 is the CRC of the seven bytes before it.
    const RequestFrame f = serviceCommand(ServiceAction::Enter, 2, ServiceKey::Full, 0xA5);
    EXPECT_EQ(f[1], 0x04);
    EXPECT_EQ(f[2], 1);
    EXPECT_EQ(f[3], 2);
    EXPECT_EQ(f[4], 2);
    EXPECT_EQ(f[5], 0xA5);
    EXPECT_EQ(f[6], 0);
    EXPECT_EQ(f[7], crc8(std::span(f).first(7)));
}

TEST(DataFrame, IsDataThenCrcThenLineEnd) {
    std::array<std::uint8_t, 32> data{};
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    const Bytes frame = dataFrame(data);
    ASSERT_EQ(frame.size(), 35u);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), frame.begin()));
    EXPECT_EQ(frame[32], crc8(data));
    EXPECT_EQ(frame[33], 0x0D);
    EXPECT_EQ(frame[34], 0x0A);
    // Empty data still gets a CRC byte and the line end.
    EXPECT_EQ(dataFrame({}).size(), 3u);
}

TEST(StatusCheck, AnySingleBitFlipInTheCoveredBytesFails) {
    std::array<std::uint8_t, kStatusSize> status{};
    status[31] = 0xA3;  // CRC of 31 zero bytes
    // With 31 zero bytes and their CRC at index 31 the record passes. A CRC-8 catches every
    // single-bit flip in the covered bytes, so each flip must fail.
    ASSERT_TRUE(checkStatus(status).ok());
    for (int byte = 0; byte < 31; ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            auto flipped = status;
            flipped[byte] ^= static_cast<std::uint8_t>(1 << bit);
            EXPECT_FALSE(checkStatus(flipped).ok()) << "byte " << byte << " bit " << bit;
        }
    }
    status[31] = 0x00;
    const CrcCheck bad = checkStatus(status);
    // Failure text is built from hex2 of the computed and the received CRC, in that order.
    EXPECT_EQ(hex2(bad.computed) + " и " + hex2(bad.received), "A3 и 00");
}

TEST(BlockCheck, CoversTheDataBytesOnly) {
    const std::uint8_t data[] = {1, 2, 3};
    // The CRC is passed separately and covers only the data. Changing its lowest bit must fail the
    // check.
    EXPECT_TRUE(checkBlock(data, crc8(data)).ok());
    EXPECT_FALSE(checkBlock(data, static_cast<std::uint8_t>(crc8(data) ^ 1)).ok());
    // hex2 always gives two uppercase digits, with a leading zero kept.
    EXPECT_EQ(hex2(0x0A), "0A");
    EXPECT_EQ(hex2(0xF0), "F0");
}

}  // namespace
}  // namespace vel::link
