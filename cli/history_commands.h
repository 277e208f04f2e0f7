#pragma once

#include <QCommandLineParser>
#include <QString>
#include <functional>

#include "cli/cli.h"
#include "common/settings.h"

namespace vel::cli {

// Where the archive is: the settings file's choice, and the SQLite file when it names none.
struct ArchivePlace {
    ArchiveSettings settings;
    QString defaultFile;
};

using FailFn = std::function<int(int code, const QString& message)>;

void declareHistory(QCommandLineParser& p);
void declareArchive(QCommandLineParser& p);
// history list|show|diff|export
int runHistory(Io& io, const ArchivePlace& place, const QCommandLineParser& p, const FailFn& fail);
// archive import DIR
int runArchive(Io& io, const ArchivePlace& place, const QCommandLineParser& p, const FailFn& fail);

}  // namespace vel::cli
