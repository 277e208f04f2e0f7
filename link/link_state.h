#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <cstdint>

#include "link/link_error.h"

namespace vel::link {

enum class LinkPhase {
    NotConnected,
    Connecting,
    Answering,     // the last exchange got a good reply
    NoAnswer,      // the last exchange timed out or failed
    Damaged,       // the last reply arrived with a bad CRC
    Closed,        // the device closed or reset the connection
    Reconnecting,  // the link was lost and the tool is dialling the same device again
};

struct LinkCounters {
    std::uint64_t good = 0;
    std::uint64_t failed = 0;
    std::uint64_t crcFailures = 0;
};

// The one link state of the tool. The exchanges report every outcome here and the windows only
// observe it, so no window has to infer the state from its own caption.
class LinkState : public QObject {
    Q_OBJECT
  public:
    explicit LinkState(QObject* parent = nullptr);

    LinkPhase phase() const { return m_phase; }
    // A connection is up, answering or not, until it is given back: also while its replies fail
    // and after the device closed it, so the owner can still end it in order.
    bool connected() const;
    LinkCounters counters() const { return m_counters; }
    // Milliseconds since the last good reply, -1 when none arrived since the connect.
    qint64 msSinceLastGood() const;
    // A short Russian description for status lines, with the age of the last good reply.
    QString text() const;
    // Where the link points ("127.0.0.1:8888"), empty while not connected.
    QString endpoint() const { return m_endpoint; }

    void setConnecting(const QString& endpoint);
    // Starts a new session: counters and the age of the last good reply restart.
    void setConnected(const QString& endpoint);
    void setDisconnected();
    // The link was lost and attempt `attempt` (from 1) to reach the same device is under way or
    // waits its turn. Exchange outcomes do not change the phase meanwhile.
    void setReconnecting(int attempt);
    // Attempt number while reconnecting, 0 otherwise.
    int reconnectAttempt() const { return m_phase == LinkPhase::Reconnecting ? m_attempt : 0; }
    // The same device answers again on a new connection: the session goes on (counters kept) and
    // a later loss is signalled again. `gapMs` is how long the link was down.
    void setResumed(qint64 gapMs);

    void reportGood();
    void reportCrcFailure();
    void reportFailure(LinkError::Kind kind);

  signals:
    void changed();
    // The device closed or reset the connection: raised once per session, whatever the replies
    // after it say.
    void lostByDevice();
    // The link came back to the same device after a loss of `gapMs` milliseconds; windows that
    // poll go on, marking the gap.
    void resumed(qint64 gapMs);

  private:
    void setPhase(LinkPhase phase);

    LinkPhase m_phase = LinkPhase::NotConnected;
    LinkCounters m_counters;
    QElapsedTimer m_lastGood;
    QString m_endpoint;
    bool m_lostSignalled = false;
    int m_attempt = 0;
};

QString phaseText(LinkPhase phase);

}  // namespace vel::link
