#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <cstdint>
#include <deque>
#include <optional>

#include "device/config_record.h"
#include "normalization/calibration_record.h"

namespace vel::normalization {

// What was done to one sensor in this session, for the guidance and the calibration record.
struct SensorSession {
    bool zeroDone = false, fullDone = false;
    std::optional<int> zeroSpread, fullSpread;  // live-code spread when the point was taken
    std::optional<double> need, fakt;           // loads of the last recalculation
    // The code the technician confirmed for the point: the live code shown in the question, or
    // the recalculated code.
    std::optional<std::uint16_t> zeroConfirmed, fullConfirmed;
};

// What the device holds after a write, and what in it deserves the technician's attention.
struct Confirmation {
    QString text;          // e.g. "Записано: Д1 0% = 8012"
    QStringList warnings;  // stored code far from the confirmed one, 0 % at or above 100 %
};

enum class CalibrationPoint { Zero, Full, Recalculation, Restore };

using CalibrationBytes = decltype(config::ConfigRecord::calibration);

// Mode m keeps its codes in bytes 16 m .. 16 m + 15 of the calibration block: true for the modes
// whose codes lie clear of the control bytes at 40.
bool modeFitsBlock(int mode);

// The 0 % or 100 % code of `sensor` in `mode`; 0 for a mode whose codes do not lie in the block
// clear of its control bytes.
std::uint16_t calibrationCode(const CalibrationBytes& block, int mode, int sensor, bool full);

// One opening of the normalization window, beside the service-mode exchange that talks to the
// device: the calibration block as first read (what undo writes back), what each sensor got, the
// write waiting for its read-back, and the live code's spread. It sends nothing and keeps no
// time of its own, so every rule here is tested without a device or a clock.
class NormalizationSession {
  public:
    static constexpr qint64 kStabilityWindowMs = 5000;

    // The window opened: no original, no history, no write waiting, no samples.
    void begin();

    // A good calibration read; the first of the session is the one undo returns to.
    void calibrationRead(const CalibrationBytes& block);
    const std::optional<CalibrationBytes>& original() const { return m_original; }

    // The largest difference between a confirmed and a stored code that passes without a
    // warning: the stability threshold the technician works to.
    void setTolerance(int codes) { m_tolerance = codes; }
    int tolerance() const { return m_tolerance; }

    // A 0 % or 100 % key is about to go out: the spread it was taken at is kept, and the live
    // code the technician confirmed, when there was a question.
    void keySent(CalibrationPoint point, int sensor, int mode,
                 std::optional<std::uint16_t> confirmed = std::nullopt);
    // A recalculated 100 % code is about to be written, from these loads.
    void recalculationSent(int sensor, int mode, double need, double fakt,
                           std::optional<std::uint16_t> code = std::nullopt);
    // The original block is about to be written back.
    void restoreSent(int sensor, int mode);
    bool awaitingReadBack() const { return m_pending.has_value(); }
    // The write waiting for its read-back: point, sensor and mode.
    struct Awaited {
        CalibrationPoint point;
        int sensor;
        int mode;
        std::optional<std::uint16_t> confirmed;  // the code the technician confirmed
    };
    std::optional<Awaited> awaited() const {
        if (!m_pending) return std::nullopt;
        return Awaited{m_pending->point, m_pending->sensor, m_pending->mode, m_pending->confirmed};
    }
    // After the read-back: the point is marked done (a restore clears the history) and what the
    // device now holds is returned, with warnings; none when no write was waiting.
    std::optional<Confirmation> confirm(const CalibrationBytes& readBack);
    // The link failed before the read-back: the write waiting is forgotten. True when there was
    // one, whose fate is now unknown.
    bool dropUnconfirmed();

    const std::array<SensorSession, 4>& sensors() const { return m_sensors; }
    // Each sensor's codes in `mode` before the session (as first read; `now` when none was) and
    // `now`, with its loads and spreads: the sensor part of the calibration record.
    std::array<SensorCalibration, 4> calibrations(const CalibrationBytes& now, int mode,
                                                  const std::array<bool, 4>& present) const;

    // A live code of `sensor` in `mode` at `atMs`; a change of sensor or mode starts anew.
    void sample(int sensor, int mode, int code, qint64 atMs);
    // Highest minus lowest code over the last kStabilityWindowMs, none without samples.
    std::optional<int> spread() const;

    // Text of a write's result, e.g. "Записано: Д1 0% = 8012".
    static QString resultText(CalibrationPoint point, int sensor, std::uint16_t code);

  private:
    struct Pending {
        CalibrationPoint point;
        int sensor;
        int mode;
        std::optional<std::uint16_t> confirmed;
    };
    SensorSession& sensor(int index) { return m_sensors[static_cast<std::size_t>(index)]; }

    std::optional<CalibrationBytes> m_original;
    std::array<SensorSession, 4> m_sensors{};
    std::optional<Pending> m_pending;
    std::deque<std::pair<qint64, int>> m_samples;  // (ms, live code) of the sampled sensor
    int m_sampledSensor = -1, m_sampledMode = -1;
    int m_tolerance = 20;
};

}  // namespace vel::normalization
