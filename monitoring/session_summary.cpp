/*
 * Tallies one CSV recording session: start resets and begins counting, add classifies each
 * exchange as failed, bad CRC or good, keeping any nonzero error codes, and finish turns the
 * tallies into a "monitoring" history event and resets.
 */
#include "monitoring/session_summary.h"

#include <QJsonArray>
#include <QJsonObject>
#include <algorithm>

namespace vel::monitoring {

void SessionSummary::start(const QString& csvPath, const QDateTime& at) {
    *this = SessionSummary{};
    m_running = true;
    m_csv = csvPath;
    m_started = at;
}

void SessionSummary::add(const StatusRecord& status, bool exchangeFailed, bool crcGood) {
    if (!m_running) return;
    // Every exchange counts, so exchanges is at least faults plus badCrc.
    ++m_exchanges;
    if (exchangeFailed) {
        ++m_failed;
        return;
    }
    if (!crcGood) {
        ++m_badCrc;
        return;
    }
    // Only a good reply says what the device reports.
    if (status.errorCode() != 0) m_errorCodes.insert(status.errorCode());
}

HistoryEvent SessionSummary::finish(const QDateTime& at) {
    HistoryEvent e;
    e.kind = "monitoring";
    e.time = at;
    QList<int> codes = m_errorCodes.values();
    // Sorted so the codes come out in ascending order.
    std::sort(codes.begin(), codes.end());
    QJsonArray errors;
    for (int c : codes) errors.append(c);
    e.details = {{"csv", m_csv},
                 {"started", m_started.toUTC().toString(Qt::ISODateWithMs)},
                 {"durationS", double(m_started.msecsTo(at)) / 1000.0},
                 {"exchanges", m_exchanges},
                 {"faults", m_failed},
                 {"badCrc", m_badCrc},
                 {"errors", errors}};
    *this = SessionSummary{};
    return e;
}

}  // namespace vel::monitoring
