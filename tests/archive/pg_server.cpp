/*
 * Runs a private PostgreSQL 15 cluster for tests inside a temporary folder. start() first checks
 * for the initdb binary and the Qt QPSQL driver, then makes the folder and decides once whether to
 * act as the postgres system user. It then runs initdb and tries openssl for a self-signed
 * certificate; openssl's success only sets m_tls, which adds ssl=on at launch. Finally it picks a
 * free loopback port and calls restart(). Every external command goes through run(), which wraps
 * it in runuser when m_asPostgres is set, so that flag must be settled before the first command.
 * restart() and stop() keep m_running in step with pg_ctl, and createDatabase() uses a short-lived
 * admin connection.
 */
#include "pg_server.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUuid>

namespace vel::archive::testing {
namespace {

// Folder of the PostgreSQL 15 programs; pgBin appends a bare program name, so the trailing slash
// is required ("initdb" becomes ".../15/bin/initdb").
const char kBin[] = "/usr/lib/postgresql/15/bin/";

}  // namespace

PgServer::~PgServer() {
    // The destructor body runs before m_dir is destroyed, so pg_ctl still finds its data folder
    // when it stops the server; stop() returns at once when nothing is running.
    stop();
}

QString PgServer::pgBin(const char* program) const {
    return QString::fromLatin1(kBin) + QString::fromLatin1(program);
}

// Runs one command to completion and reports success only for a normal exit with code 0 within 120
// s; output, when given, receives whatever the process printed, even on failure.
bool PgServer::run(const QStringList& command, QString* output) {
    QProcess p;
    // Merged channels put the program's error messages into *output, which start() copies into its
    // failure reasons.
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args = command;
    // The first list element is the program and the rest are its arguments, so command must not be
    // empty.
    QString program = args.takeFirst();
    if (m_asPostgres) {
        // Example: {initdb, "-D", dir} becomes runuser -u postgres -- initdb -D dir; the "--"
        // keeps runuser from taking the program's own options as its own.
        args = QStringList{"-u", "postgres", "--", program} + args;
        program = "runuser";
    }
    p.start(program, args);
    const bool finished = p.waitForFinished(120000);
    if (output) *output = QString::fromLocal8Bit(p.readAll());
    // A timeout leaves finished false, so a hung command counts as a failure even though output is
    // still filled.
    return finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

bool PgServer::start(QString* why) {
    // Both checks come before anything is created, so a missing installation gives the caller a
    // reason and leaves no folder behind.
    if (!QFileInfo(pgBin("initdb")).isExecutable()) {
        *why = "PostgreSQL 15 is not installed (/usr/lib/postgresql/15/bin/initdb)";
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable("QPSQL")) {
        *why = "the Qt PostgreSQL driver is missing (libqt6sql6-psql)";
        return false;
    }
    // QTemporaryDir replaces the XXXXXX with a unique suffix and removes the folder with all its
    // contents when m_dir is destroyed.
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/vel-pg-XXXXXX");
    if (!m_dir->isValid()) {
        *why = "no temporary folder";
        return false;
    }
    // Set before the first run() call, because every later command (initdb, openssl, pg_ctl) is
    // launched through runuser when this is true.
    m_asPostgres = ::geteuid() == 0;
    if (m_asPostgres) {
        // The postgres account must exist; without it there is no user to hand the folder and the
        // server to.
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) {
            *why = "running as root and there is no postgres user to run the server as";
            return false;
        }
        // The folder is given to the postgres user with mode 0755 so the server can create data/,
        // server.log and its socket (-k points here) inside it.
        const QByteArray dir = QFile::encodeName(m_dir->path());
        if (::chown(dir.constData(), pw->pw_uid, pw->pw_gid) != 0 ||
            ::chmod(dir.constData(), 0755) != 0) {
            *why = "cannot hand the temporary folder to the postgres user";
            return false;
        }
    }
    // initdb creates this subfolder; pg_ctl and the certificate paths below all use it.
    m_data = m_dir->path() + "/data";
    QString out;
    // Superuser postgres with trust authentication lets createDatabase connect without a password;
    // --no-sync and --no-locale only speed up and simplify a throwaway cluster.
    if (!run({pgBin("initdb"), "-D", m_data, "-U", "postgres", "--auth=trust", "-E", "UTF8",
              "--no-locale", "--no-sync"},
             &out)) {
        *why = "initdb failed: " + out;
        return false;
    }
    // A self-signed certificate: the server offers TLS, as a team's server would.
    m_tls = run(
        {"openssl", "req", "-new", "-x509", "-days", "2", "-nodes", "-subj", "/CN=127.0.0.1",
         "-newkey", "rsa:2048", "-keyout", m_data + "/server.key", "-out", m_data + "/server.crt"},
        &out);
    // Listening on port 0 lets the system choose a free loopback port; closing the probe releases
    // it for the server to take in restart().
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) {
        *why = "no free loopback port";
        return false;
    }
    m_port = probe.serverPort();
    probe.close();
    // On failure the server's own log, written by pg_ctl -l, is appended to the reason.
    if (!restart()) {
        *why = "pg_ctl start failed";
        // Same path that restart() passes to pg_ctl -l.
        QFile log(m_dir->path() + "/server.log");
        if (log.open(QIODevice::ReadOnly)) *why += ": " + QString::fromLocal8Bit(log.readAll());
        return false;
    }
    return true;
}

bool PgServer::restart() {
    // Already running: nothing to do, so repeated calls never launch a second pg_ctl.
    if (m_running) return true;
    QString out;
    m_running = run(
        {pgBin("pg_ctl"), "-D", m_data, "-l", m_dir->path() + "/server.log", "-w", "-t", "60", "-o",
         QString("-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off%3")
             .arg(m_port)
             .arg(m_dir->path(), m_tls ? " -c ssl=on" : ""),
         "start"},
        &out);
    return m_running;
}

bool PgServer::stop() {
    // Nothing to stop when the server is not running.
    if (!m_running) return true;
    QString out;
    // Immediate mode skips a clean shutdown; m_running stays true if pg_ctl fails, so a later
    // stop() or the destructor tries again.
    const bool ok = run({pgBin("pg_ctl"), "-D", m_data, "-m", "immediate", "-w", "stop"}, &out);
    if (ok) m_running = false;
    return ok;
}

// Returns the settings whether or not the database was made; a failure is reported only through
// why, so the caller must check it.
ArchiveSettings PgServer::createDatabase(const QString& name, QString* why) {
    ArchiveSettings s;
    s.kind = ArchiveSettings::Kind::Postgres;
    s.host = "127.0.0.1";
    s.port = m_port;
    s.user = "postgres";
    s.database = name;
    // A fresh UUID in the connection name keeps this admin connection apart from any other
    // QSqlDatabase connection, which Qt keys by name.
    const QString connection = "pg-admin-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        // The inner scope ends db and q before removeDatabase below, so Qt removes a connection
        // that is no longer in use.
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", connection);
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setUserName(s.user);
        // Connects to the built-in "postgres" database, since the one being created does not exist
        // yet.
        db.setDatabaseName("postgres");
        if (!db.open()) {
            *why = db.lastError().text();
        } else {
            QSqlQuery q(db);
            // The query's error text goes to why; db is closed whether or not the statement
            // succeeded.
            if (!q.exec(QString("CREATE DATABASE %1").arg(name))) *why = q.lastError().text();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return s;
}

}  // namespace vel::archive::testing
