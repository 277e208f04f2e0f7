/*
 * Checks the SQLite side of the archive: creating, reopening and refusing files, surviving a
 * writer killed mid-commit, the spool file, the Archiver that spools while the archive is unusable
 * and delivers later, and importing loose files from a folder. Each SqliteArchive case works in a
 * temporary folder of its own. The kill case drives the separate archive_writer program and
 * follows its "stored N" lines.
 */
#include "archive/archive.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "archive/archiver.h"
#include "archive/import.h"
#include "archive/spool.h"
#include "archive_checks.h"
#include "common/whole_file.h"
#include "config/config_file.h"

namespace vel::archive {
namespace {

using testing::checkRoundTrip;
using testing::deviceRecord;

class SqliteArchive : public ::testing::Test {
  protected:
    // Every path lies inside the fixture's temporary folder, which is removed when the case ends.
    QString file(const QString& name = "archive.sqlite") const { return m_dir.filePath(name); }
    ArchiveSettings settings(const QString& name = "archive.sqlite") const {
        ArchiveSettings s;
        s.file = file(name);
        return s;
    }
    QTemporaryDir m_dir;
};

TEST_F(SqliteArchive, KeepsDevicesEventsAndImagesOnce) {
    Archive a;
    // Opening creates the missing sub/folder on the way.
    const Done opened = a.open(settings("sub/folder/archive.sqlite"), {});
    ASSERT_TRUE(opened.ok()) << opened.reason().toStdString();
    checkRoundTrip(a);
    // WAL, and the schema's version recorded.
    QSqlQuery q(a.database());
    ASSERT_TRUE(q.exec("PRAGMA journal_mode") && q.next());
    EXPECT_EQ(q.value(0).toString(), "wal");
    ASSERT_TRUE(q.exec("SELECT version FROM vel_schema") && q.next());
    EXPECT_EQ(q.value(0).toInt(), kSchemaVersion);
}

TEST_F(SqliteArchive, TheDefaultFileIsUsedWhenTheSettingsNameNone) {
    Archive a;
    // With empty settings the second argument is used, and its missing data folder is created.
    ASSERT_TRUE(a.open(ArchiveSettings{}, file("data/archive.sqlite")).ok());
    EXPECT_TRUE(QFile::exists(file("data/archive.sqlite")));
    a.close();
    // Reopened: the schema is not made twice, the events stay.
    ASSERT_TRUE(a.open(ArchiveSettings{}, file("data/archive.sqlite")).ok());
    HistoryEvent e = config::configEvent("load", deviceRecord("1"));
    ASSERT_TRUE(a.record(e).ok());
    a.close();
    ASSERT_TRUE(a.open(ArchiveSettings{}, file("data/archive.sqlite")).ok());
    // The event recorded after the first reopen survives the second, so reopening neither
    // recreates nor clears the schema.
    EXPECT_EQ(*a.eventCount(), 1);
}

// What is in the file decides the message; the file itself is never touched.
TEST_F(SqliteArchive, AFileThatIsNoArchiveIsRefusedWithAClearMessageAndLeftAlone) {
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* words;
    };
    // Each case builds a file. The loop snapshots its bytes, expects open to fail with the case's
    // words and the path in the reason, then compares the bytes afterwards.
    const Case cases[] = {
        {"random bytes",
         [](const QString& p) {
             QByteArray junk;
             // A fixed, repeatable byte pattern of 8192 bytes.
             for (int i = 0; i < 8192; ++i) junk += char((i * 7919) % 256);
             ASSERT_TRUE(writeWholeFile(p, junk).ok());
         },
         "повреждён или не является базой SQLite"},
        {"text file",
         [](const QString& p) { ASSERT_TRUE(writeWholeFile(p, "name;value\n1;2\n").ok()); },
         "повреждён или не является базой SQLite"},
        {"another program's database",
         [](const QString& p) {
             const QString c = "foreign";
             {
                 // Scoped so db and q are destroyed before removeDatabase, which Qt expects to
                 // find no connection still in use.
                 QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", c);
                 db.setDatabaseName(p);
                 ASSERT_TRUE(db.open());
                 QSqlQuery q(db);
                 ASSERT_TRUE(q.exec("CREATE TABLE customers (id INTEGER, name TEXT)"));
                 db.close();
             }
             QSqlDatabase::removeDatabase(c);
         },
         "другой программы"},
        {"archive of a later version",
         [](const QString& p) {
             {
                 // Scoped so this archive, valid except for its raised schema version, is closed
                 // before the loop reads the file.
                 Archive a;
                 ArchiveSettings s;
                 s.file = p;
                 ASSERT_TRUE(a.open(s, {}).ok());
                 QSqlQuery q(a.database());
                 ASSERT_TRUE(q.exec("UPDATE vel_schema SET version = 99"));
             }
         },
         "более новой версией"},
    };
    for (const Case& c : cases) {
        const QString path = file(QString("%1.sqlite").arg(c.name));
        c.make(path);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        Archive a;
        ArchiveSettings s;
        s.file = path;
        const Done opened = a.open(s, {});
        ASSERT_FALSE(opened.ok()) << c.name;
        EXPECT_TRUE(opened.reason().contains(QString::fromUtf8(c.words)))
            << c.name << ": " << opened.reason().toStdString();
        EXPECT_TRUE(opened.reason().contains(path)) << c.name;
        // A refused file leaves the Archive closed.
        EXPECT_FALSE(a.isOpen());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before) << c.name << ": the file was changed";
    }
}

TEST_F(SqliteArchive, SurvivesKillInTheMiddleOfWrites) {
    const QString writer = QCoreApplication::applicationDirPath() + "/archive_writer";
    const QString path = file();
    // The same file serves all three rounds; uids start with r0-, r1- or r2-, so rows are counted
    // per round.
    for (int round = 0; round < 3; ++round) {
        QProcess child;
        // COUNT 0 makes the writer go on until it is killed.
        child.start(writer, {"sqlite", path, QString("r%1").arg(round), "0"});
        ASSERT_TRUE(child.waitForStarted());
        // Killed at a different point each round, while it commits event after event.
        long long acknowledged = -1;
        QElapsedTimer t;
        t.start();
        // The loop waits for 200, 237 and then 274 acknowledged commits (200 + 37 × round), so the
        // kill lands at a different point each round. It gives up after 60 s; the assert below
        // still needs 200.
        while (acknowledged < 200 + round * 37 && t.elapsed() < 60000) {
            child.waitForReadyRead(1000);
            while (child.canReadLine()) {
                const QByteArray line = child.readLine().trimmed();
                if (line.startsWith("stored ")) acknowledged = line.mid(7).toLongLong();
            }
        }
        ASSERT_GE(acknowledged, 200) << child.readAllStandardError().toStdString();
        ::kill(pid_t(child.processId()), SIGKILL);
        ASSERT_TRUE(child.waitForFinished());
        // Lines printed before the kill but not yet read are drained, so acknowledged ends as the
        // last commit the writer reported.
        while (child.canReadLine()) {
            const QByteArray line = child.readLine().trimmed();
            if (line.startsWith("stored ")) acknowledged = line.mid(7).toLongLong();
        }

        Archive a;
        const Done opened = a.open(settings(), {});
        ASSERT_TRUE(opened.ok()) << opened.reason().toStdString();
        QSqlQuery q(a.database());
        ASSERT_TRUE(q.exec("PRAGMA integrity_check") && q.next());
        EXPECT_EQ(q.value(0).toString(), "ok");
        // Every event the writer saw committed is there, whole.
        q.prepare("SELECT details FROM events WHERE uid LIKE ?");
        q.addBindValue(QString("r%1-%").arg(round));
        ASSERT_TRUE(q.exec());
        long long rows = 0, whole = 0;
        while (q.next()) {
            ++rows;
            const QJsonObject d = QJsonDocument::fromJson(q.value(0).toByteArray()).object();
            // The writer pads every event with 200 'x', so a shorter pad would mark a partly
            // written row.
            if (d["pad"].toString().size() == 200) ++whole;
        }
        // "stored N" counts from 0, so N acknowledged means at least N + 1 rows. There may be one
        // more if a commit finished before its line was printed.
        EXPECT_GE(rows, acknowledged + 1);
        EXPECT_EQ(whole, rows);
        // No event may point to an image row that never made it.
        ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM events WHERE image_hash IS NOT NULL AND "
                           "image_hash NOT IN (SELECT hash FROM images)") &&
                    q.next());
        EXPECT_EQ(q.value(0).toLongLong(), 0);
        // And it takes new events.
        HistoryEvent e = config::configEvent("load", deviceRecord("after"));
        // After the kill the file still takes new writes.
        ASSERT_TRUE(a.record(e).ok());
    }
}

TEST(Spool, KeepsEventsWholeInOrderAndDropsWhatWasSent) {
    QTemporaryDir dir;
    Spool spool(dir.filePath("spool.jsonl"));
    EXPECT_TRUE(spool.empty());
    HistoryEvent a = config::configEvent("write", deviceRecord("5"));
    a.uid = "a";
    // Quotes, Cyrillic text and a newline check that an event survives the spool's one-line form
    // intact.
    a.details = {{"changes", QJsonArray{QJsonObject{{"after", "«Б»\nновая строка"}}}}};
    HistoryEvent b = a;
    b.uid = "b";
    b.image.clear();
    ASSERT_TRUE(spool.append(a).ok());
    ASSERT_TRUE(spool.append(b).ok());
    auto back = spool.read();
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].uid, "a");
    EXPECT_EQ(back[0].image, a.image);
    EXPECT_EQ(back[0].details, a.details);
    // Times come back in UTC, so they are compared with the UTC form.
    EXPECT_EQ(back[0].time, a.time.toUTC());
    EXPECT_EQ(back[0].passport, a.passport);
    EXPECT_TRUE(back[1].image.isEmpty());
    // dropFirst(1) removes the oldest event, leaving b.
    ASSERT_TRUE(spool.dropFirst(1).ok());
    back = spool.read();
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].uid, "b");
    ASSERT_TRUE(spool.dropFirst(1).ok());
    // Dropping the last event removes the spool file itself.
    EXPECT_FALSE(QFile::exists(spool.path()));
}

// A corrupt archive: reported once, the events wait in the spool, and all of them arrive once
// the archive is usable again.
TEST_F(SqliteArchive, ArchiverSpoolsWhileTheArchiveIsBrokenAndDeliversOnceItIsBack) {
    // 4096 'x' bytes are no SQLite database, so every attempt to store fails.
    ASSERT_TRUE(writeWholeFile(file(), QByteArray(4096, 'x')).ok());
    Archiver::Options o;
    o.settings = settings();
    o.spoolFile = file("spool.jsonl");
    // A minute between retries keeps the Archiver from retrying on its own during the case, so
    // only reconfigure brings recovery.
    o.retryMs = 60000;
    o.technician = "Петров";
    Archiver archiver(o);
    QSignalSpy problems(&archiver, &Archiver::problem);
    QSignalSpy recovered(&archiver, &Archiver::recovered);
    for (int i = 0; i < 6; ++i) {
        HistoryEvent e = config::configEvent("load", deviceRecord(QString::number(i % 2)));
        e.details = {{"n", i}};
        archiver.record(e);
    }
    ASSERT_TRUE(archiver.flush());
    QCoreApplication::processEvents();
    // Six failed events raise one problem signal, not six.
    ASSERT_EQ(problems.size(), 1);
    EXPECT_TRUE(problems[0][0].toString().contains("повреждён"))
        << problems[0][0].toString().toStdString();
    EXPECT_EQ(Spool(o.spoolFile).read().size(), 6u);
    EXPECT_TRUE(recovered.isEmpty());

    // The user points the tool at a good file.
    archiver.reconfigure(settings("good.sqlite"));
    // Reconfiguring to a usable file delivers the spool; flush waits for the delivery.
    ASSERT_TRUE(archiver.flush());
    QCoreApplication::processEvents();
    EXPECT_EQ(recovered.size(), 1);
    EXPECT_FALSE(QFile::exists(o.spoolFile));
    Archive a;
    ASSERT_TRUE(a.open(settings("good.sqlite"), {}).ok());
    EXPECT_EQ(*a.eventCount(), 6);
    const auto events = a.events("1");
    // Devices alternate by i % 2, so device "1" holds events 1, 3 and 5.
    ASSERT_EQ(events->size(), 3u);
    // The technician from the options and the tool version are stamped on spooled events too.
    EXPECT_EQ(events->front().technician, "Петров");
    EXPECT_EQ(events->front().toolVersion, Archiver::toolVersion());
    // The spool is not sent a second time.
    archiver.retryNow();
    ASSERT_TRUE(archiver.flush());
    // The spool was removed after delivery, so a retry sends nothing and the count stays 6.
    EXPECT_EQ(*a.eventCount(), 6);
}

// A spool left by an earlier run goes to the archive when the next run starts.
TEST_F(SqliteArchive, ASpoolLeftByAnEarlierRunIsSentAtStart) {
    Spool spool(file("spool.jsonl"));
    HistoryEvent e = config::configEvent("write", deviceRecord("77"));
    e.uid = "left-over";
    ASSERT_TRUE(spool.append(e).ok());
    {
        Archiver::Options o;
        o.settings = settings();
        o.spoolFile = spool.path();
        Archiver archiver(o);
        // The leftover goes out as the Archiver starts; the block destroys the Archiver before
        // this archive is opened.
        ASSERT_TRUE(archiver.flush());
    }
    Archive a;
    ASSERT_TRUE(a.open(settings(), {}).ok());
    ASSERT_EQ(a.events("77")->size(), 1u);
    EXPECT_EQ(a.events("77")->front().uid, "left-over");
    EXPECT_TRUE(spool.empty());
}

class ArchiveImport : public SqliteArchive {
  protected:
    void put(const QString& name, const QByteArray& bytes) {
        // Creates any subfolder the name contains, such as backup/ or copy/.
        QDir().mkpath(QFileInfo(file("files/" + name)).absolutePath());
        ASSERT_TRUE(writeWholeFile(file("files/" + name), bytes).ok());
    }
    static QByteArray imageOf(const config::ConfigRecord& r) { return config::historyImage(r); }
};

TEST_F(ArchiveImport, BringsLooseFilesInAndASecondImportAddsNothing) {
    put("Configfile_70815 10.30_01.03.2026.zra", imageOf(deviceRecord("70815", 1)));
    put("backup/Configfile_70815 09.00_01.03.2026.zra", imageOf(deviceRecord("70815", 2)));
    put("copy/same.zra", imageOf(deviceRecord("70815", 1)));  // the same content once more
    put("short.zra", QByteArray(100, '\0'));
    put("Протокол_70815_2026-03-02_11.15.pdf", "%PDF-1.4 record");
    put("Протокол_70815_2026-03-02_11.15.txt", "Протокол нормировки\nД1 0% = 8012\n");
    put("Мониторинг 2026-03-03 08-00-00.csv", "t;a\n0;1\n1;2\n");
    put("notes.doc", "ignored");

    Archive a;
    ASSERT_TRUE(a.open(settings(), {}).ok());
    const auto first = importFolder(a, file("files"));
    ASSERT_TRUE(first.ok()) << first.reason().toStdString();
    // The two differing .zra images, the protocol pair and the CSV give 4 new events.
    // copy/same.zra repeats an image already taken, short.zra is refused, and notes.doc counts in
    // neither.
    EXPECT_EQ(first->added, 4);
    EXPECT_EQ(first->already, 1);
    ASSERT_EQ(first->refused.size(), 1);
    EXPECT_TRUE(first->refused[0].contains("short.zra"));

    const auto events = a.events("70815");
    // Newest first for 70815: the protocol of 2 March as one record event carrying the text file's
    // content, then the 10.30 file, then the 09.00 one from backup/.
    ASSERT_EQ(events->size(), 3u);
    EXPECT_EQ(events->at(0).kind, "record");
    EXPECT_EQ(events->at(0).at, QDateTime::fromString("2026-03-02 11:15", "yyyy-MM-dd hh:mm"));
    EXPECT_TRUE(events->at(0).details()["content"].toString().contains("8012"));
    EXPECT_EQ(events->at(1).kind, "file");
    EXPECT_EQ(events->at(2).kind, "backup");
    EXPECT_EQ(*a.image(events->at(2).imageHash), imageOf(deviceRecord("70815", 2)));
    // The monitoring CSV names no serial, so it is listed under the empty one; its two data rows
    // below the header give rows 2.
    ASSERT_EQ(a.events("")->size(), 1u);
    EXPECT_EQ(a.events("")->front().details()["rows"].toInt(), 2);

    const auto second = importFolder(a, file("files"));
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second->added, 0);
    // A second pass finds every file already present and adds nothing.
    EXPECT_EQ(second->already, first->found);
    EXPECT_EQ(*a.eventCount(), 4);
    // A folder that does not exist is an error, not an empty import.
    EXPECT_FALSE(importFolder(a, file("nowhere")).ok());
}

}  // namespace
}  // namespace vel::archive
