#pragma once

#include <QString>

namespace vel::shell {

// The tool's own settings, kept in an initialization file beside the program.
struct ProgramSettings {
    static constexpr int kSkinCount = 4;
    static constexpr int kMinInterval = 3, kMaxInterval = 10000;
    static constexpr int kMinPort = 100, kMaxPort = 65535;
    static inline const QString kDefaultHost = QStringLiteral("192.168.4.1");

    bool onMemo = true;  // remember the main window position
    int top = 0;
    int left = 0;
    bool skin = true;
    int numSkin = 0;
    QString nName;      // technician name
    bool check = true;  // confirm every write to the device
    int interval = 300;
    QString host = kDefaultHost;
    int port = 8888;
};

// Reads the file; a missing file, section or key, or a value that is not a number where one is
// expected, gives that key's default. Out-of-range values are brought into their limits.
ProgramSettings loadSettings(const QString& path);

// Writes every key, whole or not at all: a failed save leaves the previous file as it was.
// Returns false with `error` set when the file could not be written.
bool saveSettings(const QString& path, const ProgramSettings& settings, QString* error = nullptr);

// The settings file of a program file: same folder and base name, extension ".INI".
QString settingsPathFor(const QString& programFile);

}  // namespace vel::shell
