#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "common/outcome.h"
#include "device/config_fields.h"

namespace vel::normalization {

// One sensor's calibration in the current mode: codes before the session and as stored now, the
// loads, how steady the live code was when each point was taken, and the codes the technician
// confirmed for the points taken in this session.
struct SensorCalibration {
    int sensor = 0;  // 0-based
    bool present = false;
    std::uint16_t zeroBefore = 0, fullBefore = 0, zeroAfter = 0, fullAfter = 0;
    std::optional<double> need, fakt;
    std::optional<int> zeroSpread, fullSpread;
    std::optional<std::uint16_t> zeroConfirmed, fullConfirmed;
};

// What an inspection keeps as proof that the calibration was verified.
struct CalibrationRecord {
    QDateTime when;
    QString technician;
    QString toolVersion;
    QString deviceType, deviceSerial, firmware, craneType, craneSerial, craneOwner;
    // Every passport field as "name, value", in table order.
    std::vector<std::pair<QString, QString>> passport;
    int mode = 0;  // 0-based
    int stabilityThreshold = 0;
    std::array<SensorCalibration, 4> sensors{};
};

// Fills the device and crane fields of the record from the passport block as read.
void setPassport(CalibrationRecord& record, const config::PassportBlock& passport);

// The warning for a write that would leave (`written` false) or left the 0 % code of `sensor`
// at or above its 100 % code; none while 0 % stays below 100 %.
std::optional<QString> inversionWarning(int sensor, std::uint16_t zero, std::uint16_t full,
                                        bool written);
// The warning for a stored code more than `threshold` away from the one confirmed.
std::optional<QString> mismatchWarning(int sensor, bool full, std::uint16_t stored,
                                       std::optional<std::uint16_t> confirmed, int threshold);

// What in a sensor's calibration deserves a second look: a stored code far from the confirmed
// one, a 0 % code at or above the 100 % code.
QStringList calibrationWarnings(const SensorCalibration& sensor, int threshold);

// The record as plain text lines, the same content as the PDF.
QString calibrationRecordText(const CalibrationRecord& record);

// Writes the PDF to `pdfPath` and the text form beside it (same name, ".txt", UTF-8). The pair
// is written whole or left as it was: on failure no new file stands beside an old one, nothing
// half-written is left, and the reason names the file and the cause.
Done writeCalibrationRecord(const CalibrationRecord& record, const QString& pdfPath);

}  // namespace vel::normalization
