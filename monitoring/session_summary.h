#pragma once

#include <QDateTime>
#include <QSet>
#include <QString>
#include <cstdint>

#include "common/history_sink.h"
#include "device/status_record.h"

namespace vel::monitoring {

// What one CSV recording saw, for the device history: its file, how long it ran, the exchanges,
// the failed ones and those with a bad CRC, and every error code the device reported.
class SessionSummary {
  public:
    void start(const QString& csvPath, const QDateTime& at);
    void add(const StatusRecord& status, bool exchangeFailed, bool crcGood);
    bool running() const { return m_running; }
    // The "monitoring" event of the recording; the summary is empty again afterwards.
    HistoryEvent finish(const QDateTime& at);

  private:
    bool m_running = false;
    QString m_csv;
    QDateTime m_started;
    int m_exchanges = 0, m_failed = 0, m_badCrc = 0;
    QSet<int> m_errorCodes;
};

}  // namespace vel::monitoring
