/*
 * Converts between the raw passport, settings and calibration blocks and the editor's field
 * structs. The show functions decode bytes at the offsets fixed below and clamp numbers to the
 * editor's limits; the collect functions encode the fields back into a block. Passport collection
 * rebuilds the block from zeros. Settings collection writes into the block it is given and keeps
 * the bits it does not own. Calibration collection touches only mode 1, sensor 1 and the control
 * bytes.
 */
#include "config/config_fields.h"

#include <cmath>
#include <limits>

#include "config/editor_texts.h"
#include "config/field_codecs.h"

namespace vel::config {
namespace {

// A text's byte range inside its block: start and length.
struct TextField {
    std::size_t at;
    std::size_t size;
};

namespace passport {
constexpr TextField kDeviceType{0, 32};
constexpr TextField kDeviceSerial{32, 16};
constexpr std::size_t kDeviceYear = 48;
constexpr TextField kDeviceMaker{50, 59};
constexpr std::size_t kInstalled = 109;
constexpr TextField kInstaller{113, 59};
constexpr TextField kCraneType{172, 32};
constexpr TextField kCraneSerial{204, 16};
constexpr std::size_t kCraneYear = 220;
constexpr TextField kCraneMaker{222, 59};
constexpr TextField kCraneOwner{281, 59};
constexpr std::size_t kInspected = 340;
// The firmware is two texts, main version and build, joined by showPassport; collectPassport never
// writes them.
constexpr TextField kFirmwareMain{344, 8};
constexpr TextField kFirmwareBuild{352, 4};
constexpr TextField kAccessCode{357, 4};
}  // namespace passport

namespace settings {
constexpr std::size_t kNominal = 0, kPrevStop = 4, kStop = 5, kStopMax = 6, kUpEnable = 7,
                      kUnload = 8, kPsSound = 9, kLowSpeed = 10, kNullUp = 11, kNullDown = 12,
                      kFunctions = 14, kSignalSource = 15, kSensors = 16, kSensorConfig = 17,
                      kFilter = 18, kAdcType = 19;
// Bit 7 of byte 14, set by every settings collection.
constexpr std::uint8_t kSettingsValid = 0x80;
// Bits 0–5 of byte 14: the six function flags.
constexpr std::uint8_t kFunctionMask = 0x3F;
}  // namespace settings

namespace calibration {
constexpr std::size_t kZero = 0, kFull = 8;
constexpr std::size_t kControl = 40;
}  // namespace calibration

template <std::size_t N>
QString readText(const std::array<std::uint8_t, N>& block, TextField f) {
    return decodeText(std::span(block).subspan(f.at, f.size));
}

template <std::size_t N>
void writeText(std::array<std::uint8_t, N>& block, TextField f, const QString& text) {
    encodeText(text, std::span(block).subspan(f.at, f.size));
}

template <std::size_t N>
QString readYear(const std::array<std::uint8_t, N>& block, std::size_t at) {
    // Two bytes read as signed: 0xFFFF shows as «-1».
    return QString::number(static_cast<std::int16_t>(getU16(block, at)));
}

template <std::size_t N>
bool writeYear(std::array<std::uint8_t, N>& block, std::size_t at, const QString& text) {
    // Blanks are trimmed before parsing. On a parse failure nothing is written and collectPassport
    // returns its year message.
    const auto year = parseDecimal(trimBlanks(text));
    if (!year) return false;
    putU16(block, at, static_cast<std::uint16_t>(*year));
    return true;
}

int signedByte(std::uint8_t b) {
    return static_cast<std::int8_t>(b);
}
// Keeps the low 8 bits: −4 becomes 0xFC and −1 becomes 0xFF, so "none chosen" is stored as 0xFF.
std::uint8_t toByte(int v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

// The nominal-load spin edit holds one decimal and cannot hold NaN or infinity.
double shownLoad(float stored) {
    // NaN becomes 0, infinities become ±FLT_MAX, and the rest round to one decimal: 12.345f shows
    // 12.3.
    if (std::isnan(stored)) return 0.0;
    const double max = std::numeric_limits<float>::max();
    const double v = std::clamp(static_cast<double>(stored), -max, max);
    const double rounded = std::round(v * 10.0) / 10.0;
    return std::clamp(rounded, -max, max);
}

}  // namespace

PassportFields showPassport(const PassportBlock& block) {
    using namespace passport;
    PassportFields f;
    f.craneType = readText(block, kCraneType);
    f.craneSerial = readText(block, kCraneSerial);
    f.craneYear = readYear(block, kCraneYear);
    f.craneMaker = readText(block, kCraneMaker);
    f.craneOwner = readText(block, kCraneOwner);
    f.deviceType = readText(block, kDeviceType);
    f.deviceSerial = readText(block, kDeviceSerial);
    f.deviceMaker = readText(block, kDeviceMaker);
    f.installed = dateFromDays(getI32(block, kInstalled));
    f.inspected = dateFromDays(getI32(block, kInspected));
    f.deviceYear = readYear(block, kDeviceYear);
    f.installer = readText(block, kInstaller);
    f.firmware = readText(block, kFirmwareMain) + " (" + readText(block, kFirmwareBuild) + ")";
    f.accessCode = readText(block, kAccessCode);
    return f;
}

std::optional<QString> collectPassport(const PassportFields& f, PassportBlock& block) {
    using namespace passport;
    // Zeroing first means that bytes no field writes, such as the firmware at 344–355 and byte
    // 356, are zero after every collect.
    block.fill(0);
    writeText(block, kDeviceType, f.deviceType);
    writeText(block, kDeviceSerial, f.deviceSerial);
    writeText(block, kDeviceMaker, f.deviceMaker);
    putI32(block, kInstalled, daysFromDate(f.installed));
    putI32(block, kInspected, daysFromDate(f.inspected));
    if (!writeYear(block, kDeviceYear, f.deviceYear)) return QString(text::kDeviceYearInvalid);
    writeText(block, kInstaller, f.installer);
    writeText(block, kCraneType, f.craneType);
    writeText(block, kCraneSerial, f.craneSerial);
    if (!writeYear(block, kCraneYear, f.craneYear)) return QString(text::kCraneYearInvalid);
    writeText(block, kCraneMaker, f.craneMaker);
    writeText(block, kCraneOwner, f.craneOwner);
    writeText(block, kAccessCode, f.accessCode);
    return std::nullopt;
}

SettingsFields showSettings(const SettingsBlock& block) {
    using namespace settings;
    SettingsFields f;
    // Every number is clamped to its control's limits, so an out-of-range byte shows changed. A
    // byte of 0x96 (−106) shows 0 for prevStop and −106 for lowSpeed.
    f.signalSource = kSignalSourceLimits.clamp(signedByte(block[kSignalSource]));
    for (int k = 0; k < 4; ++k) f.sensors[k] = (block[kSensors] >> k) & 1;
    f.nominalLoad = shownLoad(getFloat(block, kNominal));
    f.prevStop = kPositiveThreshold.clamp(signedByte(block[kPrevStop]));
    f.stop = kPositiveThreshold.clamp(signedByte(block[kStop]));
    f.stopMax = kPositiveThreshold.clamp(signedByte(block[kStopMax]));
    f.upEnable = kPositiveThreshold.clamp(signedByte(block[kUpEnable]));
    f.psSound = kPositiveThreshold.clamp(signedByte(block[kPsSound]));
    for (int k = 0; k < 6; ++k) f.functions[k] = (block[kFunctions] >> k) & 1;
    // The filter byte is read unsigned: 0 shows as 1 and 200 as 32.
    f.filter = kFilterLimits.clamp(block[kFilter]);
    // sensorConfig keeps its raw signed value; collectSettings never writes it back.
    f.sensorConfig = signedByte(block[kSensorConfig]);
    f.lowSpeed = kSignedThreshold.clamp(signedByte(block[kLowSpeed]));
    f.unload = kSignedThreshold.clamp(signedByte(block[kUnload]));
    f.nullUp = kSignedThreshold.clamp(signedByte(block[kNullUp]));
    f.nullDown = kSignedThreshold.clamp(signedByte(block[kNullDown]));
    const int adc = signedByte(block[kAdcType]);
    // An ADC type outside 0..kAdcTypeCount−1 shows as −1, meaning no choice.
    f.adcType = (adc >= 0 && adc < kAdcTypeCount) ? adc : -1;
    return f;
}

void collectSettings(const SettingsFields& f, SettingsBlock& block) {
    using namespace settings;
    block[kSignalSource] = toByte(f.signalSource);
    // Keeps the upper nibble, always sets sensor 1's bit, and takes bits 1–3 from sensors[1..3];
    // sensors[0] is not read.
    std::uint8_t sensors = (block[kSensors] & 0xF0) | 0x01;
    for (int k = 1; k < 4; ++k) sensors |= f.sensors[k] ? (1u << k) : 0u;
    block[kSensors] = sensors;
    putFloat(block, kNominal, static_cast<float>(f.nominalLoad));
    block[kPrevStop] = toByte(f.prevStop);
    block[kStop] = toByte(f.stop);
    block[kStopMax] = toByte(f.stopMax);
    block[kUpEnable] = toByte(f.upEnable);
    block[kPsSound] = toByte(f.psSound);
    // Bits 6 and 7 keep their old values before the six flags are merged in.
    std::uint8_t functions = block[kFunctions] & ~kFunctionMask;
    for (int k = 0; k < 6; ++k) functions |= f.functions[k] ? (1u << k) : 0u;
    block[kFunctions] = functions;
    block[kFilter] = toByte(f.filter);
    // Marks the settings valid on every collect, whatever bit 7 held before.
    block[kFunctions] |= kSettingsValid;
    block[kAdcType] = toByte(f.adcType);
    block[kLowSpeed] = toByte(f.lowSpeed);
    block[kUnload] = toByte(f.unload);
    block[kNullUp] = toByte(f.nullUp);
    block[kNullDown] = toByte(f.nullDown);
}

CalibrationFields showCalibration(const CalibrationBlock& block) {
    using namespace calibration;
    const std::uint16_t zero = getU16(block, kZero);
    const std::uint16_t full = getU16(block, kFull);
    CalibrationFields f;
    f.rows.push_back({QString(text::kCalibrationMode) + "1",
                      QString(text::kCalibrationSensor) + "1", QString::number(zero),
                      QString::number(full), QString::number(int{full} - int{zero})});
    return f;
}

std::optional<QString> collectCalibration(const CalibrationFields& f, CalibrationBlock& block) {
    using namespace calibration;
    if (f.rows.empty()) return std::nullopt;
    const CalibrationRow& row = f.rows.front();
    const auto zero = parseDecimal(row.zero);
    if (!zero) return QString(text::kNotAnInteger).arg(row.zero);
    // The zero code is stored before the full code is parsed, so a bad full code leaves a new zero
    // and the control bytes unchanged.
    putU16(block, kZero, static_cast<std::uint16_t>(*zero));
    const auto full = parseDecimal(row.full);
    if (!full) return QString(text::kNotAnInteger).arg(row.full);
    putU16(block, kFull, static_cast<std::uint16_t>(*full));
    // The control bytes 1, 0, 1 are written only once both codes parse.
    block[kControl] = 1;
    block[kControl + 1] = 0;
    block[kControl + 2] = 1;
    return std::nullopt;
}

QString deviceSerial(const PassportBlock& block) {
    // Not passed through trimBlanks.
    return readText(block, passport::kDeviceSerial);
}

}  // namespace vel::config
