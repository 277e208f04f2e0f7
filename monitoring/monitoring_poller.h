#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

#include "common/mirror_sink.h"
#include "device/status_record.h"
#include "link/exchanges.h"
#include "monitoring/status_view.h"

namespace vel::monitoring {

// The poll and decode ticks of the monitoring window, without any widget: `Timer1` performs one
// status read, `Timer2` (5 ms later) judges the record and asks the window to show it.
class MonitoringPoller : public QObject {
    Q_OBJECT
  public:
    static constexpr int kDecodeLagMs = 5;

    MonitoringPoller(link::Exchanges& exchanges, StatusRecord& status, MirrorSink& mirror,
                     QObject* parent = nullptr);

    // The switch routine; does nothing when the switch already has this value.
    void setPolling(bool on, int intervalMs);
    bool polling() const { return m_polling; }
    // Closing step after switching off: neither timer may fire again.
    void stopTimers();

    void resetPollCounter() { m_pollCount = 0; }
    void resetDecodeCounter() { m_decodeCount = 0; }
    std::int32_t pollCount() const { return m_pollCount; }
    std::uint32_t decodeCount() const { return m_decodeCount; }
    bool exchangeFailed() const { return m_exchangeFailed; }
    bool crcGood() const { return m_crcGood; }
    const StatusRecord& status() const { return m_status; }
    // When the last status read ended: the one clock reading of a poll.
    QDateTime polledAt() const { return QDateTime::fromMSecsSinceEpoch(m_polledAtMs); }
    // Its local time of day, for the log and the event list.
    QTime polledTime() const { return localTimeOfDay(m_polledAtMs); }

    QTimer& pollTimer() { return m_timer1; }
    QTimer& decodeTimer() { return m_timer2; }

    void pollTick();
    void decodeTick();

  signals:
    // The CRC verdict as the window caption, at the start of every decode tick.
    void captionChanged(const QString& caption);
    // After the counters moved: show the record, feed the chart and the log.
    void decoded();
    // After every status read, failed or not: the record holds what arrived.
    void polled();

  private:
    link::Exchanges& m_exchanges;
    StatusRecord& m_status;
    MirrorSink& m_mirror;
    QTimer m_timer1;
    QTimer m_timer2;
    bool m_polling = false;
    std::int32_t m_pollCount = 0;
    std::uint32_t m_decodeCount = 0;
    bool m_exchangeFailed = false;
    bool m_crcGood = false;
    // Milliseconds since the epoch: taking the local time costs more than the clock, and most
    // polls never ask for it.
    qint64 m_polledAtMs = QDateTime::currentMSecsSinceEpoch();
};

}  // namespace vel::monitoring
