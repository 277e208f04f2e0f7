#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>
#include <array>
#include <cstring>

#include "link/crc8.h"
#include "link/tcp_transport.h"
#include "normalization/normalization_window.h"
#include "normalization/service_mode.h"
#include "sim/device_model.h"
#include "sim/simulated_device.h"
#include "tests/support/fakes.h"

namespace vel::test {

// Answers a fake transport the way the device would: status and block reads get their reply,
// a block write swallows the data frame that follows. Replies can be spoiled one kind at a time.
struct DeviceScript {
    sim::Status status{};
    std::array<std::uint8_t, 32> settings{};
    std::array<std::uint8_t, 48> calibration{};
    bool badStatusCrc = false;
    bool badSettingsCrc = false;
    bool badCalibrationCrc = false;
    bool silent = false;

    DeviceScript() {
        settings[14] = 0x80;  // settings valid
        settings[16] = 0x01;  // sensor 1 present
        const float nominal = 10.0f;
        std::memcpy(settings.data(), &nominal, 4);
    }
    void setCode(int sensor, std::uint16_t code) {
        status[6 + 2 * sensor] = static_cast<std::uint8_t>(code & 0xFF);
        status[7 + 2 * sensor] = static_cast<std::uint8_t>(code >> 8);
    }
    void setCalibration(int mode, int sensor, std::uint16_t zero, std::uint16_t full) {
        const int at = 16 * mode + 2 * sensor;
        calibration[at] = static_cast<std::uint8_t>(zero & 0xFF);
        calibration[at + 1] = static_cast<std::uint8_t>(zero >> 8);
        calibration[at + 8] = static_cast<std::uint8_t>(full & 0xFF);
        calibration[at + 9] = static_cast<std::uint8_t>(full >> 8);
    }
    void attach(FakeTransport& t) {
        t.onWrite = [this](FakeTransport& tr, std::span<const std::uint8_t> bytes) {
            if (silent || bytes.size() != 10) return;
            auto reply = [&tr](std::span<const std::uint8_t> data, bool spoil) {
                tr.push(data);
                std::uint8_t crc = link::crc8(data);
                tr.push({static_cast<std::uint8_t>(spoil ? crc ^ 0xFF : crc)});
            };
            if (bytes[1] == 3) {
                sim::Status s = status;
                s[31] = link::crc8(std::span(s).first(31));
                if (badStatusCrc) s[31] ^= 0xFF;
                tr.push(s);
            } else if (bytes[1] == 1 && bytes[2] == 2) {
                reply(settings, badSettingsCrc);
            } else if (bytes[1] == 1 && bytes[2] == 1) {
                reply(calibration, badCalibrationCrc);
            }
        };
    }
};

// The service-mode exchange over a scripted device, with every request, read, discard and
// pause in one log.
struct ServiceModeRig {
    EventLog log;
    FakeTransport transport{&log};
    FakePause pause{&log};
    link::Exchanges exchanges{transport, pause};
    monitoring::StatusRecord status;
    config::ConfigRecord record;
    FakeHost host;
    DeviceScript device;
    normalization::ServiceModeExchange sm{exchanges, status, record, host};

    ServiceModeRig() { device.attach(transport); }
};

// The normalization window over the scripted device, with the lookups and clicks its tests use.
struct NormalizationWindowRig : ServiceModeRig {
    FakePrompts prompts;
    normalization::NormalizationWindow window{sm, status, host, prompts};

    template <typename T>
    T* find(const char* name) {
        T* w = window.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    void release(const char* name, Qt::MouseButton button = Qt::LeftButton) {
        auto* b = find<QToolButton>(name);
        QTest::mousePress(b, button);
        QTest::mouseRelease(b, button);
    }
    // The keys sent, in order ("1" for 0 %, "2" for 100 %).
    QStringList keyWrites() const {
        QStringList keys;
        for (const auto& w : transport.writes) {
            if (w.size() == 10 && w[1] == 4 && w[4] != 0) keys << QString::number(w[4]);
        }
        return keys;
    }
};

// The service-mode exchange and its window over real TCP against the simulated device, whose live
// codes are frozen at `codes`.
struct SimulatedServiceRig {
    sim::SimulatedDevice device;
    link::TcpTransport tcp;
    link::ResponsivePause pause;
    link::Exchanges exchanges{tcp, pause};
    monitoring::StatusRecord status;
    config::ConfigRecord record;
    FakeHost host;
    FakePrompts prompts;
    normalization::ServiceModeExchange sm{exchanges, status, record, host};
    normalization::NormalizationWindow window{sm, status, host, prompts};

    explicit SimulatedServiceRig(std::array<std::uint16_t, 4> codes) {
        tcp.connectTo("127.0.0.1", device.start());
        freeze(codes);
    }
    void freeze(std::array<std::uint16_t, 4> codes) {
        device.withModel([codes](sim::DeviceModel& m) { m.frozenCodes = codes; });
    }
    std::vector<std::uint8_t> calibrationBlock() {
        return device.withModel([](sim::DeviceModel& m) { return *m.block(1); });
    }
};

}  // namespace vel::test
