#pragma once

#include <QDateTime>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "common/outcome.h"

namespace vel::normalization {

// One sensor's calibration in the current mode: codes before the session and now, the loads of
// a recalculation, and how steady the live code was when each point was taken.
struct SensorCalibration {
    int sensor = 0;  // 0-based
    bool present = false;
    std::uint16_t zeroBefore = 0, fullBefore = 0, zeroAfter = 0, fullAfter = 0;
    std::optional<double> need, fakt;
    std::optional<int> zeroSpread, fullSpread;
};

// What an inspection keeps as proof that the calibration was verified.
struct CalibrationRecord {
    QDateTime when;
    QString technician;
    QString deviceType, deviceSerial, craneType, craneSerial, craneOwner;
    int mode = 0;  // 0-based
    int stabilityThreshold = 0;
    std::array<SensorCalibration, 4> sensors{};
};

// The record as plain text lines, the same content as the PDF.
QString calibrationRecordText(const CalibrationRecord& record);

// Writes the PDF to `pdfPath` and the text form beside it (same name, ".txt"). The pair is
// written whole or left as it was: on failure no new file stands beside an old one, nothing
// half-written is left, and the reason names the file and the cause.
Done writeCalibrationRecord(const CalibrationRecord& record, const QString& pdfPath);

}  // namespace vel::normalization
