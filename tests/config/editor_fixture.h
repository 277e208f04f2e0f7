/*
 * Builds a parameter editor window over a fake device attached to a fake transport. The transport
 * and the pause write into one shared event log, so tests can check the order of link traffic.
 * Members are constructed in declaration order, so the log, transport and pause exist before the
 * exchanges that use them. The window, declared last, is destroyed first.
 */
#pragma once

#include <QTemporaryDir>
#include <memory>

#include "config/parameter_editor_window.h"
#include "device/config_record.h"
#include "link/crc8.h"
#include "link/exchanges.h"
#include "tests/config/fake_device.h"
#include "tests/support/fakes.h"

namespace vel::config::test {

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
        // A fixed clock makes saved file names predictable, such as Configfile_70815
        // 14.05_21.03.2022.zra.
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
