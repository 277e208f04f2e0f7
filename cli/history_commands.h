#pragma once

#include <QCommandLineParser>
#include <QString>
#include <functional>
#include <vector>

#include "cli/cli.h"
#include "common/history_sink.h"
#include "common/settings.h"

namespace vel::cli {

// Where the archive is: the settings file's choice, and the SQLite file when it names none.
struct ArchivePlace {
    ArchiveSettings settings;
    QString defaultFile;
    QString spoolFile;   // where vel-service finds what the archive did not take
    QString technician;  // from the settings file
};

using FailFn = std::function<int(int code, const QString& message)>;

void declareHistory(QCommandLineParser& p);
void declareArchive(QCommandLineParser& p);
// history list|show|diff|export
int runHistory(Io& io, const ArchivePlace& place, const QCommandLineParser& p, const FailFn& fail);
// archive import DIR
int runArchive(Io& io, const ArchivePlace& place, const QCommandLineParser& p, const FailFn& fail);

// Stores the events of a device command at once. What the archive does not take goes to the
// spool (vel-service sends it later) with one line on standard error; the command's result and
// exit code are never changed by the archive.
void archiveEvents(Io& io, const ArchivePlace& place, std::vector<HistoryEvent> events);

}  // namespace vel::cli
