/*
 * Builds a two-line strip from a link state and an optional recorder, and re-reads both on a
 * timer. refresh sets each label from its text method, and the recording line is hidden whenever
 * its text is empty. The timer runs only while the strip is shown: showEvent refreshes at once and
 * starts it, and hideEvent stops it. With a null state, the first line shows a fixed placeholder
 * and the other two are empty.
 */
#include "monitoring/link_status_strip.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

#include "link/link_state.h"
#include "monitoring/status_recorder.h"
#include "monitoring/status_view.h"

namespace vel::monitoring {

LinkStatusStrip::LinkStatusStrip(link::LinkState* state, QWidget* parent)
    : QWidget(parent),
      m_state(state),
      m_stateLabel(new QLabel(this)),
      m_countersLabel(new QLabel(this)),
      m_ageLabel(new QLabel(this)),
      m_recordingLabel(new QLabel(this)) {
    setObjectName(QStringLiteral("pLinkStatus"));
    m_stateLabel->setObjectName(QStringLiteral("lLinkState"));
    m_countersLabel->setObjectName(QStringLiteral("lLinkCounters"));
    m_ageLabel->setObjectName(QStringLiteral("lLastGood"));
    m_recordingLabel->setObjectName(QStringLiteral("lRecording"));
    // Plain text, so a file name in the recording line is never taken as markup.
    m_recordingLabel->setTextFormat(Qt::PlainText);
    // The line stays hidden until something records; refresh shows it.
    m_recordingLabel->hide();
    // The lines are read as what they say, and announced when that changes: what each is for
    // goes in its description, never in a fixed name.
    m_stateLabel->setAccessibleDescription(QStringLiteral("Состояние связи"));
    m_countersLabel->setAccessibleDescription(QStringLiteral("Счётчики обменов"));
    m_ageLabel->setAccessibleDescription(QStringLiteral("Последний ответ"));
    auto* lines = new QVBoxLayout(this);
    lines->setContentsMargins(4, 1, 4, 1);
    lines->setSpacing(1);
    auto* row = new QHBoxLayout;
    lines->addLayout(row);
    lines->addWidget(m_recordingLabel);
    row->addWidget(m_stateLabel);
    row->addStretch();
    row->addWidget(m_countersLabel);
    row->addSpacing(16);
    row->addWidget(m_ageLabel);
    m_timer.setObjectName(QStringLiteral("linkStatusTimer"));
    m_timer.setInterval(kRefreshMs);
    connect(&m_timer, &QTimer::timeout, this, &LinkStatusStrip::refresh);
    // Fills the labels once, so the strip has text before it is first shown; the timer is not
    // started here.
    refresh();
}

QString LinkStatusStrip::stateText() const {
    // Without a state there is nothing to ask about the phase.
    return m_state ? link::phaseText(m_state->phase()) : QStringLiteral("Нет данных о связи");
}

QString LinkStatusStrip::countersText() const {
    if (!m_state) return {};
    // The counters are copied once, so all three numbers come from one read.
    const link::LinkCounters c = m_state->counters();
    return QStringLiteral("Ответов: %1   Без ответа: %2   Ошибок CRC: %3")
        .arg(c.good)
        .arg(c.failed)
        .arg(c.crcFailures);
}

QString LinkStatusStrip::ageText() const {
    if (!m_state) return {};
    const qint64 age = m_state->msSinceLastGood();
    // A negative age means no good status has arrived yet.
    if (age < 0) return QStringLiteral("Верных ответов ещё не было");
    return QStringLiteral("Последний верный ответ: %1 с назад")
        .arg(locale().toString(double(age) / 1000.0, 'f', 1));
}

QString LinkStatusStrip::recordingText() const {
    // With no recorder, or one that is not recording, the text is empty, and refresh then hides
    // the line.
    if (!m_recorder || !m_recorder->recording()) return {};
    const StatusRecorder::Progress p = m_recorder->progress();
    // Below one mebibyte the size is shown in kilobytes. For example, 512000 bytes gives 500.0 KB
    // and 3145728 bytes gives 3.0 MB.
    const bool megabytes = p.bytes >= 1024 * 1024;
    const QString size =
        locale().toString(double(p.bytes) / (megabytes ? 1024.0 * 1024.0 : 1024.0), 'f', 1) +
        (megabytes ? QStringLiteral(" МБ") : QStringLiteral(" КБ"));
    return QStringLiteral("Запись CSV: %1 — строк: %2, %3, %4")
        .arg(QFileInfo(p.path).fileName())
        .arg(p.rows)
        .arg(elapsedText(p.elapsedMs), size);
}

void LinkStatusStrip::refresh() {
    m_stateLabel->setText(stateText());
    m_countersLabel->setText(countersText());
    m_ageLabel->setText(ageText());
    const QString recording = recordingText();
    m_recordingLabel->setText(recording);
    // The tooltip repeats the recording test, so it is cleared together with the line.
    m_recordingLabel->setToolTip(m_recorder && m_recorder->recording()
                                     ? QDir::toNativeSeparators(m_recorder->progress().path)
                                     : QString());
    // An empty recording text hides the second line, and the layout gives its space back.
    m_recordingLabel->setVisible(!recording.isEmpty());
}

void LinkStatusStrip::showEvent(QShowEvent* event) {
    // Refreshed at once, so a strip shown again after a hide does not show stale text until the
    // first tick.
    QWidget::showEvent(event);
    refresh();
    m_timer.start();
}

void LinkStatusStrip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Stopped while hidden, so the strip does no reads while it cannot be seen.
    m_timer.stop();
}

}  // namespace vel::monitoring
