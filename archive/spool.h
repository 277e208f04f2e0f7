#pragma once

#include <QJsonObject>
#include <QString>
#include <vector>

#include "common/history_sink.h"
#include "common/outcome.h"

namespace vel::archive {

QJsonObject eventToJson(const HistoryEvent& event);
HistoryEvent eventFromJson(const QJsonObject& json);

// Events that could not reach the archive, one JSON object a line, kept until they do. The file
// is rewritten whole on every change (writeWholeFile), so a crash leaves the old or the new
// list, never half a line.
class Spool {
  public:
    explicit Spool(QString path) : m_path(std::move(path)) {}
    const QString& path() const { return m_path; }

    Done append(const HistoryEvent& event);
    // The events in the order they came; a line that is no event is skipped.
    std::vector<HistoryEvent> read() const;
    // Keeps only the events after the first `count`; removes the file when none is left.
    Done dropFirst(std::size_t count);
    bool empty() const;

  private:
    QString m_path;
};

}  // namespace vel::archive
