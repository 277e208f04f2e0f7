#include "common/app_paths.h"

#include <gtest/gtest.h>

#include <QStandardPaths>
#include <QTemporaryDir>

namespace vel {
namespace {

TEST(AppPaths, PortableBesideTheProgramInstalledInTheUsersFolders) {
    QStandardPaths::setTestModeEnabled(true);
    QTemporaryDir dir;
    const QString userConfig =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/vel-service/";
    const QString userData =
        QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vel-service/";
    struct Case {
        QString program;
        bool writable;
        bool portable;
        QString root, settings;
    };
    const Case cases[] = {
        // A copy in a folder of its own that it may write: everything beside it.
        {dir.filePath("vel-service"), true, true, dir.path() + "/",
         dir.path() + "/vel-service.INI"},
        // The same folder read-only: the user's folders.
        {dir.filePath("vel-service"), false, false, userData, userConfig + "vel-service.INI"},
        // Installed in a system folder, even where root may write it.
        {"/usr/bin/vel-service", true, false, userData, userConfig + "vel-service.INI"},
        {"/opt/vel/bin/vel-service", true, false, userData, userConfig + "vel-service.INI"},
    };
    for (const Case& c : cases) {
        const AppPaths p = chooseAppPaths(c.program, [&](const QString&) { return c.writable; });
        EXPECT_EQ(p.portable, c.portable) << c.program.toStdString();
        EXPECT_EQ(p.fileRoot, c.root) << c.program.toStdString();
        EXPECT_EQ(p.settingsFile, c.settings) << c.program.toStdString();
    }
    QStandardPaths::setTestModeEnabled(false);
}

}  // namespace
}  // namespace vel
