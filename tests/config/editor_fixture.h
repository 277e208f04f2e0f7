#pragma once

#include <QTemporaryDir>
#include <memory>

#include "config/parameter_editor_window.h"
#include "device/config_record.h"
#include "link/crc8.h"
#include "link/exchanges.h"
#include "tests/support/fakes.h"

namespace vel::config::test {

// A device made of a FakeTransport: answers block reads from its own record, acknowledges
// every data frame, and keeps what was written.
struct FakeDevice {
    ConfigRecord blocks;
    bool answering = true;
    int requests = 0;

    std::span<std::uint8_t> block(std::uint8_t number) {
        switch (number) {
            case 4:
                return blocks.passport;
            case 2:
                return blocks.settings;
            default:
                return blocks.calibration;
        }
    }

    void attach(vel::test::FakeTransport& transport) {
        transport.onWrite = [this](vel::test::FakeTransport& t, std::span<const std::uint8_t> b) {
            if (!answering) return;
            if (b.size() == 10 && b[1] == 0x01) {
                ++requests;
                const auto data = block(b[2]);
                t.push(data);
                t.push({link::crc8(data)});
            } else if (b.size() == 10 && b[1] == 0x02) {
                ++requests;
                m_writing = b[2];
            } else if (b.size() > 10) {
                const auto dest = block(m_writing);
                std::copy_n(b.begin(), dest.size(), dest.begin());
                t.push({0x06, 0x0D, 0x0A});
            }
        };
    }

  private:
    std::uint8_t m_writing = 0;
};

struct EditorFixture {
    QTemporaryDir dir;
    vel::test::EventLog log;
    vel::test::FakeTransport transport{&log};
    vel::test::FakePause pause{&log};
    link::Exchanges exchanges{transport, pause};
    vel::test::FakeHost host;
    vel::test::FakePrompts prompts;
    ConfigRecord record;
    FakeDevice device;
    std::unique_ptr<ParameterEditorWindow> window;

    explicit EditorFixture(const FieldTable& table = fieldTable()) {
        host.folder = dir.path() + "/";
        host.confirm = false;
        device.attach(transport);
        window = std::make_unique<ParameterEditorWindow>(host, exchanges, record, prompts, nullptr,
                                                         table);
        window->setClock([] { return QDateTime(QDate(2022, 3, 21), QTime(14, 5)); });
    }

    template <typename W>
    W* find(const char* name) const {
        return window->findChild<W*>(QString::fromLatin1(name));
    }

    // The bytes of every data frame sent, without its CRC and line end.
    std::vector<link::Bytes> dataFrames() const {
        std::vector<link::Bytes> frames;
        for (const auto& w : transport.writes) {
            if (w.size() > 10) frames.emplace_back(w.begin(), w.end() - 3);
        }
        return frames;
    }
};

}  // namespace vel::config::test
