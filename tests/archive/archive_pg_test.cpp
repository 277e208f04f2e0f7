/*
 * Runs the archive against a real PostgreSQL server that a global gtest environment starts once
 * for the whole program. Each case restarts the server and gets an empty database of its own, or
 * is skipped with the reason when no server could be started. The cases cover the shared round
 * trip, two writer processes racing on an empty database, the Archiver spooling while the server
 * is stopped and delivering after it returns, TLS on the link, and the message for an unreachable
 * port.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "archive/archive.h"
#include "archive/archiver.h"
#include "archive/spool.h"
#include "archive_checks.h"
#include "common/whole_file.h"
#include "pg_server.h"

namespace vel::archive {
namespace {

using testing::checkRoundTrip;
using testing::deviceRecord;
using testing::PgServer;

// One server for every case of this program, stopped when the program ends.
PgServer* g_server = nullptr;
// Empty means the server is usable. Otherwise it holds why every case is skipped: the text from
// start(), or a fallback when start() failed without saying why.
QString g_skip;

class PgEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        g_server = new PgServer;
        if (!g_server->start(&g_skip) && g_skip.isEmpty()) g_skip = "server did not start";
    }
    void TearDown() override {
        delete g_server;
        g_server = nullptr;
    }
};
// Registering during static initialization makes gtest run SetUp before the first case and
// TearDown after the last.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new PgEnvironment);

class PostgresArchive : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!g_skip.isEmpty())
            GTEST_SKIP() << "no PostgreSQL server here: " << g_skip.toStdString();
        // The server is restarted each time because an earlier case may have stopped it, as the
        // spool case does.
        ASSERT_TRUE(g_server->restart());
        // The counter lives across cases, so they get vel_test_1, vel_test_2 and so on, each one a
        // fresh database.
        static int n = 0;
        QString why;
        m_settings = g_server->createDatabase(QString("vel_test_%1").arg(++n), &why);
        ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    }
    ArchiveSettings m_settings;
};

TEST_F(PostgresArchive, KeepsDevicesEventsAndImagesOnce) {
    Archive a;
    const Done opened = a.open(m_settings, {});
    ASSERT_TRUE(opened.ok()) << opened.reason().toStdString();
    checkRoundTrip(a);
    // A second connection finds the schema made and takes it as it is.
    Archive b;
    ASSERT_TRUE(b.open(m_settings, {}).ok());
    // The second connection sees every event that checkRoundTrip stored through the first.
    EXPECT_EQ(*b.eventCount(), 5);
}

TEST_F(PostgresArchive, TwoToolsWritingAtOnceLoseNothing) {
    const QString writer = QCoreApplication::applicationDirPath() + "/archive_writer";
    constexpr int kEach = 300;
    // Both start on an empty database: the schema is made once between them.
    QTemporaryDir dir;
    // After opening, each writer polls for this file and writes only once it exists, so both hold
    // an open archive before either writes.
    const QString go = dir.filePath("go");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VEL_WRITER_GO", go);
    QProcess one, two;
    // Both writers get the same database but their own tag, which prefixes their uids (one-0,
    // two-17), so rows can be told apart by writer.
    for (auto [p, tag] : {std::pair{&one, "one"}, std::pair{&two, "two"}}) {
        p->setProcessEnvironment(env);
        p->start(writer, {"postgres", m_settings.host, QString::number(m_settings.port),
                          m_settings.database, m_settings.user, tag, QString::number(kEach)});
    }
    // Both have opened the archive (and made its schema between them) before either writes.
    for (QProcess* p : {&one, &two}) {
        ASSERT_TRUE(p->waitForStarted());
        while (!p->canReadLine() && p->state() == QProcess::Running) p->waitForReadyRead(1000);
        // A writer's first line must be "open"; anything else, or an exit before it, fails with
        // the writer's stderr.
        ASSERT_EQ(p->readLine().trimmed(), "open") << p->readAllStandardError().toStdString();
    }
    ASSERT_TRUE(writeWholeFile(go, "").ok());
    for (QProcess* p : {&one, &two}) {
        ASSERT_TRUE(p->waitForFinished(120000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    Archive a;
    ASSERT_TRUE(a.open(m_settings, {}).ok());
    // 2 × 300 = 600 rows means none were lost; the DISTINCT count below shows none were stored
    // twice.
    EXPECT_EQ(*a.eventCount(), 2 * kEach);
    QSqlQuery q(a.database());
    ASSERT_TRUE(q.exec("SELECT COUNT(DISTINCT uid) FROM events") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2 * kEach);
    // The two really ran side by side: their events interleave in time.
    ASSERT_TRUE(q.exec("SELECT uid FROM events ORDER BY id"));
    // Counts where consecutive rows by id change writer. Writers that ran one after the other
    // would give exactly one switch.
    int switches = 0;
    QString last;
    while (q.next()) {
        const QString tag = q.value(0).toString().section('-', 0, 0);
        if (!last.isEmpty() && tag != last) ++switches;
        last = tag;
    }
    EXPECT_GT(switches, 1);
    // Seven devices, each seen by both.
    EXPECT_EQ(a.devices()->size(), 7u);
    // Serials S0 to S6 come from i % 7, giving seven devices. Image bytes come from i % 251, so
    // each writer's 300 events make the same 251 images, which are stored once: 251 rows.
    ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM images") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 251);
}

TEST_F(PostgresArchive, EventsSpooledWhileTheServerIsGoneAllArriveOnceItReturns) {
    QTemporaryDir dir;
    Archiver::Options o;
    o.settings = m_settings;
    o.spoolFile = dir.filePath("spool.jsonl");
    // A short retry interval lets the Archiver notice the restarted server well within the 30 s
    // wait below.
    o.retryMs = 200;
    Archiver archiver(o);
    QSignalSpy problems(&archiver, &Archiver::problem);
    QSignalSpy recovered(&archiver, &Archiver::recovered);
    const auto send = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            HistoryEvent e = config::configEvent("write", deviceRecord("70815", std::uint8_t(i)));
            e.uid = QString("ev-%1").arg(i);
            archiver.record(e);
        }
    };
    send(0, 3);
    ASSERT_TRUE(archiver.flush());
    ASSERT_TRUE(g_server->stop());
    send(3, 10);
    ASSERT_TRUE(archiver.flush());
    QCoreApplication::processEvents();
    ASSERT_EQ(problems.size(), 1) << "the failure is told once";
    // The seven events sent while the server was down (ev-3 to ev-9) wait in the spool file.
    EXPECT_EQ(Spool(o.spoolFile).read().size(), 7u);

    // After the restart the Archiver retries on its own timer; the loop waits up to 30 s for
    // recovered.
    ASSERT_TRUE(g_server->restart());
    QElapsedTimer t;
    t.start();
    while (recovered.isEmpty() && t.elapsed() < 30000) recovered.wait(500);
    ASSERT_EQ(recovered.size(), 1);
    send(10, 12);
    ASSERT_TRUE(archiver.flush());
    EXPECT_EQ(problems.size(), 1);
    EXPECT_TRUE(Spool(o.spoolFile).empty());

    Archive a;
    ASSERT_TRUE(a.open(m_settings, {}).ok());
    // Three sent directly, seven from the spool and two after recovery make 12, each uid once.
    EXPECT_EQ(*a.eventCount(), 12);
    QSqlQuery q(a.database());
    ASSERT_TRUE(q.exec("SELECT COUNT(DISTINCT uid) FROM events") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 12);
    // In the order they happened.
    const auto events = a.events("70815");
    ASSERT_EQ(events->size(), 12u);
    // events() lists newest first, so ev-11 leads and ev-0 closes the list, spooled events in
    // their place.
    EXPECT_EQ(events->front().uid, "ev-11");
    EXPECT_EQ(events->back().uid, "ev-0");
}

// The password never comes from the tool, and the link is encrypted when the server offers it.
TEST_F(PostgresArchive, TheConnectionUsesTlsWhenTheServerOffersIt) {
    if (!g_server->tls()) GTEST_SKIP() << "openssl made no certificate for the test server";
    Archive a;
    ASSERT_TRUE(a.open(m_settings, {}).ok());
    QSqlQuery q(a.database());
    // pg_stat_ssl describes this backend's own connection.
    ASSERT_TRUE(q.exec("SELECT ssl, version FROM pg_stat_ssl WHERE pid = pg_backend_pid()") &&
                q.next())
        << q.lastError().text().toStdString();
    EXPECT_TRUE(q.value(0).toBool());
    EXPECT_TRUE(q.value(1).toString().startsWith("TLS")) << q.value(1).toString().toStdString();
    EXPECT_TRUE(a.database().password().isEmpty());
}

TEST_F(PostgresArchive, NoServerGivesAClearMessage) {
    ArchiveSettings s = m_settings;
    s.port = 1;  // nothing listens there
    Archive a;
    const Done opened = a.open(s, {});
    ASSERT_FALSE(opened.ok());
    // The message names the user, host, port and database it tried, plus the no-connection phrase.
    EXPECT_TRUE(opened.reason().contains("PostgreSQL postgres@127.0.0.1:1/"))
        << opened.reason().toStdString();
    EXPECT_TRUE(opened.reason().contains("нет соединения"));
}

}  // namespace
}  // namespace vel::archive
