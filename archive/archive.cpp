#include "archive/archive.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>
#include <QVariant>
#include <atomic>

namespace vel::archive {
namespace {

// Times are kept as UTC text to the millisecond: it sorts as it reads, in both databases.
QString timeText(const QDateTime& t) {
    return t.toUTC().toString(Qt::ISODateWithMs);
}

// The archive's own form "yyyy-MM-ddTHH:mm:ss.zzzZ" read digit by digit (a timeline reads a
// thousand of them); anything else through Qt's parser. In UTC: shown in local time.
QDateTime parseTime(const QString& text) {
    // Reads `count` decimal digits starting at `from`. Any non-digit gives -1, which makes the
    // QDate or QTime below invalid and sends the text on to Qt's parser.
    const auto digits = [&text](int from, int count) {
        int v = 0;
        for (int i = from; i < from + count; ++i) {
            const int d = text[i].unicode() - '0';
            if (d < 0 || d > 9) return -1;
            v = v * 10 + d;
        }
        return v;
    };
    // These are the fixed positions of the 24-character form that timeText writes: dashes at 4 and
    // 7, T at 10, colons at 13 and 16, the dot at 19 and Z at 23.
    if (text.size() == 24 && text[4] == '-' && text[7] == '-' && text[10] == 'T' &&
        text[13] == ':' && text[16] == ':' && text[19] == '.' && text[23] == 'Z') {
        const QDate date(digits(0, 4), digits(5, 2), digits(8, 2));
        const QTime time(digits(11, 2), digits(14, 2), digits(17, 2), digits(20, 3));
        if (date.isValid() && time.isValid()) return QDateTime(date, time, Qt::UTC);
    }
    // Any other form, or a fast-path match whose numbers are out of range, is tried with
    // milliseconds first and then without. A text that neither parse accepts yields an invalid
    // QDateTime.
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!t.isValid()) t = QDateTime::fromString(text, Qt::ISODate);
    return t.toUTC();
}

QString compactJson(const QJsonObject& o) {
    // Compact output keeps stored details and passports on one line with no spaces between
    // members.
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QJsonObject parseObject(const QByteArray& text) {
    // Text that is not a JSON object, including empty or malformed text, gives an empty object
    // rather than an error.
    return QJsonDocument::fromJson(text).object();
}

// The first migration builds the schema; each later one takes it one version up.
QStringList migrationTo(int version, bool postgres) {
    // The two databases differ only in these two type words. An INTEGER PRIMARY KEY in SQLite
    // numbers itself, as BIGSERIAL does in PostgreSQL.
    const QString key = postgres ? "BIGSERIAL PRIMARY KEY" : "INTEGER PRIMARY KEY";
    const QString blob = postgres ? "BYTEA" : "BLOB";
    switch (version) {
        case 1:
            // Version 1 creates four objects: devices unique by serial, images keyed by their
            // hash, events that point at both and are unique by uid, and the index that the
            // per-device timeline reads newest first.
            return {
                QString("CREATE TABLE devices (id %1, serial TEXT NOT NULL UNIQUE, "
                        "device_type TEXT NOT NULL DEFAULT '', passport TEXT NOT NULL "
                        "DEFAULT '{}', first_seen TEXT NOT NULL, last_seen TEXT NOT NULL)")
                    .arg(key),
                QString("CREATE TABLE images (hash TEXT PRIMARY KEY, bytes %1 NOT NULL, "
                        "first_seen TEXT NOT NULL)")
                    .arg(blob),
                QString("CREATE TABLE events (id %1, uid TEXT NOT NULL UNIQUE, device_id BIGINT "
                        "REFERENCES devices(id), at TEXT NOT NULL, technician TEXT NOT NULL "
                        "DEFAULT '', tool_version TEXT NOT NULL DEFAULT '', kind TEXT NOT NULL, "
                        "image_hash TEXT REFERENCES images(hash), details TEXT NOT NULL "
                        "DEFAULT '{}')")
                    .arg(key),
                "CREATE INDEX events_by_device ON events (device_id, at DESC, id DESC)",
            };
        // A version with no migration adds nothing; migrate() asks only for versions up to
        // kSchemaVersion.
        default:
            return {};
    }
}

// The column order here is the index order that eventFrom reads, 0 to 8. Adding or moving a column
// means changing both.
constexpr char kEventColumns[] =
    "e.id, e.uid, e.at, d.serial, e.technician, e.tool_version, e.kind, e.image_hash, e.details";

// Expects a row selected with kEventColumns. A NULL serial or image hash, from an event with no
// device or no image, reads as an empty string.
EventRow eventFrom(const QSqlQuery& q) {
    EventRow r;
    r.id = q.value(0).toLongLong();
    r.uid = q.value(1).toString();
    r.at = parseTime(q.value(2).toString());
    r.serial = q.value(3).toString();
    r.technician = q.value(4).toString();
    r.toolVersion = q.value(5).toString();
    r.kind = q.value(6).toString();
    r.imageHash = q.value(7).toString();
    r.detailsText = q.value(8).toString();
    return r;
}

// A null text binds as NULL; the columns take an empty one.
QString notNull(const QString& text) {
    return text.isNull() ? QString("") : text;
}

QString likePattern(const QString& text) {
    QString escaped = text;
    // The backslash is doubled first so that the escapes added for % and _ are not doubled in
    // turn. For example, 50%_x becomes %50\%\_x%, matched with ESCAPE '\'. An empty text gives %%,
    // which matches every row.
    escaped.replace("\\", "\\\\").replace("%", "\\%").replace("_", "\\_");
    return "%" + escaped + "%";
}

}  // namespace

QJsonObject EventRow::details() const {
    // The text is parsed on each call; nothing is cached.
    return parseObject(detailsText.toUtf8());
}

QString imageHash(const QByteArray& image) {
    // The name is lower-case hex, 64 characters for the 32 digest bytes. Equal bytes give an equal
    // name, which is what lets record() store each distinct image once.
    return QString::fromLatin1(QCryptographicHash::hash(image, QCryptographicHash::Sha256).toHex());
}

Archive::Archive() {
    // Qt keeps connections in one process-wide table keyed by name. The counter gives each Archive
    // its own name, so two objects never share a connection. It is atomic because Archives can be
    // built on different threads.
    static std::atomic<int> counter{0};
    m_connection = QString("vel-archive-%1").arg(++counter);
}

Archive::~Archive() {
    close();
}

QSqlDatabase Archive::database() const {
    return QSqlDatabase::database(m_connection, false);
}

bool Archive::isOpen() const {
    // contains() comes first because database() on a name that was never added, or was removed,
    // returns an invalid handle.
    return QSqlDatabase::contains(m_connection) && database().isOpen();
}

void Archive::close() {
    // Closing twice, or before any open, does nothing.
    if (!QSqlDatabase::contains(m_connection)) return;
    {
        // The handle lives in its own scope so that no QSqlDatabase copy is alive when
        // removeDatabase runs. Otherwise Qt warns about a connection still in use.
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
}

Done Archive::failure(const QString& what, const QSqlError& error) const {
    QString cause = error.text().trimmed();
    // Some drivers report an empty error text; a fixed cause keeps the message from ending in a
    // bare colon.
    if (cause.isEmpty()) cause = "причина не сообщена";
    return fail(QString("Архив (%1): %2: %3").arg(m_where, what, cause), m_where);
}

Done Archive::exec(const QString& sql) {
    QSqlQuery q(database());
    if (!q.exec(sql)) return failure("запрос не выполнен", q.lastError());
    return {};
}

Done Archive::checkSqliteFile(const QString& path) {
    const QFileInfo info(path);
    // An existing directory or other non-file is refused before the driver ever sees it.
    if (info.exists() && !info.isFile()) {
        return fail(QString("Архив %1 — не файл; история не сохраняется.").arg(path), path);
    }
    // Only the folder is made here; the SQLite driver creates the file itself when it opens it.
    if (!info.exists() && !QDir().mkpath(info.absolutePath())) {
        return fail(
            QString("Папка архива %1 не создана; история не сохраняется.").arg(info.absolutePath()),
            path);
    }
    return {};
}

Done Archive::open(const ArchiveSettings& settings, const QString& defaultFile) {
    // Reopening first drops any earlier connection, so one object holds at most one connection.
    close();
    m_postgres = settings.kind == ArchiveSettings::Kind::Postgres;
    const QString driver = m_postgres ? "QPSQL" : "QSQLITE";
    // When the driver plugin is missing, nothing is added, and m_where names only the engine.
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        m_where = m_postgres ? "PostgreSQL" : "SQLite";
        return fail(QString("Драйвер базы данных %1 не установлен (пакет %2); история не "
                            "сохраняется.")
                        .arg(driver, m_postgres ? "libqt6sql6-psql" : "libqt6sql6-sqlite"));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, m_connection);
    if (m_postgres) {
        m_where = QString("PostgreSQL %1@%2:%3/%4")
                      .arg(settings.user, settings.host)
                      .arg(settings.port)
                      .arg(settings.database);
        db.setHostName(settings.host);
        db.setPort(settings.port);
        db.setDatabaseName(settings.database);
        if (!settings.user.isEmpty()) db.setUserName(settings.user);
        // No password here: libpq reads ~/.pgpass or PGPASSWORD. TLS when the server offers it.
        db.setConnectOptions("sslmode=prefer;connect_timeout=5;application_name=vel-service");
    } else {
        const QString file = settings.file.isEmpty() ? defaultFile : settings.file;
        m_where = "SQLite " + QDir::toNativeSeparators(file);
        if (Done ok = checkSqliteFile(file); !ok) return ok;
        db.setDatabaseName(file);
        // The value is in milliseconds, so the connection waits up to 10 seconds for another
        // writer's lock instead of failing at once.
        db.setConnectOptions("QSQLITE_BUSY_TIMEOUT=10000");
    }
    // On each failure after addDatabase, the local handle is reset before close(), so
    // removeDatabase finds no copy still alive.
    if (!db.open()) {
        Done failed = failure("нет соединения", db.lastError());
        db = QSqlDatabase();
        close();
        return failed;
    }
    if (!m_postgres) {
        // The tables are checked before WAL and migrate write anything, so another program's file
        // is left unchanged.
        if (Done ours = checkSqliteTables(); !ours) {
            db = QSqlDatabase();
            close();
            return ours;
        }
        QSqlQuery q(db);
        if (!q.exec("PRAGMA journal_mode=WAL") || !q.next()) {
            Done failed = failure("режим WAL не включён", q.lastError());
            db = QSqlDatabase();
            close();
            return failed;
        }
        (void)q.exec("PRAGMA synchronous=NORMAL");
        (void)q.exec("PRAGMA foreign_keys=ON");
    }
    if (Done migrated = migrate(); !migrated) {
        db = QSqlDatabase();
        close();
        return migrated;
    }
    return {};
}

// Read before anything is written: a file that is no database fails at this first read, and one
// with tables but none of ours belongs to some other program and is left as it is.
Done Archive::checkSqliteTables() {
    QSqlQuery q(database());
    // A file with tables but none of ours belongs to some other program: left alone.
    if (!q.exec("SELECT name FROM sqlite_master WHERE type = 'table'")) {
        // m_where.mid(7) drops the 7-character prefix "SQLite ", which leaves the native path.
        return fail(QString("Файл архива %1 повреждён или не является базой SQLite (%2); "
                            "программа работает без архива.")
                        .arg(m_where.mid(7), q.lastError().text()),
                    m_where);
    }
    QStringList tables;
    while (q.next()) tables << q.value(0).toString();
    // An empty file has no tables and is taken as a new archive, while a file containing
    // vel_schema is taken as ours. Only the first five table names go into the message.
    if (!tables.isEmpty() && !tables.contains("vel_schema")) {
        return fail(QString("Файл %1 — база SQLite другой программы (таблицы: %2), а не архив "
                            "vel-service; программа работает без архива.")
                        .arg(m_where.mid(7), tables.mid(0, 5).join(", ")),
                    m_where);
    }
    return {};
}

Done Archive::migrate() {
    QSqlDatabase db = database();
    QSqlQuery q(db);
    // One migration at a time, also between processes starting on one empty database.
    if (!q.exec(m_postgres ? "BEGIN" : "BEGIN IMMEDIATE")) {
        return failure("схема не проверена", q.lastError());
    }
    // The message is built before the rollback, so it carries the error that caused the failure
    // and not the rollback's own error.
    auto rollback = [&](const QString& what, const QSqlError& e) {
        Done failed = failure(what, e);
        QSqlQuery(db).exec("ROLLBACK");
        return failed;
    };
    // PostgreSQL's plain BEGIN takes no lock, so a transaction-scoped advisory lock on a fixed key
    // serialises migrations; it is released at COMMIT or ROLLBACK. SET LOCAL hides the notice that
    // CREATE TABLE IF NOT EXISTS sends when the table already exists.
    if (m_postgres && (!q.exec("SELECT pg_advisory_xact_lock(7315001)") ||
                       !q.exec("SET LOCAL client_min_messages = warning"))) {
        return rollback("схема не заблокирована", q.lastError());
    }
    if (!q.exec("CREATE TABLE IF NOT EXISTS vel_schema (version INTEGER NOT NULL)")) {
        return rollback("схема не создана", q.lastError());
    }
    int version = 0;
    if (!q.exec("SELECT MAX(version) FROM vel_schema")) {
        return rollback("версия схемы не прочитана", q.lastError());
    }
    // MAX over an empty table still returns one row holding NULL, which toInt turns into 0, so a
    // new database starts at version 0.
    if (q.next()) version = q.value(0).toInt();
    // An archive from a newer build is left untouched; the rollback ends the transaction before
    // the refusal.
    if (version > kSchemaVersion) {
        QSqlQuery(db).exec("ROLLBACK");
        return fail(QString("Архив %1 создан более новой версией программы (схема %2, эта "
                            "программа знает до %3); история не сохраняется.")
                        .arg(m_where)
                        .arg(version)
                        .arg(kSchemaVersion),
                    m_where);
    }
    // Each step runs its statements and then stores its number, all inside this one transaction.
    // From version 0 with kSchemaVersion 1, this runs migration 1 once and leaves vel_schema
    // holding the single row 1.
    for (int v = version + 1; v <= kSchemaVersion; ++v) {
        for (const QString& sql : migrationTo(v, m_postgres)) {
            if (!q.exec(sql)) return rollback(QString("переход к схеме %1").arg(v), q.lastError());
        }
        // Deleting and then inserting keeps exactly one row in vel_schema.
        if (!q.exec("DELETE FROM vel_schema") ||
            !q.exec(QString("INSERT INTO vel_schema (version) VALUES (%1)").arg(v))) {
            return rollback("версия схемы не записана", q.lastError());
        }
    }
    if (!q.exec("COMMIT")) return rollback("схема не сохранена", q.lastError());
    return {};
}

Outcome<bool> Archive::record(const HistoryEvent& event) {
    // Every public reader and writer refuses with this same message while the connection is
    // closed.
    if (!isOpen()) return fail(QString("Архив (%1) не открыт.").arg(m_where), m_where);
    QSqlDatabase db = database();
    QSqlQuery q(db);
    const auto abandon = [&](const QString& what, const QSqlError& e) -> Failure {
        Done failed = failure(what, e);
        QSqlQuery(db).exec("ROLLBACK");
        return failed.failure();
    };
    // BEGIN IMMEDIATE takes SQLite's write lock at once, so the device, the image and the event
    // are written with no other writer in between.
    if (!q.exec(m_postgres ? "BEGIN" : "BEGIN IMMEDIATE")) {
        return failure("запись не начата", q.lastError()).failure();
    }
    // An event without a valid time is stamped with the current time. The same text serves as the
    // event's time and as the device's first and last seen.
    const QString at = timeText(event.time.isValid() ? event.time : QDateTime::currentDateTime());

    // A typed null QVariant binds as SQL NULL. It stays null when the serial is blank, which
    // leaves the event without a device.
    QVariant deviceId(QMetaType::fromType<qint64>());
    if (!event.serial.trimmed().isEmpty()) {
        // The newer device_type and passport replace the stored ones only when this event is at
        // least as late as the stored last_seen and actually carries a value. That way a replayed
        // older event cannot overwrite newer data. first_seen and last_seen widen to cover both
        // times, and RETURNING gives the id whether the row is new or existing.
        q.prepare(
            "INSERT INTO devices (serial, device_type, passport, first_seen, last_seen) "
            "VALUES (?, ?, ?, ?, ?) ON CONFLICT (serial) DO UPDATE SET "
            "device_type = CASE WHEN excluded.device_type <> '' AND excluded.last_seen >= "
            "devices.last_seen THEN excluded.device_type ELSE devices.device_type END, "
            "passport = CASE WHEN excluded.passport <> '{}' AND excluded.last_seen >= "
            "devices.last_seen THEN excluded.passport ELSE devices.passport END, "
            "first_seen = CASE WHEN excluded.first_seen < devices.first_seen THEN "
            "excluded.first_seen ELSE devices.first_seen END, "
            "last_seen = CASE WHEN excluded.last_seen > devices.last_seen THEN "
            "excluded.last_seen ELSE devices.last_seen END "
            "RETURNING id");
        q.addBindValue(event.serial.trimmed());
        q.addBindValue(notNull(event.deviceType.trimmed()));
        // An empty passport binds as {}, the column default and the value the upsert treats as
        // "none given".
        q.addBindValue(event.passport.isEmpty() ? QString("{}") : compactJson(event.passport));
        q.addBindValue(at);
        q.addBindValue(at);
        if (!q.exec() || !q.next()) return abandon("прибор не записан", q.lastError());
        deviceId = q.value(0).toLongLong();
        // finish() releases the RETURNING result before the same query object is prepared again.
        q.finish();
    }
    // A null QString binds NULL, so an event without an image gets no image_hash.
    QVariant hash{QMetaType::fromType<QString>()};
    if (!event.image.isEmpty()) {
        hash = imageHash(event.image);
        // Images are stored once per content. A later event with the same bytes finds the hash
        // already present and inserts nothing.
        q.prepare(
            "INSERT INTO images (hash, bytes, first_seen) VALUES (?, ?, ?) "
            "ON CONFLICT (hash) DO NOTHING");
        q.addBindValue(hash);
        q.addBindValue(event.image);
        q.addBindValue(at);
        if (!q.exec()) return abandon("конфигурация не записана", q.lastError());
    }
    q.prepare(
        "INSERT INTO events (uid, device_id, at, technician, tool_version, kind, image_hash, "
        "details) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (uid) DO NOTHING");
    // An event without a uid gets a fresh one. When a uid is given and already stored, the insert
    // does nothing.
    q.addBindValue(event.uid.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                       : event.uid);
    q.addBindValue(deviceId);
    q.addBindValue(at);
    q.addBindValue(notNull(event.technician));
    q.addBindValue(notNull(event.toolVersion));
    q.addBindValue(notNull(event.kind));
    q.addBindValue(hash);
    q.addBindValue(compactJson(event.details));
    if (!q.exec()) return abandon("событие не записано", q.lastError());
    // Zero affected rows means the uid was already present. The transaction still commits, and the
    // result is false.
    const bool added = q.numRowsAffected() > 0;
    if (!q.exec("COMMIT")) return abandon("запись не сохранена", q.lastError());
    return added;
}

Outcome<std::vector<DeviceRow>> Archive::devices(const QString& search, int limit) {
    if (!isOpen()) return fail(QString("Архив (%1) не открыт.").arg(m_where), m_where);
    QSqlQuery q(database());
    q.setForwardOnly(true);
    // The event count comes from a correlated subquery per device. The same pattern is matched
    // against the serial and against the passport's JSON text, ordered by newest last_seen first
    // with ties broken by serial.
    q.prepare(
        "SELECT d.serial, d.device_type, d.passport, d.first_seen, d.last_seen, "
        "(SELECT COUNT(*) FROM events e WHERE e.device_id = d.id) FROM devices d "
        "WHERE d.serial LIKE ? ESCAPE '\\' OR d.passport LIKE ? ESCAPE '\\' "
        "ORDER BY d.last_seen DESC, d.serial LIMIT ?");
    const QString pattern = likePattern(search.trimmed());
    q.addBindValue(pattern);
    q.addBindValue(pattern);
    q.addBindValue(limit);
    if (!q.exec()) return failure("приборы не прочитаны", q.lastError()).failure();
    std::vector<DeviceRow> rows;
    while (q.next()) {
        DeviceRow d;
        d.serial = q.value(0).toString();
        d.deviceType = q.value(1).toString();
        d.passport = parseObject(q.value(2).toString().toUtf8());
        d.firstSeen = parseTime(q.value(3).toString());
        d.lastSeen = parseTime(q.value(4).toString());
        d.events = q.value(5).toLongLong();
        rows.push_back(std::move(d));
    }
    return rows;
}

Outcome<std::vector<EventRow>> Archive::events(const QString& serial, int limit) {
    if (!isOpen()) return fail(QString("Архив (%1) не открыт.").arg(m_where), m_where);
    QSqlQuery q(database());
    q.setForwardOnly(true);
    // An empty serial selects events whose device_id is NULL. The LEFT JOIN keeps those rows, and
    // their serial column comes back NULL.
    if (serial.isEmpty()) {
        q.prepare(QString("SELECT %1 FROM events e LEFT JOIN devices d ON d.id = e.device_id "
                          "WHERE e.device_id IS NULL ORDER BY e.at DESC, e.id DESC LIMIT ?")
                      .arg(kEventColumns));
    } else {
        // Rows are ordered by time and then by id, as in events_by_device, so events with equal
        // times come newest-inserted first.
        q.prepare(QString("SELECT %1 FROM events e JOIN devices d ON d.id = e.device_id "
                          "WHERE d.serial = ? ORDER BY e.at DESC, e.id DESC LIMIT ?")
                      .arg(kEventColumns));
        q.addBindValue(serial);
    }
    q.addBindValue(limit);
    if (!q.exec()) return failure("события не прочитаны", q.lastError()).failure();
    std::vector<EventRow> rows;
    // The reserve follows the limit but is capped at 100000 rows, and a negative limit reserves
    // nothing.
    rows.reserve(static_cast<std::size_t>(std::max(0, std::min(limit, 100000))));
    while (q.next()) rows.push_back(eventFrom(q));
    return rows;
}

Outcome<EventRow> Archive::event(qint64 id) {
    if (!isOpen()) return fail(QString("Архив (%1) не открыт.").arg(m_where), m_where);
    QSqlQuery q(database());
    // A LEFT JOIN is used so that an event with no device is found as well.
    q.prepare(QString("SELECT %1 FROM events e LEFT JOIN devices d ON d.id = e.device_id "
                      "WHERE e.id = ?")
                  .arg(kEventColumns));
    q.addBindValue(id);
    if (!q.exec()) return failure("событие не прочитано", q.lastError()).failure();
    // An id that is absent is a failure, not an empty row.
    if (!q.next()) return fail(QString("В архиве нет события %1.").arg(id), m_where);
    return eventFrom(q);
}

Outcome<QByteArray> Archive::image(const QString& hash) {
    if (!isOpen()) return fail(QString("Архив (%1) не открыт.").arg(m_where), m_where);
    QSqlQuery q(database());
    q.prepare("SELECT bytes FROM images WHERE hash = ?");
    q.addBindValue(hash);
    if (!q.exec()) return failure("конфигурация не прочитана", q.lastError()).failure();
    if (!q.next()) return fail(QString("В архиве нет конфигурации %1.").arg(hash), m_where);
    return q.value(0).toByteArray();
}

Outcome<qint64> Archive::eventCount() {
    if (!isOpen()) return fail(QString("Архив (%1) не открыт.").arg(m_where), m_where);
    QSqlQuery q(database());
    if (!q.exec("SELECT COUNT(*) FROM events") || !q.next()) {
        return failure("события не сосчитаны", q.lastError()).failure();
    }
    return q.value(0).toLongLong();
}

}  // namespace vel::archive
