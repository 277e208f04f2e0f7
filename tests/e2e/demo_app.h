#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <memory>

#include "shell/application.h"
#include "shell/main_window.h"
#include "tests/support/fakes.h"

namespace vel::test {

// The whole tool on its built-in simulated device with the reconnect off, so a lost link ends
// the work as the fault tables expect (the reconnect has tests of its own).
struct DemoAppWithoutReconnect {
    QTemporaryDir dir;
    FakePrompts prompts;
    std::unique_ptr<shell::Application> app;

    void start() {
        QFile ini(dir.filePath("vel-service.INI"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[Main]\r\nReconnect=0\r\n");
        ini.close();
        app = std::make_unique<shell::Application>(
            shell::StartOptions{true, dir.filePath("vel-service"), &prompts});
    }
    QPushButton* button(const char* name) {
        return app->mainWindow().findChild<QPushButton*>(name);
    }
};

}  // namespace vel::test
