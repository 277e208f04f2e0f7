/*
 * Drives the command-line entry point run() end to end against an SQLite archive named in a
 * settings file inside a temporary folder. Old configuration images and a monitoring CSV are
 * imported, then listed, shown, compared and exported through the history commands, and a restore
 * against the simulator is recorded or spooled. The fixture's cli() passes arguments to run() and
 * captures the exit code, output and error text in a Result, whose json() and array() parse the
 * captured output. Every test gets its own folder, so each starts with no archive file and no
 * spool.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "archive/spool.h"
#include "cli/cli.h"
#include "common/whole_file.h"
#include "config/history_events.h"
#include "device/config_fields.h"
#include "device/field_codecs.h"
#include "sim/simulated_device.h"

namespace vel::cli {
namespace {

// One captured run. code stays -1 unless run() returns. json() and array() parse the whole output
// as one JSON document, so any extra text yields an empty object or array rather than partial
// data.
struct Result {
    int code = -1;
    QString out, err;
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
    QJsonArray array() const { return QJsonDocument::fromJson(out.toUtf8()).array(); }
};

class HistoryCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // The archive comes from the settings file, as vel-service would use it.
        ASSERT_TRUE(
            writeWholeFile(
                path("vel.INI"),
                ("[Archive]\r\nKind=sqlite\r\nFile=" + path("archive.sqlite") + "\r\n").toUtf8())
                .ok());
        // Made up front so the import test can place its older image one level down, where the
        // import later reports it as a backup event.
        QDir().mkpath(path("old/backup"));
    }
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Never a real device: loopback, the simulator's port or one nobody listens on.
    Result cli(const QStringList& args, quint16 port = 1) {
        Result r;
        // The input stream is empty, so any command that reads it reaches end of text at once.
        QString input;
        QTextStream out(&r.out), err(&r.err), in(&input, QIODevice::ReadOnly);
        Io io{out, err, in, false, {}, m_dir.path()};
        // The fixed host, port and --settings come first and the per-test arguments follow. The
        // settings file's [Archive] section is what points every command at archive.sqlite.
        r.code = run(QStringList{"vel-cli", "--host", "127.0.0.1", "--port", QString::number(port),
                                 "--settings", path("vel.INI")} +
                         args,
                     io);
        // QTextStream buffers what it writes into the strings. Without these flushes the returned
        // Result could miss the last output and error text.
        out.flush();
        err.flush();
        return r;
    }

    // Starts from a default record and sets only the serial and the crane year. The year is two
    // bytes, low byte first, so 0xE4 with 0x07 above it is 0x07E4 = 2020, which the diff test
    // expects to see.
    static config::ConfigRecord record(std::uint8_t craneYearLow) {
        config::ConfigRecord r;
        const config::FieldSpec* serial = config::findField("passport.deviceSerial");
        // The serial is encoded into exactly the field's span of the passport bytes, located by
        // key and not by a fixed offset.
        config::encodeText("70815", std::span(r.passport).subspan(serial->offset, serial->size));
        const config::FieldSpec* year = config::findField("passport.craneYear");
        r.passport[year->offset] = craneYearLow;
        r.passport[year->offset + 1] = 0x07;
        return r;
    }

    QTemporaryDir m_dir;
};

TEST_F(HistoryCli, ImportListShowDiffAndExport) {
    const QByteArray older = config::historyImage(record(0xE4));  // 2020
    const QByteArray newer = config::historyImage(record(0xE6));  // 2022
    // The older image goes under old/backup and the newer one under old itself. show later reports
    // them as the backup and file events.
    ASSERT_TRUE(
        writeWholeFile(path("old/backup/Configfile_70815 09.00_01.03.2026.zra"), older).ok());
    ASSERT_TRUE(writeWholeFile(path("old/Configfile_70815 10.30_01.03.2026.zra"), newer).ok());
    // A monitoring CSV has no serial but still counts as an imported event, which is why the
    // import adds 3 and not 2.
    ASSERT_TRUE(writeWholeFile(path("old/Мониторинг 2026-03-03 08-00-00.csv"), "t\n1\n").ok());

    // The JSON answer also names the archive it wrote to, taken from the settings file.
    Result imported = cli({"archive", "import", path("old"), "--json"});
    ASSERT_EQ(imported.code, kSuccess) << imported.err.toStdString();
    EXPECT_EQ(imported.json()["added"].toInt(), 3);
    EXPECT_TRUE(imported.json()["archive"].toString().contains(path("archive.sqlite")));
    // A second import of the same folder adds nothing and reports all three as already in the
    // archive, so importing twice never duplicates history.
    imported = cli({"archive", "import", path("old")});
    ASSERT_EQ(imported.code, kSuccess);
    EXPECT_TRUE(imported.out.contains("добавлено 0, уже были в архиве 3"))
        << imported.out.toStdString();

    // The partial serial 708 finds the single device 70815 with its two configuration events. The
    // serial-less CSV event is not counted there.
    const Result list = cli({"history", "list", "708", "--json"});
    ASSERT_EQ(list.code, kSuccess) << list.err.toStdString();
    ASSERT_EQ(list.array().size(), 1);
    EXPECT_EQ(list.array()[0].toObject()["serial"].toString(), "70815");
    EXPECT_EQ(list.array()[0].toObject()["events"].toInt(), 2);

    const Result show = cli({"history", "show", "70815", "--json"});
    ASSERT_EQ(show.code, kSuccess);
    const QJsonArray events = show.json()["events"].toArray();
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].toObject()["kind"].toString(), "file");
    EXPECT_EQ(events[1].toObject()["kind"].toString(), "backup");
    // Ids are read back from the archive instead of assumed, because diff takes event ids.
    const QString newId = QString::number(events[0].toObject()["id"].toInteger());
    const QString oldId = QString::number(events[1].toObject()["id"].toInteger());
    // The plain-text form names the backup kind in words, not by the JSON kind string.
    const Result text = cli({"history", "show", "70815"});
    EXPECT_TRUE(text.out.contains("резервная копия")) << text.out.toStdString();

    // Older against newer gives kDifferences and exactly one changed key, the crane year, rendered
    // as 2020 and 2022 rather than as raw bytes.
    Result diff = cli({"history", "diff", oldId, newId, "--json"});
    EXPECT_EQ(diff.code, kDifferences) << diff.err.toStdString();
    const QJsonArray changes = diff.json()["changes"].toArray();
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].toObject()["key"].toString(), "passport.craneYear");
    EXPECT_EQ(changes[0].toObject()["before"].toString(), "2020");
    EXPECT_EQ(changes[0].toObject()["after"].toString(), "2022");
    // An event diffed against itself returns kSuccess, so kSuccess from diff means no differences.
    EXPECT_EQ(cli({"history", "diff", newId, newId}).code, kSuccess);
    // The CSV event keeps no configuration: said so, not compared.
    const Result orphan = cli({"history", "show", "", "--json"});
    // An empty serial selects the events that have none. Here that is only the CSV, so its id is
    // the first one.
    const QString csvId =
        QString::number(orphan.json()["events"].toArray()[0].toObject()["id"].toInteger());
    // Comparing the CSV event must be refused with the usage-or-file code, not reported as a
    // difference.
    diff = cli({"history", "diff", csvId, newId});
    EXPECT_EQ(diff.code, kUsageOrFile);
    EXPECT_TRUE(diff.err.contains("не хранит конфигурацию")) << diff.err.toStdString();

    // Export writes one .zra per configuration event plus a history_70815.json index beside them.
    const Result exported = cli({"history", "export", "70815", path("out")});
    ASSERT_EQ(exported.code, kSuccess) << exported.err.toStdString();
    const QStringList files = QDir(path("out")).entryList({"*.zra"}, QDir::Files, QDir::Name);
    ASSERT_EQ(files.size(), 2);
    // The contents are compared as a set, so the exported file names and their order don't matter.
    // Only that both images come back byte for byte does.
    QSet<QByteArray> contents;
    for (const QString& f : files) {
        QFile file(QDir(path("out")).filePath(f));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        contents.insert(file.readAll());
    }
    EXPECT_EQ(contents, (QSet<QByteArray>{older, newer}));
    QFile index(path("out/history_70815.json"));
    ASSERT_TRUE(index.open(QIODevice::ReadOnly));
    EXPECT_EQ(QJsonDocument::fromJson(index.readAll()).object()["events"].toArray().size(), 2);
    // The exported file is one `restore` takes.
    const Result dump = cli({"dump", QDir(path("out")).filePath(files[0])});
    EXPECT_EQ(dump.code, kSuccess) << dump.err.toStdString();
}

// Each case runs against this test's own folder, where no archive file exists yet. Each must fail
// with kUsageOrFile and an error text naming its cause.
TEST_F(HistoryCli, BadArchiveOrArgumentsAreRefusedWithTheirCause) {
    // 3000 bytes of one letter make a file that exists but is no SQLite database.
    ASSERT_TRUE(writeWholeFile(path("junk.sqlite"), QByteArray(3000, 'j')).ok());
    struct Case {
        QStringList args;
        const char* words;
    };
    // The cases cover a corrupt archive given by --archive, missing subcommands or operands, a
    // non-numeric and an unknown event id, an export with no events for the device, and an import
    // from a folder that does not exist.
    const Case cases[] = {
        {{"history", "list", "--archive", path("junk.sqlite")}, "повреждён"},
        {{"history"}, "list, show, diff или export"},
        {{"history", "show"}, "заводской номер"},
        {{"history", "diff", "1"}, "два номера"},
        {{"history", "diff", "x", "2"}, "не номер события"},
        {{"history", "diff", "41", "42"}, "нет события 41"},
        {{"history", "export", "70815", path("e")}, "нет событий прибора 70815"},
        {{"archive", "import"}, "одну папку"},
        {{"archive", "import", path("nowhere")}, "не найдена"},
        {{"archive", "list"}, "import"},
    };
    // A failing case names its arguments in the test output, so one loop can report each case
    // separately.
    for (const Case& c : cases) {
        const Result r = cli(c.args);
        EXPECT_EQ(r.code, kUsageOrFile) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.words)))
            << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
    // The corrupt file was left as it was.
    QFile junk(path("junk.sqlite"));
    // The bytes are compared exactly, so any change made while opening the corrupt archive would
    // show here.
    ASSERT_TRUE(junk.open(QIODevice::ReadOnly));
    EXPECT_EQ(junk.readAll(), QByteArray(3000, 'j'));
}

// A restore from the command line is history too; an archive that cannot take it changes nothing
// of the restore and keeps its events for later.
TEST_F(HistoryCli, ARestoreIsRecordedOrSpooledWithoutChangingItsResult) {
    // start() returns the simulator's port. Only the restores are sent there; the history commands
    // keep the default port.
    sim::SimulatedDevice device;
    const quint16 port = device.start();
    // 0xE5 gives the crane year 0x07E5 = 2021 by the same two-byte reckoning, written in the same
    // history image form the import test uses.
    config::ConfigRecord wanted = record(0xE5);
    ASSERT_TRUE(writeWholeFile(path("wanted.zra"), config::historyImage(wanted)).ok());
    Result r = cli({"restore", "--yes", path("wanted.zra")}, port);
    ASSERT_EQ(r.code, kSuccess) << r.err.toStdString();
    // With a working archive, recording the restore adds nothing to the error stream.
    EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
    const Result show = cli({"history", "show", "70815", "--json"});
    const QJsonArray events = show.json()["events"].toArray();
    // One restore leaves two events for the device, a write and a backup, with the write listed
    // first.
    ASSERT_EQ(events.size(), 2) << show.out.toStdString();
    const QJsonObject write = events[0].toObject();
    EXPECT_EQ(write["kind"].toString(), "write");
    // The write event carries the verification result and the file it came from.
    EXPECT_EQ(write["details"].toObject()["result"].toString(), "verified");
    EXPECT_TRUE(write["details"].toObject()["source"].toString().contains("wanted.zra"));
    EXPECT_EQ(events[1].toObject()["kind"].toString(), "backup");

    // The archive is now a corrupt file: the restore still succeeds, its events wait.
    ASSERT_TRUE(writeWholeFile(path("archive.sqlite"), QByteArray(5000, 'z')).ok());
    // Removing SQLite's -wal and -shm side files means the next open sees only the corrupt main
    // file.
    QFile::remove(path("archive.sqlite-wal"));
    QFile::remove(path("archive.sqlite-shm"));
    // Same restore, same port. It must still return kSuccess, with the error text saying the
    // events were deferred.
    r = cli({"restore", "--yes", path("wanted.zra")}, port);
    EXPECT_EQ(r.code, kSuccess) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("отложено")) << r.err.toStdString();
    // The spool is a JSON-lines file under data/ in the test folder. It holds both events of the
    // restore, the second being the write.
    const auto spooled = archive::Spool(path("data/archive-spool.jsonl")).read();
    ASSERT_EQ(spooled.size(), 2u);
    EXPECT_EQ(spooled[1].kind, "write");
}

}  // namespace
}  // namespace vel::cli
