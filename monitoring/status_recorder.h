#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QLocale>
#include <QString>
#include <memory>
#include <optional>

#include "common/outcome.h"
#include "device/status_record.h"
#include "monitoring/caption_files.h"

namespace vel::monitoring {

class StatusCsvWriter;

// The monitoring window's "Запись CSV": every status received a row, time-stamped when it
// arrived and independent of what the window shows (failed and bad-CRC ones marked), the flags
// changed since the last intact status in a last column, the seconds counted from the start.
// A failure ends the recording and keeps what was written before it.
class StatusRecorder {
  public:
    StatusRecorder();
    ~StatusRecorder();

    // "data/Мониторинг <date> <time>.csv" in `dataFolder`, the name offered first.
    static QString suggestedPath(const QString& dataFolder, const QDateTime& now);

    // Creates (or replaces) `path` and writes its header: numbers in `locale`, the flag columns
    // named after the first items of `captions`. The failure names the file and the cause.
    Done start(const QString& path, const QLocale& locale, const ListCaptions& captions);
    // One row for the exchange that ended at `at`: the status as received (its CRC judged
    // here), or the last one repeated and marked when the exchange failed.
    Done append(const StatusRecord& status, bool exchangeFailed, const QDateTime& at);
    // A row marking a break in the link of `gapMs` that has just ended: the last status again,
    // marked as not answered, its events cell saying how long the break was.
    Done appendBreak(const StatusRecord& last, qint64 gapMs, const QDateTime& at);
    // Ends the recording; nothing to do when none runs.
    Done stop();
    bool recording() const { return m_writer != nullptr; }

    // What the status strip shows while recording.
    struct Progress {
        QString path;
        qint64 rows = 0;
        qint64 bytes = 0;
        qint64 elapsedMs = 0;
    };
    Progress progress() const;

  private:
    Done write(const StatusRecord& status, bool exchangeFailed, bool crcGood, const QString& events,
               const QDateTime& at);

    std::unique_ptr<StatusCsvWriter> m_writer;
    QString m_path;
    QElapsedTimer m_clock;
    ListCaptions m_captions;
    std::optional<StatusRecord> m_lastGood;
    QLocale m_locale;
};

}  // namespace vel::monitoring
