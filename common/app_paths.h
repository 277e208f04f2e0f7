#pragma once

#include <QString>
#include <functional>

namespace vel {

// Where the tool keeps its settings file and its files. A portable copy (its folder writable and
// not a system folder) keeps everything beside the program; an installed one uses the user's
// configuration folder for the settings file and the user's data folder for everything else.
struct AppPaths {
    bool portable = true;
    QString fileRoot;      // with a trailing '/': data/, "Data files/", configuration files, logs
    QString settingsFile;  // vel-service.INI (the program's base name and ".INI")
};

// `writable` tells whether a folder may be written; the real check is used when none is given.
AppPaths chooseAppPaths(const QString& programFile,
                        const std::function<bool(const QString&)>& writable = {});

}  // namespace vel
