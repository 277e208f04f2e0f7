#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonArray>
#include <QString>
#include <vector>

#include "common/history_sink.h"
#include "config/device_transfer.h"
#include "device/config_diff.h"
#include "device/config_record.h"

namespace vel::config {

// The configuration as a 2048-byte file image with nothing but its three blocks: the same
// configuration gives the same bytes, whether read from a device or from a file.
QByteArray historyImage(const ConfigRecord& record);

// An event about this configuration: serial, device type, passport and image filled in.
HistoryEvent configEvent(const QString& kind, const ConfigRecord& record,
                         const QDateTime& time = QDateTime::currentDateTime());

// Each change as {key, name, block, before, after}; the block by name (the history) or by
// number (vel-cli's `diff --json`).
enum class BlockLabel { Name, Number };
QJsonArray changesJson(const std::vector<FieldChange>& changes,
                       BlockLabel block = BlockLabel::Name);
// "verified", "written", "backup-failed", ...
QString resultName(WriteReport::Result result);

// A write to the device: what was sent, every change it made, its result and backup. The image
// is what the device read back when it did, otherwise what was sent.
HistoryEvent writeEvent(const ConfigRecord& sent, const std::vector<FieldChange>& changes,
                        const WriteReport& report,
                        const QDateTime& time = QDateTime::currentDateTime());

}  // namespace vel::config
