#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <optional>

#include "common/outcome.h"
#include "device/status_record.h"

namespace vel::monitoring {

// The events cell of a row that marks a break in the link ("Перерыв связи 4,2 с"): the row
// after which the device answered again on a new connection. Readers cut the chart there.
inline constexpr char kLinkBreakEvent[] = "Перерыв связи";
QString linkBreakEvent(double seconds, const QLocale& locale);

// One decoded status as a recording keeps it. A failed exchange repeats the last record with
// `exchangeFailed` set; rows are marked, never dropped.
struct StatusSample {
    QDateTime at;           // local time of the decode
    double elapsedSeconds;  // since the recording started
    StatusRecord status;
    bool exchangeFailed = false;
    bool crcGood = true;
    // The flags that changed with this status ("Вход 1: вкл, …"), for the events column.
    QString events;
};

// The columns and the text of a status CSV, without any file: a header naming every column
// (Russian, as the monitoring window's captions) and one row per sample. Text fields are quoted
// as RFC 4180 says, and one that a spreadsheet would take for a formula gets a leading
// apostrophe; plain numbers stay as they are.
class StatusCsvFormat {
  public:
    static constexpr int kFlagLists = 5;

    // The separator is ';' where the locale's decimal mark is ',' (Excel in a Russian locale
    // opens such a file as it is), otherwise ','; a given separator overrides that.
    // `captions` replaces the check-list captions of lists 4..8 (8 each), as caption files do.
    explicit StatusCsvFormat(const QLocale& locale = QLocale(),
                             std::optional<QChar> separator = std::nullopt,
                             const QList<QStringList>& captions = {});

    QChar separator() const { return m_separator; }
    // Adds a last column, "События", holding each sample's flag changes.
    void addEventsColumn();
    QStringList columns() const { return m_columns; }
    QString header() const;
    QString row(const StatusSample& sample) const;
    // One field as written: quoted when it holds the separator, a quote or a line break.
    QString field(const QString& text) const;

  private:
    QString number(double value, int decimals) const;

    QLocale m_locale;
    QChar m_separator;
    QStringList m_columns;
    bool m_events = false;
};

// Records a status CSV: UTF-8 with a byte order mark, CR LF line ends, flushed at least once a
// second so that a crash loses at most a second. A failed write closes the file and keeps the
// whole lines written before it; the file always ends on a whole row (or the header).
class StatusCsvWriter {
  public:
    explicit StatusCsvWriter(StatusCsvFormat format = StatusCsvFormat());
    ~StatusCsvWriter();

    // Creates (or replaces) the file and writes the byte order mark and the header. A failure's
    // reason names the file and the cause, in Russian; a file whose header could not be written
    // is removed, and a link, pipe or device at `path` is refused.
    Done open(const QString& path);
    Done append(const StatusSample& sample);
    Done close();

    bool isOpen() const { return m_file.isOpen(); }
    qint64 rows() const { return m_rows; }
    qint64 bytes() const { return m_whole; }
    const StatusCsvFormat& format() const { return m_format; }

  private:
    Done write(const QByteArray& bytes);
    Done flush();
    // Closes the file after a failed write or flush (errno `err`) and says why.
    Done stopOnFailure(int err);

    StatusCsvFormat m_format;
    QFile m_file;
    QElapsedTimer m_sinceFlush;
    qint64 m_rows = 0;
    qint64 m_whole = 0;  // bytes up to the end of the last whole line
};

}  // namespace vel::monitoring
