/*
 * Keeps a label's text in step with a link state. The constructor connects the state's change
 * signal and a one-second timer to refresh. Refresh writes the prefix plus either the state's own
 * text or, for an on-demand window while the link is answering, the age of the last exchange in
 * whole seconds.
 */
#include "ui/link_state_label.h"

#include <QTimer>

#include "link/link_state.h"

namespace vel {

LinkStateLabel::LinkStateLabel(link::LinkState* state, QString prefix, QWidget* parent,
                               Polling polling)
    : QLabel(parent), m_state(state), m_prefix(std::move(prefix)), m_polling(polling) {
    setObjectName(QStringLiteral("lLinkState"));
    if (!m_state) return;
    connect(m_state, &link::LinkState::changed, this, &LinkStateLabel::refresh);
    auto* ticker = new QTimer(this);
    ticker->setInterval(1000);
    connect(ticker, &QTimer::timeout, this, &LinkStateLabel::refresh);
    ticker->start();
    refresh();
}

void LinkStateLabel::refresh() {
    if (m_polling == Polling::OnDemand && m_state->phase() == link::LinkPhase::Answering) {
        const qint64 age = m_state->msSinceLastGood();
        // A negative age gives the line without an age; otherwise the age is in whole seconds, so
        // 2500 ms shows as 2.
        setText(m_prefix + (age < 0
                                ? QStringLiteral("соединение открыто")
                                : QStringLiteral("соединение открыто, последний обмен %1 с назад")
                                      .arg(age / 1000)));
        return;
    }
    setText(m_prefix + m_state->text());
}

}  // namespace vel
