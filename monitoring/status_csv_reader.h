#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "common/outcome.h"
#include "device/status_record.h"

namespace vel::monitoring {

// One row of a status recording as read back.
struct RecordedStatus {
    // Bytes 0..20 as the row gives them; byte 31 is the CRC of the rest, spoilt again when the
    // row says the device's reply had a bad CRC.
    StatusRecord status;
    std::int64_t atMs = 0;       // the row's date and time, in milliseconds since 1970 (as written)
    std::int64_t elapsedMs = 0;  // since the recording started
    bool noAnswer = false;
    bool crcError = false;
    bool linkBreak = false;  // the link broke before this row and came back
};

// A whole status CSV as the monitoring window and `vel-cli monitor` write it.
struct StatusRecording {
    QStringList columns;
    std::vector<RecordedStatus> rows;
    // The non-empty events cells, by row.
    std::vector<std::pair<std::size_t, QString>> events;
};

// Reads the whole file first: a file that is not a status CSV (another header, a row with too
// few or too many cells, a value that is no number or out of range) or that ends inside a row
// is refused with its line (from 1) named, and nothing of it is returned. Either separator and
// either decimal mark are taken; a byte order mark is skipped; lines may end in CR LF or LF.
Outcome<StatusRecording> parseStatusCsv(QByteArrayView bytes, const QString& name);
Outcome<StatusRecording> readStatusCsv(const QString& path);

}  // namespace vel::monitoring
