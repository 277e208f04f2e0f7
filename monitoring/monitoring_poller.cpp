#include "monitoring/monitoring_poller.h"

#include <exception>

#include "link/link_state.h"
#include "monitoring/status_view.h"

namespace vel::monitoring {

MonitoringPoller::MonitoringPoller(link::Exchanges& exchanges, StatusRecord& status,
                                   MirrorSink& mirror, QObject* parent)
    : QObject(parent), m_exchanges(exchanges), m_status(status), m_mirror(mirror) {
    setObjectName(QStringLiteral("monitoringPoller"));
    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer2.setObjectName(QStringLiteral("Timer2"));
    m_timer1.setParent(this);
    m_timer2.setParent(this);
    // Intervals go down to 3 ms; a coarse timer would stretch them.
    m_timer1.setTimerType(Qt::PreciseTimer);
    m_timer2.setTimerType(Qt::PreciseTimer);
    m_timer1.setInterval(100);
    connect(&m_timer1, &QTimer::timeout, this, &MonitoringPoller::pollTick);
    connect(&m_timer2, &QTimer::timeout, this, &MonitoringPoller::decodeTick);
}

void MonitoringPoller::setPolling(bool on, int intervalMs) {
    if (on == m_polling) return;
    m_polling = on;
    m_timer1.setInterval(intervalMs);
    m_timer2.setInterval(intervalMs + kDecodeLagMs);
    if (on) {
        m_timer1.start();
    } else {
        m_timer1.stop();
    }
    m_mirror.send(on ? QByteArrayLiteral("Monitoring True")
                     : QByteArrayLiteral("Monitoring False"));
}

void MonitoringPoller::stopTimers() {
    m_timer1.stop();
    m_timer2.stop();
}

void MonitoringPoller::pollTick() {
    if (!m_timer1.isActive()) return;
    // While the link is dialled again there is nothing to ask: no row, no decode, a gap.
    if (const link::LinkState* state = m_exchanges.linkState();
        state && state->phase() == link::LinkPhase::Reconnecting) {
        return;
    }
    // Restarted (polling switched off and on) while this poller's last request still waits.
    if (m_exchanges.busy()) return;
    m_timer1.stop();
    // Wraps like the device-side counter would instead of overflowing.
    m_pollCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(m_pollCount) + 1u);
    try {
        m_exchanges.statusRead(link::kMonitoringStatus, m_status.span());
        m_exchangeFailed = false;
    } catch (const std::exception&) {
        m_exchangeFailed = true;
    }
    m_polledAtMs = QDateTime::currentMSecsSinceEpoch();
    m_timer1.start();
    if (!m_polling) {
        m_timer2.stop();
    } else if (!m_timer2.isActive()) {
        m_timer2.start();
    }
    emit polled();
}

void MonitoringPoller::decodeTick() {
    const link::CrcCheck check = m_status.crc();
    m_crcGood = check.ok();
    emit captionChanged(crcCaption(check));
    m_timer2.stop();
    ++m_decodeCount;
    emit decoded();
}

}  // namespace vel::monitoring
