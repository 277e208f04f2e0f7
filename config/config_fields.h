#pragma once

#include <QDate>
#include <QString>
#include <array>
#include <optional>
#include <vector>

#include "config/config_record.h"

namespace vel::config {

using PassportBlock = decltype(ConfigRecord::passport);
using SettingsBlock = decltype(ConfigRecord::settings);
using CalibrationBlock = decltype(ConfigRecord::calibration);

struct Limits {
    int min;
    int max;
    int clamp(int v) const { return v < min ? min : (v > max ? max : v); }
};
inline constexpr Limits kPositiveThreshold{0, 125};
inline constexpr Limits kSignedThreshold{-125, 125};
inline constexpr Limits kFilterLimits{1, 32};
inline constexpr Limits kSignalSourceLimits{-1, 1};
inline constexpr int kAdcTypeCount = 4;

// What the editor's controls hold: the values a show puts there and a collect reads back.
// The defaults are the controls' design values.
struct PassportFields {
    QString craneType, craneSerial, craneYear, craneMaker, craneOwner;
    QString deviceType, deviceSerial, deviceYear, deviceMaker, installer;
    QDate installed, inspected;  // null: the date edit is empty
    QString firmware;            // shown only
    QString accessCode = "5906";

    bool operator==(const PassportFields&) const = default;
};

struct SettingsFields {
    int signalSource = -1;  // -1 none chosen, 0 internal ADC, 1 polled over the interface
    std::array<bool, 4> sensors{};
    double nominalLoad = 0.0;
    int prevStop = 90, stop = 110, stopMax = 120, lowSpeed = 90, upEnable = 90, psSound = 100,
        unload = -4, nullUp = 5, nullDown = -5;
    std::array<bool, 6> functions{};  // byte 14 bits 0..5
    int filter = 8;
    int sensorConfig = 0;  // shown only, never collected
    int adcType = -1;      // -1 none chosen

    bool operator==(const SettingsFields&) const = default;
};

struct CalibrationRow {
    QString mode, sensor, zero, full, delta;
    bool operator==(const CalibrationRow&) const = default;
};

struct CalibrationFields {
    std::vector<CalibrationRow> rows;  // empty until the block is first shown
    bool operator==(const CalibrationFields&) const = default;
};

struct ConfigFields {
    PassportFields passport;
    SettingsFields settings;
    CalibrationFields calibration;
};

PassportFields showPassport(const PassportBlock& block);
SettingsFields showSettings(const SettingsBlock& block);
CalibrationFields showCalibration(const CalibrationBlock& block);

// The collections return the message that stopped them, or nothing on success.
// The passport is rebuilt from zeros: fields after a bad year stay zero.
[[nodiscard]] std::optional<QString> collectPassport(const PassportFields& fields,
                                                     PassportBlock& block);
// Changes only the interpreted bytes of the settings block.
void collectSettings(const SettingsFields& fields, SettingsBlock& block);
// Leaves the block alone when the list has no row.
[[nodiscard]] std::optional<QString> collectCalibration(const CalibrationFields& fields,
                                                        CalibrationBlock& block);

// The serial number as the passport holds it, for the file name.
QString deviceSerial(const PassportBlock& block);

}  // namespace vel::config
