/*
 * Shows flag changes and free-text notes as timestamped rows of a list inside a group box, and
 * drops the oldest rows once there are more than kMaxEntries. add and addNote both append rows,
 * trim from the front, and scroll to the newest row only when the list was empty, had no current
 * row, or had its last row current. A user who has selected an older row is therefore not pulled
 * away. entries returns the row texts oldest first.
 */
#include "monitoring/event_log_panel.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace vel::monitoring {

EventLogPanel::EventLogPanel(QWidget* parent)
    : QGroupBox(QStringLiteral("События"), parent), m_list(new QListWidget(this)) {
    setObjectName(QStringLiteral("gbEvents"));
    m_list->setObjectName(QStringLiteral("lbEvents"));
    m_list->setAccessibleName(QStringLiteral("События"));
    // Uniform item sizes let the list skip measuring each row, which matters with up to
    // kMaxEntries rows.
    m_list->setUniformItemSizes(true);
    QFont small = m_list->font();
    small.setPixelSize(11);
    m_list->setFont(small);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(2, 2, 2, 2);
    fill->addWidget(m_list);
}

void EventLogPanel::add(const QTime& at, const std::vector<FlagEvent>& events) {
    // An empty batch adds no row and does not scroll.
    if (events.empty()) return;
    // One time string serves the whole batch, so every change found in one status carries the same
    // timestamp.
    const QString time = at.toString(QStringLiteral("HH:mm:ss.zzz"));
    // Checked before the new rows go in, because afterwards the current row is no longer the last
    // one.
    const bool atBottom = m_list->count() == 0 || m_list->currentRow() == m_list->count() - 1 ||
                          m_list->currentRow() < 0;
    for (const FlagEvent& e : events) {
        auto* item =
            new QListWidgetItem(time + QStringLiteral("  ") + e.caption.trimmed() +
                                    (e.on ? QStringLiteral(": вкл") : QStringLiteral(": выкл")),
                                m_list);
        // Only an error-list flag turning on is red; the same flag turning off keeps the default
        // colour.
        if (e.isError() && e.on) item->setForeground(QColor(192, 0, 0));
    }
    while (m_list->count() > kMaxEntries) delete m_list->takeItem(0);
    if (atBottom) m_list->scrollToBottom();
}

void EventLogPanel::addNote(const QTime& at, const QString& text) {
    // Same bottom test as in add, for the same reason.
    const bool atBottom = m_list->count() == 0 || m_list->currentRow() == m_list->count() - 1 ||
                          m_list->currentRow() < 0;
    auto* item = new QListWidgetItem(
        at.toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("  ") + text, m_list);
    // Notes are italic, which sets them apart from flag changes.
    QFont italic = item->font();
    italic.setItalic(true);
    item->setFont(italic);
    while (m_list->count() > kMaxEntries) delete m_list->takeItem(0);
    if (atBottom) m_list->scrollToBottom();
}

void EventLogPanel::clear() {
    m_list->clear();
}

QStringList EventLogPanel::entries() const {
    QStringList texts;
    // Rows are read by index from 0 to count - 1, so the oldest row comes first.
    for (int i = 0; i < m_list->count(); ++i) texts << m_list->item(i)->text();
    return texts;
}

}  // namespace vel::monitoring
