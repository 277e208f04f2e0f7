#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <vector>

#include "common/history_sink.h"
#include "common/outcome.h"
#include "config/device_transfer.h"
#include "device/config_diff.h"
#include "device/config_record.h"

namespace vel::archive {

// The configuration a 2048-byte archived image holds; anything else is refused.
Outcome<config::ConfigRecord> recordFromImage(const QByteArray& image);

// An archived configuration on its way back into a device: what is sent (the firmware zero, as
// every write of the tool), what the device holds now, and every change that makes.
struct ArchivedWrite {
    config::ConfigRecord planned;
    config::ConfigRecord held;
    std::vector<config::FieldChange> changes;
};

// Reads the device's three blocks for the comparison and the backup.
Outcome<ArchivedWrite> prepareArchivedWrite(link::Exchanges& exchanges, const QByteArray& image);

// The editor's safe write: backup of `held` first, then the blocks, then the read-back. The
// backup and the write go to `history` afterwards, the write marked as restored from `eventId`.
config::WriteReport writeArchived(link::Exchanges& exchanges, const ArchivedWrite& write,
                                  const QString& backupFolder, const QDateTime& time,
                                  HistorySink* history, qint64 eventId);

}  // namespace vel::archive
