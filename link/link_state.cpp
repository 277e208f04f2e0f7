/*
 * Keeps the tool's link phase, outcome counters and the time of the last good reply. The
 * connection calls set the phase outright, while the three report calls count an outcome and move
 * the phase only outside NotConnected and Reconnecting, and reportFailure also outside Closed.
 * Each of these calls emits changed(), even when the phase stays the same.
 */
#include "link/link_state.h"

namespace vel::link {

LinkState::LinkState(QObject* parent) : QObject(parent) {}

QString phaseText(LinkPhase phase) {
    switch (phase) {
        case LinkPhase::NotConnected:
            return QStringLiteral("Нет подключения");
        case LinkPhase::Connecting:
            return QStringLiteral("Подключение…");
        case LinkPhase::Answering:
            return QStringLiteral("Связь есть");
        case LinkPhase::NoAnswer:
            return QStringLiteral("Нет ответа");
        case LinkPhase::Damaged:
            return QStringLiteral("Ответы искажены (CRC)");
        case LinkPhase::Closed:
            return QStringLiteral("Связь разорвана прибором");
        case LinkPhase::Reconnecting:
            return QStringLiteral("Переподключение…");
    }
    // Reached only for a value outside the enumerators; the text is then empty.
    return {};
}

bool LinkState::connected() const {
    // Reconnecting, NoAnswer, Damaged and Closed all count as connected.
    return m_phase != LinkPhase::NotConnected && m_phase != LinkPhase::Connecting;
}

qint64 LinkState::msSinceLastGood() const {
    return m_lastGood.isValid() ? m_lastGood.elapsed() : -1;
}

QString LinkState::text() const {
    QString s = phaseText(m_phase);
    if (m_phase == LinkPhase::NotConnected || m_phase == LinkPhase::Connecting) return s;
    if (m_phase == LinkPhase::Reconnecting)
        return QStringLiteral("Переподключение… (попытка %1)").arg(m_attempt);
    const qint64 age = msSinceLastGood();
    if (age < 0) {
        return m_phase == LinkPhase::Answering ? QStringLiteral("Подключено, ответов ещё не было")
                                               : s + QStringLiteral(", ответов ещё не было");
    }
    // A good reply less than two seconds old needs no age.
    if (m_phase == LinkPhase::Answering && age < 2000) return s;
    // Whole seconds, truncated: a NoAnswer phase with the last good reply 4500 ms ago shows the
    // phase text followed by an age of 4 s.
    return s + QStringLiteral(", последний ответ %1 с назад").arg(age / 1000);
}

void LinkState::setPhase(LinkPhase phase) {
    m_phase = phase;
    emit changed();
}

void LinkState::setConnecting(const QString& endpoint) {
    m_endpoint = endpoint;
    setPhase(LinkPhase::Connecting);
}

void LinkState::setConnected(const QString& endpoint) {
    m_endpoint = endpoint;
    m_counters = {};
    // Invalidated so msSinceLastGood() returns -1 and text() says no reply has come until the
    // first good one of this session.
    m_lastGood.invalidate();
    m_lostSignalled = false;
    setPhase(LinkPhase::Answering);
}

void LinkState::setDisconnected() {
    m_endpoint.clear();
    setPhase(LinkPhase::NotConnected);
}

void LinkState::setReconnecting(int attempt) {
    m_attempt = attempt;
    setPhase(LinkPhase::Reconnecting);
}

void LinkState::setResumed(qint64 gapMs) {
    m_attempt = 0;
    m_lostSignalled = false;
    setPhase(LinkPhase::Answering);
    emit resumed(gapMs);
}

void LinkState::reportGood() {
    ++m_counters.good;
    m_lastGood.start();
    // The timer and counter still update, so a reply while reconnecting counts, but the phase
    // stays as the connection calls set it.
    if (m_phase == LinkPhase::NotConnected || m_phase == LinkPhase::Reconnecting) {
        emit changed();
        return;
    }
    setPhase(LinkPhase::Answering);
}

void LinkState::reportCrcFailure() {
    ++m_counters.crcFailures;
    if (m_phase == LinkPhase::NotConnected || m_phase == LinkPhase::Reconnecting) {
        emit changed();
        return;
    }
    setPhase(LinkPhase::Damaged);
}

void LinkState::reportFailure(LinkError::Kind kind) {
    ++m_counters.failed;
    if (m_phase == LinkPhase::NotConnected || m_phase == LinkPhase::Closed ||
        m_phase == LinkPhase::Reconnecting) {
        emit changed();
        return;
    }
    if (kind == LinkError::Kind::Closed) {
        setPhase(LinkPhase::Closed);
        // A reply counted after the loss (a fake, a late buffer) leaves Closed; a second loss
        // must not end the session twice.
        if (!m_lostSignalled) {
            m_lostSignalled = true;
            emit lostByDevice();
        }
        return;
    }
    // Every kind but Closed, whether Timeout, ConnectFailed, Io or Busy, ends in NoAnswer.
    setPhase(LinkPhase::NoAnswer);
}

}  // namespace vel::link
