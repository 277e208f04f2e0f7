/*
 * Tracks one service-mode normalization session: the calibration block as first read, each
 * sensor's progress, one write awaiting read-back, and a sliding window of live ADC codes. The
 * expected order is begin(), then calibrationRead() for each block read. keySent,
 * recalculationSent or restoreSent record a pending write, and the next confirm() consumes it and
 * returns the result text with any warnings. calibrations() combines the original block, a current
 * block and the per-sensor session data into SensorCalibration entries for the protocol.
 */
#include "normalization/normalization_session.h"

#include <algorithm>

#include "link/little_endian.h"

namespace vel::normalization {
// Modes 0 and 1 fit before the control bytes at 40; mode 2 would put its 100 % codes on them and
// later modes lie beyond the block.
bool modeFitsBlock(int mode) {
    return mode == 0 || mode == 1;
}

// The offset is 16 × mode, plus 8 for the 100 % code, plus 2 × sensor. Mode 1, sensor 2, full
// gives 28, a 16-bit value read through link::getU16. Modes that do not fit the block read as 0.
std::uint16_t calibrationCode(const CalibrationBytes& block, int mode, int sensor, bool full) {
    if (!modeFitsBlock(mode)) return 0;
    return link::getU16(block, 16 * mode + (full ? 8 : 0) + 2 * sensor);
}

// Clears the original block, the sensor progress, any pending write and the sample window. The
// sampled sensor and mode and the tolerance are kept.
void NormalizationSession::begin() {
    m_original.reset();
    m_sensors = {};
    m_pending.reset();
    m_samples.clear();
}

void NormalizationSession::calibrationRead(const CalibrationBytes& block) {
    // Only the first block after begin() is kept, so reads that follow writes never replace the
    // "before" codes.
    if (!m_original) m_original = block;
}

void NormalizationSession::keySent(CalibrationPoint point, int index, int mode,
                                   std::optional<std::uint16_t> confirmed) {
    SensorSession& s = sensor(index);
    (point == CalibrationPoint::Zero ? s.zeroSpread : s.fullSpread) = spread();
    // A newer send replaces any pending write that was never confirmed.
    m_pending = Pending{point, index, mode, confirmed};
}

void NormalizationSession::recalculationSent(int index, int mode, double need, double fakt,
                                             std::optional<std::uint16_t> code) {
    SensorSession& s = sensor(index);
    s.need = need;
    s.fakt = fakt;
    // Recalculation rewrites the 100 % code, so its spread goes into fullSpread.
    s.fullSpread = spread();
    m_pending = Pending{CalibrationPoint::Recalculation, index, mode, code};
}

void NormalizationSession::restoreSent(int index, int mode) {
    // A restore carries no confirmed code, so no mismatch can be reported for it.
    m_pending = Pending{CalibrationPoint::Restore, index, mode, std::nullopt};
}

std::optional<Confirmation> NormalizationSession::confirm(const CalibrationBytes& readBack) {
    if (!m_pending) return std::nullopt;
    const Pending p = *m_pending;
    m_pending.reset();
    // Full, Recalculation and Restore all read back the 100 % code.
    const bool full = p.point != CalibrationPoint::Zero;
    const std::uint16_t code = calibrationCode(readBack, p.mode, p.sensor, full);
    Confirmation out{resultText(p.point, p.sensor, code), {}};
    // A restore clears every sensor's session data, so a protocol made afterwards has no
    // confirmations, spreads or loads.
    if (p.point == CalibrationPoint::Restore) {
        m_sensors = {};
        return out;
    }
    SensorSession& s = sensor(p.sensor);
    (full ? s.fullDone : s.zeroDone) = true;
    (full ? s.fullConfirmed : s.zeroConfirmed) = p.confirmed;
    // In modes outside the block the code reads as 0, so warnings are skipped, but the point is
    // still marked done.
    if (!modeFitsBlock(p.mode)) return out;
    // The device latches its own live code when the key arrives, which may have moved on since
    // the question.
    if (auto moved = mismatchWarning(p.sensor, full, code, p.confirmed, m_tolerance)) {
        out.warnings << *moved;
    }
    if (auto inverted =
            inversionWarning(p.sensor, calibrationCode(readBack, p.mode, p.sensor, false),
                             calibrationCode(readBack, p.mode, p.sensor, true), true)) {
        out.warnings << *inverted;
    }
    return out;
}

// Returns whether a write was pending, so the caller can tell whether anything was dropped.
bool NormalizationSession::dropUnconfirmed() {
    const bool had = m_pending.has_value();
    m_pending.reset();
    return had;
}

std::array<SensorCalibration, 4> NormalizationSession::calibrations(
    const CalibrationBytes& now, int mode, const std::array<bool, 4>& present) const {
    // Without an original read, "before" equals "now", so each delta shows no change.
    const CalibrationBytes& before = m_original ? *m_original : now;
    std::array<SensorCalibration, 4> out{};
    for (int s = 0; s < 4; ++s) {
        const auto i = static_cast<std::size_t>(s);
        SensorCalibration& c = out[i];
        c.sensor = s;
        c.present = present[i];
        c.zeroBefore = calibrationCode(before, mode, s, false);
        c.fullBefore = calibrationCode(before, mode, s, true);
        c.zeroAfter = calibrationCode(now, mode, s, false);
        c.fullAfter = calibrationCode(now, mode, s, true);
        c.need = m_sensors[i].need;
        c.fakt = m_sensors[i].fakt;
        c.zeroSpread = m_sensors[i].zeroSpread;
        c.fullSpread = m_sensors[i].fullSpread;
        c.zeroConfirmed = m_sensors[i].zeroConfirmed;
        c.fullConfirmed = m_sensors[i].fullConfirmed;
    }
    return out;
}

void NormalizationSession::sample(int index, int mode, int code, qint64 atMs) {
    // Switching sensor or mode restarts the window, so codes from different channels never mix in
    // one spread.
    if (m_sampledSensor != index || m_sampledMode != mode) {
        m_samples.clear();
        m_sampledSensor = index;
        m_sampledMode = mode;
    }
    m_samples.emplace_back(atMs, code);
    // Samples are dropped when they are older than the window, measured from the newest one. With
    // a 5000 ms window and samples at 0, 3000 and 6000, the sample at 0 is dropped and 3000 stays.
    while (!m_samples.empty() && atMs - m_samples.front().first > kStabilityWindowMs) {
        m_samples.pop_front();
    }
}

// The spread is the maximum minus the minimum over the window. A single sample gives 0 and an
// empty window gives nullopt.
std::optional<int> NormalizationSession::spread() const {
    if (m_samples.empty()) return std::nullopt;
    int lo = m_samples.front().second, hi = lo;
    for (const auto& [at, code] : m_samples) {
        lo = std::min(lo, code);
        hi = std::max(hi, code);
    }
    return hi - lo;
}

QString NormalizationSession::resultText(CalibrationPoint point, int index, std::uint16_t code) {
    const QString d = QStringLiteral("Д%1").arg(index + 1);
    switch (point) {
        case CalibrationPoint::Zero:
            return QStringLiteral("Записано: %1 0% = %2").arg(d).arg(code);
        case CalibrationPoint::Full:
            return QStringLiteral("Записано: %1 100% = %2").arg(d).arg(code);
        case CalibrationPoint::Recalculation:
            return QStringLiteral("Записано: %1 100% (пересчёт) = %2").arg(d).arg(code);
        case CalibrationPoint::Restore:
            return QStringLiteral("Исходные нормировки возвращены в прибор");
    }
    // Reached only for a value outside the listed enumerators, and gives an empty text.
    return {};
}

}  // namespace vel::normalization
