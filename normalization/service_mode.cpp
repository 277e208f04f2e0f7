/*
 * Runs the device's service mode for the normalization window. enter() sends the enter command,
 * reads status and settings, selects the lowest enabled sensor and arms the poll. Each tick()
 * disarms, runs runTick(), and whichever step ends the tick re-arms it. The window posts requests
 * as bits, and a tick takes each one once, in a fixed order. A write sets m_reload, so the next
 * tick reads the calibration block back and reportResult() checks it against the session and
 * records history. The window is reached only through m_view, which falls back to the do-nothing
 * NoView. pause() returns false when the window closed during a wait, and the tick then ends
 * without re-arming.
 */
#include "normalization/service_mode.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

#include "common/host.h"
#include "config/history_events.h"
#include "link/link_error.h"
#include "link/little_endian.h"

namespace vel::normalization {
namespace {

// Stands in until the window attaches itself, so the exchange never checks for a view.
class NoView : public ServiceModeView {
  public:
    void setCaption(const QString&) override {}
    void setAdcLabel(const QString&) override {}
    void showValues(const ShownValues&) override {}
    void showOutputs(std::uint8_t) override {}
    void message(const QString&) override {}
    // Not showing, so a failed enter() with no window attached sends leave and locks the host
    // buttons instead of closing a window.
    bool isShowing() const override { return false; }
    void closeWindow() override {}
    // Default inputs have fakt 0, so writeRecalculation() returns without writing while no window
    // is attached.
    RecalcInputs recalcInputs() const override { return {}; }
    void setPollTimer(bool) override {}
};

// One shared instance; setView(nullptr) returns the exchange to it.
NoView g_noView;

}  // namespace

// Trims the text, turns a comma into a point, then checks the shape: "" gives Empty, "2,5" gives
// Ok 2.5, "1e3" gives Invalid (the pattern has no exponent), and "1,2345" gives TooPrecise with
// its value 1.2345 kept.
ParsedLoad parseTonnes(const QString& text) {
    QString t = text.trimmed();
    if (t.isEmpty()) return {};
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    static const QRegularExpression kNumber(QStringLiteral("^[+-]?(\\d+)(?:\\.(\\d*))?$"));
    const auto m = kNumber.match(t);
    if (!m.hasMatch()) return {ParsedLoad::State::Invalid, 0};
    bool ok = false;
    const double v = t.toDouble(&ok);
    // A string that matches the pattern can still fail to convert or give a non-finite number, and
    // such a value counts as Invalid.
    if (!ok || !std::isfinite(v)) return {ParsedLoad::State::Invalid, 0};
    if (m.captured(2).size() > kLoadDecimals) return {ParsedLoad::State::TooPrecise, v};
    return {ParsedLoad::State::Ok, v};
}

std::uint16_t recalculatedFullCode(double need, double fakt, int c0, int c100) {
    // With no test load there is nothing to scale, so the old 100 % code comes back, cut to 16
    // bits.
    if (fakt == 0) return static_cast<std::uint16_t>(c100);
    // The ratio and the result are rounded to float as the device does. Example: need 10, fakt 8,
    // c0 1000, c100 9000 gives k 1.25 and x = 1000 + 8000 × 1.25 = 11000.
    const auto k = static_cast<float>(static_cast<long double>(need) / fakt);
    const auto f0 = static_cast<float>(c0);
    const auto f100 = static_cast<float>(c100);
    const auto x = static_cast<float>(static_cast<long double>(f0) +
                                      (static_cast<long double>(f100) - f0) * k);
    if (!std::isfinite(x)) return 0;
    // Truncated toward zero and clamped to the int32 range before masking. So x = 70000 gives
    // 4464, and x = -1 gives 65535.
    const double clamped =
        std::clamp(static_cast<double>(std::trunc(x)), -2147483648.0, 2147483647.0);
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(clamped) & 0xFFFF);
}

namespace {

// A confirmed key: the code the technician confirmed, the one the device stored, every code of
// the mode, and what the technician was warned about.
HistoryEvent normalizationEvent(const config::ConfigRecord& record,
                                const NormalizationSession::Awaited& awaited,
                                const Confirmation& confirmation) {
    // One event per confirmed write. storedCode takes the zero code for a zero key and the full
    // code for every other point, and sensors are counted from 1.
    HistoryEvent e = config::configEvent("normalization", record);
    static const char* const kPoints[] = {"zero", "full", "recalculation", "restore"};
    const int sensor = awaited.sensor, mode = awaited.mode;
    const bool full = awaited.point != CalibrationPoint::Zero;
    QJsonArray codes;
    for (int s = 0; s < 4; ++s) {
        codes.append(QJsonObject{{"sensor", s + 1},
                                 {"zero", calibrationCode(record.calibration, mode, s, false)},
                                 {"full", calibrationCode(record.calibration, mode, s, true)}});
    }
    e.details = {
        {"point", kPoints[static_cast<int>(awaited.point)]},
        {"sensor", sensor + 1},
        {"mode", mode},
        {"confirmedCode", awaited.confirmed ? QJsonValue(int(*awaited.confirmed)) : QJsonValue()},
        {"storedCode", calibrationCode(record.calibration, mode, sensor, full)},
        {"codes", codes},
        {"text", confirmation.text},
        {"warnings", QJsonArray::fromStringList(confirmation.warnings)}};
    return e;
}

}  // namespace

ServiceModeExchange::ServiceModeExchange(link::Exchanges& exchanges,
                                         monitoring::StatusRecord& status,
                                         config::ConfigRecord& record, Host& host)
    : m_exchanges(exchanges), m_status(status), m_record(record), m_host(host), m_view(&g_noView) {
    // Stability sample times are milliseconds since construction.
    m_clock.start();
}

void ServiceModeExchange::beginSession() {
    // Drops any restore still posted, so it cannot carry into the new session.
    m_session.begin();
    drop(Request::Restore);
}

// Called after a good calibration read: says what the device now holds for the last write.
void ServiceModeExchange::reportResult() {
    m_session.calibrationRead(m_record.calibration);
    // The awaited write is copied before confirm(). History gets an event only when both a
    // confirmation and an awaited write exist.
    const auto awaited = m_session.awaited();
    const auto confirmed = m_session.confirm(m_record.calibration);
    if (!confirmed) return;
    m_view->showResult(confirmed->text);
    if (HistorySink* history = m_host.history(); history && awaited) {
        history->record(normalizationEvent(m_record, *awaited, *confirmed));
    }
    if (!confirmed->warnings.isEmpty()) m_view->warnCalibration(confirmed->warnings);
}

void ServiceModeExchange::forgetUnconfirmedWrite() {
    // Whether the device took it is unknown: say so and read its state again.
    if (!m_session.dropUnconfirmed()) return;
    m_reload = true;
    m_view->message(kWriteUnconfirmed);
}

void ServiceModeExchange::noteSample() {
    // A sample of the selected sensor's live code in the current mode. The spread shown is the
    // session's over these samples.
    m_session.sample(m_selected, m_mode, m_status.adcCode(m_selected), m_clock.elapsed());
    m_view->showStability(m_session.spread());
}

void ServiceModeExchange::setView(ServiceModeView* view) {
    m_view = view ? view : &g_noView;
}

void ServiceModeExchange::arm() {
    // m_closedInTick holds only until the tick ends, so this blocks re-arming only from the
    // remaining steps of that tick.
    if (m_closedInTick) return;  // a closed window is not polled again
    m_armed = true;
    m_view->setPollTimer(true);
}

void ServiceModeExchange::disarm() {
    m_armed = false;
    m_view->setPollTimer(false);
}

bool ServiceModeExchange::pause(int ms) {
    m_exchanges.pause().pause(ms);
    return !m_closedInTick;
}

// The same enter command carries the selected sensor, the key and the current relay bits. Any
// reply bytes left over are then discarded.
void ServiceModeExchange::sendKey(link::ServiceKey key) {
    m_exchanges.command(link::serviceCommand(link::ServiceAction::Enter,
                                             static_cast<std::uint8_t>(m_selected), key, m_relays));
    m_exchanges.transport().discardInput();
}

void ServiceModeExchange::enter() {
    try {
        m_status.clear();
        m_entered = true;
        m_exchanges.command(link::serviceCommand(link::ServiceAction::Enter));
        m_exchanges.transport().discardInput();
        // Entered again from a tick whose window closed meanwhile: nothing more.
        if (!pause(2000)) return;
        m_exchanges.statusRead(link::kServiceStatus, m_status.span());
        // A bad status CRC ends entry without arming the poll.
        if (!m_status.crc().ok()) {
            m_view->setCaption(QStringLiteral("Ошибка CRC! Oper"));
            return;
        }
        m_view->setCaption(QString());
        const link::CrcCheck settings = m_exchanges.blockRead(
            link::kSettingsBlock, m_record.settings, link::Destination::Overwrite);
        if (!settings.ok()) {
            m_view->setCaption(QStringLiteral("Ошибка CRC! Regim"));
            // The poll starts even though the settings read failed. m_present keeps whatever it
            // held before.
            arm();
            return;
        }
        m_view->setCaption(QString());
        // Bit 7 of settings byte 14 clear marks the settings invalid: only the label and the mode
        // are set, and no sensor is selected.
        m_settingsInvalid = !(m_record.settings[14] & 0x80);
        if (m_settingsInvalid) {
            m_view->setAdcLabel(kSettingsInvalid);
            m_mode = static_cast<std::int8_t>(m_status.mode());
            arm();
            return;
        }
        const std::uint8_t enables = m_record.settings[16];
        // Bits 0–3 of byte 16 enable sensors 1–4. The downward loop leaves the lowest one: enables
        // 0b0110 selects index 1, shown as sensor 2.
        for (int s = 0; s < 4; ++s) m_present[s] = (enables >> s) & 1;
        int lowest = -1;
        for (int s = 3; s >= 0; --s) {
            if (m_present[s]) lowest = s;
        }
        // No sensor enabled: entry ends here with the poll unarmed.
        if (lowest < 0) return;
        m_selected = static_cast<std::int8_t>(lowest);
        m_mode = static_cast<std::int8_t>(m_status.mode());
        m_relays = m_status.outputs();
        m_view->showOutputs(m_status.outputs());
        // The first tick then reads the calibration block.
        m_reload = true;
        arm();
        m_linkLost = false;
    } catch (const link::LinkError&) {
        m_linkLost = true;
        disarm();
        m_view->message(kEntryFailed);
        // A showing window is closed. Otherwise leave is tried and the host locks its buttons
        // either way.
        if (m_view->isShowing()) {
            m_view->closeWindow();
        } else {
            try {
                leave();
            } catch (const link::LinkError&) {
                // The lock below ends all the same.
            }
            m_host.lockButtons();
            m_host.startLockTimer();
        }
    }
}

bool ServiceModeExchange::stepToPresent() {
    if (!(m_present[0] || m_present[1] || m_present[2] || m_present[3])) return false;
    // Steps cyclically from the current index. With index 3 and only sensor 0 present, the result
    // is 0. The check above keeps this loop from running forever.
    while (!m_present[static_cast<std::size_t>(m_selected)])
        m_selected = static_cast<std::int8_t>((m_selected + 1) % 4);
    return true;
}

ShownValues ServiceModeExchange::valuesFor(int mode, int sensor) const {
    ShownValues v;
    v.mode = mode;
    v.modeSupported = modeFitsBlock(mode);
    if (v.modeSupported) {
        v.zeroCode = calibrationCode(m_record.calibration, mode, sensor, false);
        v.fullCode = calibrationCode(m_record.calibration, mode, sensor, true);
    }
    const float nominal = link::getFloat(m_record.settings, 0);
    // The nominal load is a float at settings offset 0. It is shown only when finite and below
    // 2e9, and stays 0 otherwise.
    if (std::isfinite(nominal) && std::fabs(nominal) < 2.0e9f) v.need = nominal;
    return v;
}

void ServiceModeExchange::tick() {
    if (!m_armed) return;
    // The window reopened while the last tick still waits: the timer comes back after it.
    if (m_exchanges.busy()) {
        m_view->setPollTimer(true);
        return;
    }
    // Disarmed first, so only a step that ends the tick normally, or the error handling below,
    // starts the timer again.
    disarm();
    m_inTick = true;
    m_closedInTick = false;
    try {
        runTick();
    } catch (const link::LinkError& e) {
        // A write sent in this tick or not yet read back.
        forgetUnconfirmedWrite();
        if (e.kind() == link::LinkError::Kind::Closed) {
            // The connection is gone: no retry can reach the device, and nothing goes on by
            // itself after a reconnect.
            m_errorCount = kFailuresTolerated + 1;
            m_view->message(kLinkLost);
        } else if (++m_errorCount <= kFailuresTolerated) {
            arm();
        } else {
            m_view->message(kPollFailed);
        }
    }
    m_inTick = false;
    m_closedInTick = false;
    // Lets the window run questions it deferred until the exchanges were over.
    m_view->tickEnded();
}

void ServiceModeExchange::runTick() {
    if (take(Request::SensorStep)) m_selected = static_cast<std::int8_t>((m_selected + 1) % 4);
    if (!stepToPresent()) {
        // No sensor is enabled: nothing to select, so nothing to poll for. The device's own
        // error says more than our message, so it stays.
        m_view->setAdcLabel(m_settingsInvalid ? kSettingsInvalid : kNoSensors);
        arm();
        return;
    }
    // A failed read has already re-armed, so the tick just ends.
    if (m_reload && !readCalibration()) return;
    if (take(Request::PassportRead)) readPassport();
    // Values are taken before any write, and the recalculation's mode check uses this same
    // snapshot.
    const ShownValues shown = valuesFor(m_mode, m_selected);
    m_view->showValues(shown);
    if (!pause(50)) return;
    // With both posted, the recalculation changes the restored block and is written after it.
    if (take(Request::Restore) && !writeRestore()) return;
    if (take(Request::Recalculation) && !writeRecalculation(shown)) return;
    if (!pause(10)) return;
    // A key ends the tick without a status read.
    if (sendPostedKey()) return;
    pollStatus();
}

bool ServiceModeExchange::readCalibration() {
    const link::CrcCheck check = m_exchanges.blockRead(
        link::kCalibrationBlock, m_record.calibration, link::Destination::Overwrite);
    if (!check.ok()) {
        m_view->setCaption(QStringLiteral("Ошибка CRC! Normir"));
        arm();
        return false;
    }
    m_view->setCaption(QString());
    m_reload = false;
    reportResult();
    return true;
}

void ServiceModeExchange::readPassport() {
    const link::CrcCheck check = m_exchanges.blockRead(link::kPassportBlock, m_record.passport,
                                                       link::Destination::Overwrite);
    m_view->passportRead(check.ok());
}

bool ServiceModeExchange::writeRestore() {
    // With no original kept, the request is used up and nothing is written.
    if (!m_session.original()) return true;
    m_record.calibration = *m_session.original();
    m_session.restoreSent(m_selected, m_mode);
    m_exchanges.blockWrite(link::kCalibrationBlock, 1, m_record.calibration, {3, 3, false});
    if (m_closedInTick) return false;
    m_reload = true;
    return true;
}

bool ServiceModeExchange::writeRecalculation(const ShownValues& shown) {
    if (!shown.modeSupported) {
        m_view->message(kRecalcRefused);
        return true;
    }
    const RecalcInputs in = m_view->recalcInputs();
    // A zero or non-finite input uses up the request without writing.
    if (in.fakt == 0 || !std::isfinite(in.fakt) || !std::isfinite(in.need)) return true;
    const std::uint16_t code = recalculatedFullCode(in.need, in.fakt, in.zeroCode, in.fullCode);
    // 16 bytes per mode, full codes at +8, 2 bytes per sensor. For example, mode 1 and sensor 2
    // give 16 + 8 + 4 = 28.
    const std::size_t at =
        16u * static_cast<std::size_t>(m_mode) + 8u + 2u * static_cast<std::size_t>(m_selected);
    link::putU16(m_record.calibration, at, code);
    m_record.calibration[40] = 0;
    m_record.calibration[41] = 0;
    m_record.calibration[42] = 1;
    m_session.recalculationSent(m_selected, m_mode, in.need, in.fakt, code);
    m_exchanges.blockWrite(link::kCalibrationBlock, 1, m_record.calibration, {3, 3, false});
    if (m_closedInTick) return false;
    m_reload = true;
    return true;
}

// A posted 0 % or 100 % key ends its tick after the device's 2 s, without a status read; the
// other one, if posted as well, waits for the next tick. True when a key went out.
bool ServiceModeExchange::sendPostedKey() {
    const bool zero = take(Request::ZeroKey);
    // The zero key is taken first. A full key posted as well is not taken here, so it stays posted
    // for the next tick.
    if (!zero && !take(Request::FullKey)) return false;
    m_session.keySent(zero ? CalibrationPoint::Zero : CalibrationPoint::Full, m_selected, m_mode,
                      zero ? m_zeroConfirmed : m_fullConfirmed);
    sendKey(zero ? link::ServiceKey::Zero : link::ServiceKey::Full);
    if (!pause(2000)) return true;
    m_reload = true;
    arm();
    return true;
}

void ServiceModeExchange::pollStatus() {
    sendKey(link::ServiceKey::None);
    if (!pause(50)) return;
    m_status.clear();
    m_exchanges.statusRead(link::kServiceStatus, m_status.span());
    if (!m_status.crc().ok()) {
        m_view->setCaption(QStringLiteral("Ошибка CRC! Oper"));
        arm();
        return;
    }
    m_view->setCaption(QString());
    // The device changed mode: entry runs again, which rereads the settings and the calibration.
    if (m_status.mode() != static_cast<std::uint8_t>(m_mode)) {
        enter();
        return;
    }
    noteSample();
    if (!pause(50)) return;
    sendKey(link::ServiceKey::None);

    QString label;
    if (m_status.errors() != 0) {
        label = QStringLiteral("E-") + QString::number(m_status.errorCode());
    } else {
        // Example: mode 0, sensor index 1 and code 5123 show as "1  Д2:5123".
        label = QString::number(m_status.mode() + 1) + QStringLiteral("  Д") +
                QString::number(m_selected + 1) + QLatin1Char(':') +
                QString::number(m_status.adcCode(m_selected));
    }
    m_view->setAdcLabel(label);
    arm();
    // Only a complete poll clears the failure count.
    m_errorCount = 0;
}

void ServiceModeExchange::sendRelays(std::uint8_t relays) {
    m_relays = relays;
    try {
        // Sent at once, outside the tick. A failure only changes the caption and is not counted.
        m_exchanges.command(link::serviceCommand(link::ServiceAction::Enter,
                                                 static_cast<std::uint8_t>(m_selected),
                                                 link::ServiceKey::None, m_relays));
        m_view->setCaption(QString());
    } catch (const link::LinkError&) {
        m_view->setCaption(QStringLiteral("Нет ответа!"));
    }
}

void ServiceModeExchange::leave() {
    // Entered until the request has gone out: one that failed is sent again at the next connect.
    m_exchanges.command(link::serviceCommand(link::ServiceAction::Leave));
    m_entered = false;
}

void ServiceModeExchange::leaveIfEntered() {
    if (!m_entered) return;
    disarm();
    try {
        // With the transport closed no leave is tried, yet m_entered is cleared anyway.
        if (m_exchanges.transport().isOpen()) leave();
    } catch (const link::LinkError&) {
        // Best effort: the program is ending.
    }
    m_entered = false;
}

void ServiceModeExchange::windowClosed() {
    // Flags only a tick under way, so its next pause() returns false and it stops.
    if (m_inTick) m_closedInTick = true;
    disarm();
}

}  // namespace vel::normalization
