#pragma once

#include <QString>
#include <QStringList>

#include "archive/archive.h"

namespace vel::archive {

struct ImportReport {
    int found = 0;        // files the archive keeps: configurations, records, CSVs
    int added = 0;        // events new to the archive
    int already = 0;      // events it held before (a second import adds nothing)
    QStringList refused;  // "path: why", files of our kinds that could not be taken
};

// Brings the loose files under `folder` into the archive: configuration files and backups
// (2048 bytes, *.zra), calibration records (Протокол_*.pdf with their .txt), status CSVs. Each
// file is one event named by its content, so importing the same files again adds nothing.
Outcome<ImportReport> importFolder(Archive& archive, const QString& folder);

}  // namespace vel::archive
