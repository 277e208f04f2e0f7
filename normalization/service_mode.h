#pragma once

#include <QElapsedTimer>
#include <QString>
#include <array>
#include <cstdint>
#include <optional>

#include "common/service_entry.h"
#include "device/config_record.h"
#include "device/status_record.h"
#include "link/exchanges.h"
#include "normalization/normalization_session.h"

namespace vel {
class Host;
}

namespace vel::normalization {

// The new 100 % code when the test load `fakt` stood in for the nominal load `need` (tonnes): the
// span is scaled by need / fakt with the device's single-precision roundings. Low 16 bits.
std::uint16_t recalculatedFullCode(double need, double fakt, int c0, int c100);

// A load in tonnes as typed: the locale's decimal separator or a point, at most kLoadDecimals
// decimals (a kilogram), which is as fine as a test load is known.
struct ParsedLoad {
    enum class State { Ok, Empty, Invalid, TooPrecise } state = State::Empty;
    double value = 0;
};
constexpr int kLoadDecimals = 3;
ParsedLoad parseTonnes(const QString& text);

// The numbers the window shows for the current mode and selected sensor.
struct ShownValues {
    int mode = 0;               // 0-based
    bool modeSupported = true;  // the mode's codes lie in the block clear of the control bytes
    std::uint16_t zeroCode = 0;
    std::uint16_t fullCode = 0;
    double need = 0;  // nominal load of the settings block, tonnes
};

// The inputs of a recalculation, as the window's fields hold them.
struct RecalcInputs {
    double need = 0, fakt = 0;
    int zeroCode = 0, fullCode = 0;
};

// What the exchange needs of the normalization window.
class ServiceModeView {
  public:
    virtual ~ServiceModeView() = default;
    virtual void setCaption(const QString& text) = 0;
    virtual void setAdcLabel(const QString& text) = 0;  // Label1
    virtual void showValues(const ShownValues& values) = 0;
    // Relay boxes 1 and 2 take bits 0 and 1 of the device's outputs.
    virtual void showOutputs(std::uint8_t outputs) = 0;
    virtual void message(const QString& text) = 0;
    virtual bool isShowing() const = 0;
    virtual void closeWindow() = 0;
    virtual RecalcInputs recalcInputs() const = 0;
    // Starts or stops the 1000 ms poll timer.
    virtual void setPollTimer(bool running) = 0;
    // What the device holds after a write, read back by the next tick.
    virtual void showResult(const QString& text) { Q_UNUSED(text); }
    // The live code's spread over the last 5 s of the selected sensor, none without samples.
    virtual void showStability(std::optional<int> spread) { Q_UNUSED(spread); }
    // The device's reply to a write deserves a second look (see Confirmation::warnings).
    virtual void warnCalibration(const QStringList& warnings) { Q_UNUSED(warnings); }
    // A passport read asked for by postPassportRead() has ended.
    virtual void passportRead(bool ok) { Q_UNUSED(ok); }
    // A tick has ended: what waited for the exchanges to be over may go on.
    virtual void tickEnded() {}
};

// The service-mode exchange: entry, the once-a-second poll tick, relays and leave. One instance
// lives for the whole run; nothing is reset when the window closes or reopens except the
// normalization session it keeps beside it (history, undo, stability).
class ServiceModeExchange : public ServiceEntry {
  public:
    static constexpr int kFailuresTolerated = 9;
    static inline const QString kEntryFailed = QStringLiteral(
        "Ошибка при входе служебный режим! Вход не выполнен, войдите в режим снова.");
    static inline const QString kPollFailed =
        QStringLiteral("Ошибка при обмене данными, перезапустите форму.");
    static inline const QString kLinkLost = QStringLiteral(
        "Связь с прибором потеряна: нормировка остановлена и сама не продолжится. Записи, о "
        "которых сказано «Записано», прибор подтвердил; прочее не записано или не подтверждено. "
        "Закройте окно и подключитесь снова: прибор выйдет из служебного режима.");
    static inline const QString kNoSensors = QStringLiteral("Нет включённых датчиков");
    static inline const QString kSettingsInvalid = QStringLiteral("E - 13");
    static inline const QString kRecalcRefused =
        QStringLiteral("Пересчёт не произведён: нормировки этого режима здесь недоступны.");
    static inline const QString kWriteUnconfirmed = QStringLiteral(
        "Запись в прибор не подтверждена: обмен с прибором прервался. Нормировки будут "
        "прочитаны из прибора заново.");

    ServiceModeExchange(link::Exchanges& exchanges, monitoring::StatusRecord& status,
                        config::ConfigRecord& record, Host& host);

    // The window that shows this exchange; none detaches it.
    void setView(ServiceModeView* view);

    // ServiceEntry
    void enter() override;
    bool linkLost() const override { return m_linkLost; }
    bool entered() const override { return m_entered; }
    void leaveIfEntered() override;

    // The poll timer's tick.
    void tick();
    // Sends the key-and-relay request with no key at once.
    void sendRelays(std::uint8_t relays);
    // Sends the leave request; throws LinkError when it cannot be sent.
    void leave();
    // The window's close: disarms the poll, also for a tick paused in the middle.
    void windowClosed();

    // Requests posted by the window, carried out once by the next tick.
    void postSensorStep() { post(Request::SensorStep); }
    // `confirmed`: the live code the technician saw in the question, compared with what the
    // device stores.
    void postZeroKey(std::optional<std::uint16_t> confirmed = std::nullopt) {
        m_zeroConfirmed = confirmed;
        post(Request::ZeroKey);
    }
    void postFullKey(std::optional<std::uint16_t> confirmed = std::nullopt) {
        m_fullConfirmed = confirmed;
        post(Request::FullKey);
    }
    // The stability threshold the technician works to: a stored code further than this from the
    // confirmed one is warned about.
    void setStabilityThreshold(int codes) { m_session.setTolerance(codes); }
    void clearKeys() {
        drop(Request::ZeroKey);
        drop(Request::FullKey);
    }
    void postRecalculation() { post(Request::Recalculation); }
    // Writes back the calibration block as it was first read in this session.
    void postRestore() {
        drop(Request::Restore);
        if (m_session.original()) post(Request::Restore);
    }
    // Reads the passport block at the next tick (for the calibration record).
    void postPassportRead() { post(Request::PassportRead); }
    // The window opened: the next calibration read is the one to restore, history starts anew.
    void beginSession();

    bool pollArmed() const { return m_armed; }
    // A tick's exchanges are under way (the caller runs during one of its waits).
    bool inTick() const { return m_inTick; }
    link::LinkState* linkState() { return m_exchanges.linkState(); }
    int selectedSensor() const { return m_selected; }
    int currentMode() const { return m_mode; }
    std::uint8_t relays() const { return m_relays; }
    int errorCount() const { return m_errorCount; }
    bool reloadPending() const { return m_reload; }
    bool zeroKeyPosted() const { return posted(Request::ZeroKey); }
    bool fullKeyPosted() const { return posted(Request::FullKey); }
    bool recalcPosted() const { return posted(Request::Recalculation); }
    const std::array<bool, 4>& present() const { return m_present; }
    bool restorePosted() const { return posted(Request::Restore); }
    const config::ConfigRecord& record() const { return m_record; }
    const NormalizationSession& session() const { return m_session; }

  private:
    // The tick carries these out in this order: step, calibration read, passport read, restore,
    // recalculation, key.
    enum class Request : std::uint8_t {
        SensorStep = 1 << 0,
        PassportRead = 1 << 1,
        Restore = 1 << 2,
        Recalculation = 1 << 3,
        ZeroKey = 1 << 4,
        FullKey = 1 << 5,
    };
    void post(Request r) { m_posted |= static_cast<std::uint8_t>(r); }
    void drop(Request r) { m_posted &= static_cast<std::uint8_t>(~static_cast<std::uint8_t>(r)); }
    bool posted(Request r) const { return m_posted & static_cast<std::uint8_t>(r); }
    // True once for a posted request, which is no longer posted then.
    bool take(Request r) {
        const bool was = posted(r);
        drop(r);
        return was;
    }

    void arm();
    void disarm();
    // A pause of the exchange; false when the window closed during it, and the tick then ends
    // at once, disarmed and counting nothing.
    [[nodiscard]] bool pause(int ms);
    void sendKey(link::ServiceKey key);
    ShownValues valuesFor(int mode, int sensor) const;
    bool stepToPresent();
    // The steps of a tick. The reads and writes return false when the tick ends with them;
    // sendPostedKey() returns true when a key went out, which always ends it.
    void runTick();
    bool readCalibration();
    void readPassport();
    bool writeRestore();
    bool writeRecalculation(const ShownValues& shown);
    bool sendPostedKey();
    void pollStatus();
    void noteSample();
    void reportResult();
    void forgetUnconfirmedWrite();

    link::Exchanges& m_exchanges;
    monitoring::StatusRecord& m_status;
    config::ConfigRecord& m_record;
    Host& m_host;
    ServiceModeView* m_view;

    std::int8_t m_selected = 0;
    std::int8_t m_mode = 0;
    std::uint8_t m_relays = 0;
    std::array<bool, 4> m_present{};
    bool m_reload = false;
    bool m_linkLost = false;
    // The enter request went out and no leave request since.
    bool m_entered = false;
    bool m_settingsInvalid = false;
    std::int8_t m_errorCount = 0;
    bool m_armed = false;
    std::uint8_t m_posted = 0;  // Request bits
    std::optional<std::uint16_t> m_zeroConfirmed, m_fullConfirmed;
    bool m_inTick = false;
    bool m_closedInTick = false;

    NormalizationSession m_session;
    // Times the stability samples.
    QElapsedTimer m_clock;
};

}  // namespace vel::normalization
