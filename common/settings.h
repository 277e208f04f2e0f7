#pragma once

#include <QByteArray>
#include <QString>

#include "common/outcome.h"

namespace vel {

// Where the device history goes: an SQLite file (empty: archive.sqlite in the data folder) or
// a PostgreSQL server shared by a team. The password is never kept here: libpq takes it from
// ~/.pgpass or PGPASSWORD.
struct ArchiveSettings {
    enum class Kind { Sqlite, Postgres };
    Kind kind = Kind::Sqlite;
    QString file;
    QString host = QStringLiteral("127.0.0.1");
    int port = 5432;
    QString database = QStringLiteral("vel_archive");
    QString user;

    bool operator==(const ArchiveSettings&) const = default;
};

// The tool's own settings, kept in an initialization file beside the program.
struct ProgramSettings {
    static constexpr int kSkinCount = 4;
    static constexpr int kMinInterval = 3, kMaxInterval = 10000;
    static constexpr int kMinPort = 100, kMaxPort = 65535;
    static inline const QString kDefaultHost = QStringLiteral("192.168.4.1");
    static constexpr int kMinSilence = 2, kMaxSilence = 120;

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
    ArchiveSettings archive;  // section [Archive]
    bool reconnect = true;    // dial the same device again when the link is lost
    int silenceSeconds = 5;   // no good reply for this long counts as a lost link
};

// Far larger than any settings file the tool writes; a bigger one is not read.
constexpr qint64 kMaxSettingsFileBytes = 1024 * 1024;

// Reads the file; a missing file, section or key, or a value that is not a number where one is
// expected, gives that key's default. Out-of-range values are brought into their limits. The first
// line of a key in its section counts; one pair of quotes around a value is removed; a UTF-8 byte
// order mark is skipped. A file over kMaxSettingsFileBytes or one that cannot be read gives the
// defaults and `problem`.
ProgramSettings loadSettings(const QString& path, QString* problem = nullptr);
ProgramSettings parseSettings(const QByteArray& bytes);

// The file's text with the tool's keys set to `settings`: each key's first line is rewritten in
// place, missing keys are added to their section, every other line stays as it was. Values are
// kept on one line.
QByteArray mergeSettings(const QByteArray& existing, const ProgramSettings& settings);

// Writes every key, whole or not at all, keeping what others wrote in the file: a failed save
// leaves the previous file as it was. A file that cannot be read whole (too big, unreadable) or
// that is a symbolic link is never written.
Done saveSettings(const QString& path, const ProgramSettings& settings);

// The settings file of a program file: same folder and base name, extension ".INI".
QString settingsPathFor(const QString& programFile);

}  // namespace vel
