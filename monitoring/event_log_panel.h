#pragma once

#include <QGroupBox>
#include <QTime>
#include <vector>

#include "monitoring/flag_events.h"

class QListWidget;

namespace vel::monitoring {

// "События": every change of a check-list flag with its time, newest at the bottom, an error
// that comes on in red. Keeps the newest kMaxEntries.
class EventLogPanel : public QGroupBox {
    Q_OBJECT
  public:
    static constexpr int kMaxEntries = 1000;

    explicit EventLogPanel(QWidget* parent = nullptr);

    void add(const QTime& at, const std::vector<FlagEvent>& events);
    // A line of its own that is no flag change (the link broke, came back).
    void addNote(const QTime& at, const QString& text);
    QStringList entries() const;
    void clear();

  private:
    QListWidget* m_list;
};

}  // namespace vel::monitoring
