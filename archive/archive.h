#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <vector>

#include "common/history_sink.h"
#include "common/outcome.h"
#include "common/settings.h"

namespace vel::archive {

// A device as the archive knows it.
struct DeviceRow {
    QString serial;
    QString deviceType;
    QJsonObject passport;           // as last read
    QDateTime firstSeen, lastSeen;  // UTC
    qint64 events = 0;
};

// One event as stored. The details stay text until asked for: a timeline of a thousand events
// parses none of them.
struct EventRow {
    qint64 id = 0;
    QString uid;
    QDateTime at;    // UTC
    QString serial;  // empty for an event of no known device
    QString technician, toolVersion, kind;
    QString imageHash;    // empty when the event keeps no configuration
    QString detailsText;  // JSON
    QJsonObject details() const;
};

// The schema this build writes; an archive of a later one is refused, an earlier one migrated.
inline constexpr int kSchemaVersion = 1;

// The SHA-256 of a configuration image, in hex: the image's name in the archive.
QString imageHash(const QByteArray& image);

// The device history in one database: an SQLite file or a PostgreSQL server. One object is one
// connection and belongs to the thread that opened it.
class Archive {
  public:
    Archive();
    ~Archive();
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    // Connects and brings the schema up to date (creating it in an empty database). An SQLite
    // archive is the settings' file, or `defaultFile` when that is empty; it is created with its
    // folder when missing. A file that is no SQLite database or holds other tables is refused.
    Done open(const ArchiveSettings& settings, const QString& defaultFile);
    void close();
    bool isOpen() const;
    // "SQLite /path/archive.sqlite" or "PostgreSQL user@host:port/db", for messages.
    QString where() const { return m_where; }

    // Stores the event, its device and its image in one transaction. False when an event with
    // the same uid is stored already (nothing changes then).
    Outcome<bool> record(const HistoryEvent& event);

    // Devices whose serial or passport contains `search` (all when empty), latest seen first.
    Outcome<std::vector<DeviceRow>> devices(const QString& search = {}, int limit = 1000);
    // A device's newest events first; an empty serial lists the events of no known device.
    Outcome<std::vector<EventRow>> events(const QString& serial, int limit = 1000);
    Outcome<EventRow> event(qint64 id);
    Outcome<QByteArray> image(const QString& hash);
    Outcome<qint64> eventCount();

    // The connection itself, for the benchmark's bare query and integrity checks in tests.
    QSqlDatabase database() const;

  private:
    Done failure(const QString& what, const class QSqlError& error) const;
    Done migrate();
    Done checkSqliteFile(const QString& path);
    Done checkSqliteTables();
    Done exec(const QString& sql);

    QString m_connection;
    QString m_where;
    bool m_postgres = false;
};

}  // namespace vel::archive
