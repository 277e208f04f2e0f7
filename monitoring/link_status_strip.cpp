#include "monitoring/link_status_strip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>

#include "link/link_state.h"

namespace vel::monitoring {

LinkStatusStrip::LinkStatusStrip(link::LinkState* state, QWidget* parent)
    : QWidget(parent),
      m_state(state),
      m_stateLabel(new QLabel(this)),
      m_countersLabel(new QLabel(this)),
      m_ageLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("pLinkStatus"));
    m_stateLabel->setObjectName(QStringLiteral("lLinkState"));
    m_countersLabel->setObjectName(QStringLiteral("lLinkCounters"));
    m_ageLabel->setObjectName(QStringLiteral("lLastGood"));
    m_stateLabel->setAccessibleName(QStringLiteral("Состояние связи"));
    m_countersLabel->setAccessibleName(QStringLiteral("Счётчики обменов"));
    m_ageLabel->setAccessibleName(QStringLiteral("Последний ответ"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 1, 4, 1);
    row->addWidget(m_stateLabel);
    row->addStretch();
    row->addWidget(m_countersLabel);
    row->addSpacing(16);
    row->addWidget(m_ageLabel);
    m_timer.setObjectName(QStringLiteral("linkStatusTimer"));
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &LinkStatusStrip::refresh);
    refresh();
}

QString LinkStatusStrip::stateText() const {
    return m_state ? link::phaseText(m_state->phase()) : QStringLiteral("Нет данных о связи");
}

QString LinkStatusStrip::countersText() const {
    if (!m_state) return {};
    const link::LinkCounters c = m_state->counters();
    return QStringLiteral("Ответов: %1   Без ответа: %2   Ошибок CRC: %3")
        .arg(c.good)
        .arg(c.failed)
        .arg(c.crcFailures);
}

QString LinkStatusStrip::ageText() const {
    if (!m_state) return {};
    const qint64 age = m_state->msSinceLastGood();
    if (age < 0) return QStringLiteral("Верных ответов ещё не было");
    return QStringLiteral("Последний верный ответ: %1 с назад")
        .arg(locale().toString(double(age) / 1000.0, 'f', 1));
}

void LinkStatusStrip::refresh() {
    m_stateLabel->setText(stateText());
    m_countersLabel->setText(countersText());
    m_ageLabel->setText(ageText());
}

void LinkStatusStrip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refresh();
    m_timer.start();
}

void LinkStatusStrip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}

}  // namespace vel::monitoring
