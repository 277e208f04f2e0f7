/*
 * Drives reconnection with a single-shot timer: start() hangs up and schedules attempt 1, each
 * timeout dials, and dialled() either schedules the next attempt or ends the run. With a known
 * serial, a successful connect must identify the same device; a different serial stops the run
 * with refused(), while a match or an empty serial resumes the link state and emits resumed().
 */
#include "link/reconnector.h"

#include <algorithm>

#include "link/link_state.h"

namespace vel::link {

Reconnector::Reconnector(LinkState& state, Hooks hooks, QObject* parent)
    : QObject(parent), m_state(state), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("reconnector"));
    m_retry.setObjectName(QStringLiteral("reconnectTimer"));
    m_retry.setSingleShot(true);
    connect(&m_retry, &QTimer::timeout, this, &Reconnector::onRetry);
}

int Reconnector::delayMs(int attempt) {
    if (attempt <= 1) return kFirstDelayMs;
    // The shift stops at 4 so it cannot overflow: attempt 2 waits 2000 ms, 4 waits 8000, and 5
    // would wait 16000 but is capped at 10000.
    const int shift = std::min(attempt - 1, 4);
    return std::min(kFirstDelayMs << shift, kLongestDelayMs);
}

void Reconnector::start() {
    if (m_running) return;
    m_running = true;
    m_dialling = false;
    m_attempt = 0;
    m_down.start();
    if (m_hooks.hangUp) m_hooks.hangUp();
    scheduleNext();
}

void Reconnector::cancel() {
    if (!m_running) return;
    m_retry.stop();
    m_running = false;
    if (m_dialling && m_hooks.hangUp) m_hooks.hangUp();
    m_dialling = false;
}

void Reconnector::scheduleNext() {
    ++m_attempt;
    m_state.setReconnecting(m_attempt);
    m_retry.start(delayMs(m_attempt));
}

void Reconnector::onRetry() {
    if (!m_running) return;
    m_dialling = true;
    if (m_hooks.dial) m_hooks.dial();
}

void Reconnector::dialled(bool ok) {
    // A late answer after cancel(), or a second answer to one dial, is dropped.
    if (!m_running || !m_dialling) return;
    m_dialling = false;
    if (!ok) {
        scheduleNext();
        return;
    }
    if (!m_serial.isEmpty()) {
        const std::optional<QString> serial =
            m_hooks.identify ? m_hooks.identify() : std::optional<QString>();
        if (!m_running) return;  // cancelled while the read let events through
        if (!serial) {
            // Something accepts the connection but does not answer as a device yet: try again.
            if (m_hooks.hangUp) m_hooks.hangUp();
            scheduleNext();
            return;
        }
        if (*serial != m_serial) {
            m_running = false;
            if (m_hooks.hangUp) m_hooks.hangUp();
            emit refused(QStringLiteral("По адресу %1 отвечает другой прибор (зав. номер «%2», "
                                        "а был «%3»). Переподключение остановлено, связь "
                                        "разорвана.")
                             .arg(m_address, *serial, m_serial));
            return;
        }
    }
    m_running = false;
    // The gap is measured from start(), so it covers all attempts and their pauses.
    const qint64 gap = m_down.elapsed();
    m_state.setResumed(gap);
    emit resumed(gap);
}

}  // namespace vel::link
