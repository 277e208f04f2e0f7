#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace vel {

// One thing the tool did with a device, as the history keeps it. Plain data, so the windows
// and sessions that report it know nothing of where it is stored.
struct HistoryEvent {
    // "load", "backup", "write", "normalization", "record", "monitoring", "file"
    QString kind;
    QDateTime time;  // when the device work ended
    QString serial;  // the device's serial number; empty when unknown (a CSV file)
    QString deviceType;
    QJsonObject passport;  // the passport's fields as last read, when known
    QByteArray image;      // a 2048-byte configuration image, or empty
    QJsonObject details;   // what the kind carries: changes and result, codes, CSV and summary
    QString technician;    // filled from the settings when empty
    QString toolVersion;   // filled with the running tool's version when empty
    // Names the event for good: the same event sent twice (a replay, a second import) is
    // stored once. Made at random when empty.
    QString uid;
};

// Where events go. record() returns at once: nothing the tool does with the device waits for
// the history.
class HistorySink {
  public:
    virtual ~HistorySink() = default;
    virtual void record(const HistoryEvent& event) = 0;
};

}  // namespace vel
