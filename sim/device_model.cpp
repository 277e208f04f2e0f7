/*
 * Simulates the device on the far side of the link. It holds three byte blocks: calibration
 * (number 1), settings (2) and passport (4). handleRequest answers block reads, status reads and
 * service commands, and handleData stores whole blocks that pass their CRC check. Each status is
 * rebuilt from the current blocks, so written calibration or settings change the live readings at
 * once. A 40-second load cycle drives the sensor codes unless the public fields take over:
 * frozenCodes, statusOverride, replay or alterAfterWrite.
 */
#include "sim/device_model.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/code_page.h"
#include "link/crc8.h"
#include "link/little_endian.h"
#include "sim/status_replay.h"

namespace vel::sim {
namespace {

// Where the passport holds the firmware version (the device's own bytes).
constexpr std::size_t kFirmwareOffset = 344, kFirmwareSize = 12;

using link::getFloat;
using link::getU16;
using link::putFloat;
using link::putI32;
using link::putU16;

// Converts to Windows-1251 and copies at most width bytes, with no terminator or padding. Longer
// text is cut short, and bytes past the text keep their old value, which is zero in a fresh block.
void putText(std::vector<std::uint8_t>& b, std::size_t at, std::size_t width, const char* utf8) {
    const QByteArray bytes = toWindows1251(QString::fromUtf8(utf8));
    std::copy_n(bytes.constData(), std::min<std::size_t>(width, bytes.size()), b.begin() + at);
}

}  // namespace

DeviceModel::DeviceModel()
    : m_calibration(link::kCalibrationBlock.size),
      m_settings(link::kSettingsBlock.size),
      m_passport(link::kPassportBlock.size) {
    // Calibration layout: group m starts at byte 16*m, with zero-load codes at +2*s and full-load
    // codes at +8+2*s. For example, group 1 sensor 2 gets zero code 8300 at byte 20 and full code
    // 20240 at byte 28.
    for (int s = 0; s < 4; ++s) {
        for (int m = 0; m < 2; ++m) {
            putU16(m_calibration, 16 * m + 2 * s, static_cast<std::uint16_t>(8000 + 150 * s));
            putU16(m_calibration, 16 * m + 8 + 2 * s, static_cast<std::uint16_t>(20000 + 120 * s));
        }
    }
    m_calibration[40] = 1;
    m_calibration[42] = 1;

    // status reads this float back as the nominal used for the tonnes indicator.
    putFloat(m_settings, 0, 10.0f);
    // Nine signed thresholds at bytes 4 to 12; status reads them back in the same order.
    const std::int8_t thresholds[] = {90, 110, 120, 90, -4, 100, 90, 5, -5};
    std::memcpy(m_settings.data() + 4, thresholds, sizeof thresholds);
    m_settings[14] = 0x81;  // settings valid, pre-stop on
    m_settings[15] = 0;
    m_settings[16] = 0x03;  // sensors 1 and 2
    m_settings[17] = 1;
    m_settings[18] = 8;
    m_settings[19] = 1;

    putText(m_passport, 0, 32, "ВЕЛ-1.2");
    putText(m_passport, 32, 16, "70815");
    putU16(m_passport, 48, 2022);
    putText(m_passport, 50, 59, "ООО \"Тестовый завод\"");
    putI32(m_passport, 109, 44562);
    putText(m_passport, 113, 59, "Монтажная служба");
    putText(m_passport, 172, 32, "КС-45717");
    putText(m_passport, 204, 16, "1234");
    putU16(m_passport, 220, 2019);
    putText(m_passport, 222, 59, "Ивановский завод");
    putText(m_passport, 281, 59, "ООО \"Стройка\"");
    putI32(m_passport, 340, 44500);
    putText(m_passport, 344, 8, "1.2");
    putText(m_passport, 352, 4, "0005");
    putText(m_passport, 357, 4, "5906");
}

void DeviceModel::setDeviceSerial(const char* utf8) {
    // Clearing first is needed because putText does not pad. Without it, a shorter serial would
    // leave the tail of the old one in place.
    std::fill_n(m_passport.begin() + 32, 16, std::uint8_t(0));
    putText(m_passport, 32, 16, utf8);
}

// Any other block number yields null. BlockRead then answers zeros and handleData ignores the
// frame.
std::vector<std::uint8_t>* DeviceModel::block(std::uint8_t number) {
    switch (number) {
        case 1:
            return &m_calibration;
        case 2:
            return &m_settings;
        case 4:
            return &m_passport;
        default:
            return nullptr;
    }
}

const std::vector<std::uint8_t>* DeviceModel::block(std::uint8_t number) const {
    // Reuses the switch of the non-const overload, which only returns a pointer and changes
    // nothing.
    return const_cast<DeviceModel*>(this)->block(number);
}

double DeviceModel::loadPercent(int sensor, std::int64_t nowMs) const {
    // A 40 s lifting cycle: rest, lift to ~115 %, hold, lower; the sensors lag each other.
    const double t = std::fmod(static_cast<double>(nowMs) / 1000.0 + 4.0 * sensor, 40.0);
    double load = 0;
    if (t < 8)
        load = 0;
    else if (t < 20)
        load = (t - 8) / 12.0 * 115.0;
    else if (t < 26)
        load = 115.0;
    else if (t < 36)
        load = 115.0 * (36 - t) / 10.0;
    // A ripple of up to ±0.6 % is added, so even the resting phase does not read exactly 0.
    const double ripple = 0.6 * std::sin(static_cast<double>(nowMs) / 170.0 + sensor);
    return load + ripple;
}

std::uint16_t DeviceModel::liveCode(int sensor, std::int64_t nowMs) const {
    if (frozenCodes) return (*frozenCodes)[static_cast<std::size_t>(sensor)];
    // Any mode above 1 uses calibration group 0.
    const int group = mode <= 1 ? mode : 0;
    const double c0 = getU16(m_calibration, 16 * group + 2 * sensor);
    const double c100 = getU16(m_calibration, 16 * group + 8 + 2 * sensor);
    // Interpolates between the group's two stored codes. With 8000 and 20000 at 57.5 %, the code
    // is 8000 + 12000*0.575 = 14900 before the ripple.
    const double code = c0 + (c100 - c0) * loadPercent(sensor, nowMs) / 100.0;
    return static_cast<std::uint16_t>(std::clamp(code, 0.0, 65535.0));
}

Status DeviceModel::status(std::int64_t nowMs) const {
    // The override is returned as given, checksum byte included.
    if (statusOverride) return *statusOverride;
    Status s{};
    std::int8_t thr[9];
    std::memcpy(thr, m_settings.data() + 4, sizeof thr);
    const float nominal = getFloat(m_settings, 0);
    const int group = mode <= 1 ? mode : 0;
    auto percentOf = [&](int sensor) {
        const double c0 = getU16(m_calibration, 16 * group + 2 * sensor);
        const double c100 = getU16(m_calibration, 16 * group + 8 + 2 * sensor);
        // Equal codes would divide by zero, so such a sensor reads 0 %.
        if (c100 == c0) return 0.0;
        return (liveCode(sensor, nowMs) - c0) / (c100 - c0) * 100.0;
    };
    const double load1 = percentOf(0);
    const double load2 = percentOf(1);
    // Only sensors 1 and 2 decide the flags; sensors 3 and 4 appear only as raw codes.
    const double worst = std::max(load1, load2);

    s[0] = static_cast<std::uint8_t>(inputs | (worst > 5 ? 0x01 : 0));
    if (serviceMode) {
        // In service mode, byte 1 echoes the relays set by the last service command instead of the
        // values derived from the thresholds.
        s[1] = relays;
    } else {
        s[1] =
            static_cast<std::uint8_t>((worst < thr[1] ? 0x01 : 0) | (worst >= thr[0] ? 0x02 : 0));
    }
    s[2] = worst >= thr[5] ? 0x01 : 0;
    s[3] = static_cast<std::uint8_t>((worst >= thr[1] ? 0x04 : 0) | (worst > 5 ? 0x08 : 0) |
                                     (worst >= thr[5] ? 0x40 : 0) | (worst >= thr[6] ? 0x20 : 0));
    s[4] = errorBits;
    s[5] = mode;
    for (int i = 0; i < 4; ++i) putU16(s, 6 + 2 * static_cast<std::size_t>(i), liveCode(i, nowMs));
    // With a nominal of 10 and load1 at 57.5 %, tonnes is 5.75 and the indicator stores 575. A
    // negative load counts as 0.
    const double tonnes = nominal * std::max(0.0, load1) / 100.0;
    const auto indicator = static_cast<std::uint16_t>(std::clamp(tonnes * 100.0, 0.0, 65535.0));
    putU16(s, 14, indicator);
    s[16] = errorCode;
    auto putLoad = [&](std::size_t at, double percent) {
        // Stores hundredths of a percent as signed 16 bits, so -4.5 % is stored as -450 in two's
        // complement.
        const auto v = static_cast<std::int16_t>(std::clamp(percent * 100.0, -32768.0, 32767.0));
        putU16(s, at, static_cast<std::uint16_t>(v));
    };
    putLoad(17, load1);
    putLoad(19, load2);
    // The checksum covers bytes 0 to 30 and fills byte 31.
    s[31] = link::crc8(std::span(s).first(31));
    return s;
}

std::vector<std::uint8_t> DeviceModel::handleRequest(const link::RequestFrame& f,
                                                     std::int64_t nowMs) {
    switch (static_cast<link::Function>(f[1])) {
        case link::Function::BlockRead: {
            const auto* b = block(f[2]);
            // Start and count arrive as little-endian 16-bit values.
            const std::size_t start = f[3] | (f[4] << 8);
            const std::size_t count = f[5] | (f[6] << 8);
            std::vector<std::uint8_t> reply(count, 0);
            // Bytes past the block's end, or every byte for an unknown block, stay zero. For
            // example, start 10 and count 4 on a 12-byte block give bytes 10 and 11, then two
            // zeros, then the CRC of all four.
            for (std::size_t i = 0; b && i < count && start + i < b->size(); ++i) {
                reply[i] = (*b)[start + i];
            }
            reply.push_back(link::crc8(std::span(reply).first(count)));
            return reply;
        }
        case link::Function::StatusRead: {
            ++statusCount;
            if (replay) {
                // The replay clock starts at the first status read after a replay is set.
                if (replayStartMs < 0) replayStartMs = nowMs;
                const StatusReplay::Frame* frame = replay->at(nowMs - replayStartMs);
                // A silent frame gives an empty reply. With no frame at all, the live status below
                // is answered.
                if (frame && frame->silent) return {};
                if (frame) return {frame->status.begin(), frame->status.end()};
            }
            const Status s = status(nowMs);
            return {s.begin(), s.end()};
        }
        case link::Function::ServiceCommand: {
            // Leaving service mode also clears the relays, so the normal threshold flags return.
            if (f[2] == static_cast<std::uint8_t>(link::ServiceAction::Leave)) {
                serviceMode = false;
                relays = 0;
                return {};
            }
            serviceMode = true;
            // The low two bits of byte 3 choose the sensor, byte 5 sets the relays, and byte 4
            // asks for a key: 1 stores the live code as the zero point, 2 as the full point.
            selectedSensor = static_cast<std::uint8_t>(f[3] & 0x03);
            relays = f[5];
            const std::size_t zeroAt = 16u * mode + 2u * selectedSensor;
            const std::size_t fullAt = zeroAt + 8;
            // Only groups that lie clear of the control bytes can take a key.
            if (fullAt + 1 < 40) {
                const std::uint16_t code = liveCode(selectedSensor, nowMs);
                if (f[4] == 1) putU16(m_calibration, zeroAt, code);
                if (f[4] == 2) putU16(m_calibration, fullAt, code);
            }
            return {};
        }
        case link::Function::BlockWrite:
            // The write request itself gets no reply; the block's bytes arrive later through
            // handleData.
            return {};
    }
    return {};
}

std::vector<std::uint8_t> DeviceModel::handleData(std::uint8_t number,
                                                  std::span<const std::uint8_t> frame) {
    auto* b = block(number);
    // The frame must hold the block's bytes, their CRC and two more bytes that are not checked. A
    // frame of any other length, or with a bad CRC, changes nothing.
    if (b && frame.size() == b->size() + 3 &&
        link::crc8(frame.first(b->size())) == frame[b->size()]) {
        // The device fills its firmware version itself, whatever the tool sends there.
        const std::vector<std::uint8_t> firmware(
            m_passport.begin() + kFirmwareOffset,
            m_passport.begin() + kFirmwareOffset + kFirmwareSize);
        std::copy_n(frame.begin(), b->size(), b->begin());
        if (number == 4) std::ranges::copy(firmware, m_passport.begin() + kFirmwareOffset);
        // Flips the chosen bits after a successful write, so a later read differs from what was
        // sent. An offset beyond the block is ignored.
        if (alterAfterWrite && alterAfterWrite->block == number &&
            alterAfterWrite->offset < b->size()) {
            (*b)[alterAfterWrite->offset] ^= alterAfterWrite->mask;
        }
    }
    // The same three bytes are returned whether or not the frame was stored.
    return {0x06, 0x0D, 0x0A};
}

}  // namespace vel::sim
