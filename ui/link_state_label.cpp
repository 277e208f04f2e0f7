#include "ui/link_state_label.h"

#include <QTimer>

#include "link/link_state.h"

namespace vel {

LinkStateLabel::LinkStateLabel(link::LinkState* state, QString prefix, QWidget* parent)
    : QLabel(parent), m_state(state), m_prefix(std::move(prefix)) {
    setObjectName(QStringLiteral("lLinkState"));
    setAccessibleName(QStringLiteral("Состояние связи"));
    if (!m_state) return;
    connect(m_state, &link::LinkState::changed, this, &LinkStateLabel::refresh);
    auto* ticker = new QTimer(this);
    ticker->setInterval(1000);
    connect(ticker, &QTimer::timeout, this, &LinkStateLabel::refresh);
    ticker->start();
    refresh();
}

void LinkStateLabel::refresh() {
    setText(m_prefix + m_state->text());
}

}  // namespace vel
