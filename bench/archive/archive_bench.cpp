// The device history's costs, each against what it is measured by:
// - a device's newest 1000 events among 10^5 events of 1000 devices, through Archive::events,
//   against a bare SQL query for the same rows on the same database (SQLite and PostgreSQL);
// - a configuration write to the simulated device over loopback with and without its event
//   handed to the archiver (whose thread writes it to SQLite meanwhile).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

#include "archive/archive.h"
#include "archive/archiver.h"
#include "bench/bench_ratios.h"
#include "config/device_transfer.h"
#include "config/history_events.h"
#include "link/exchanges.h"
#include "link/pause.h"
#include "link/tcp_transport.h"
#include "pg_server.h"
#include "sim/simulated_device.h"

namespace {

using namespace vel;

// The target serial is device 0 in fill's "D%1" format, padded to four digits.
constexpr int kDevices = 1000;
constexpr int kEvents = 100000;
constexpr int kNewest = 1000;
const QString kTarget = "D0000";

// g_postgres stays null when no PostgreSQL server or database could be prepared; its benchmarks
// then skip.
std::unique_ptr<QTemporaryDir> g_dir;
std::unique_ptr<archive::testing::PgServer> g_pg;
std::unique_ptr<archive::Archive> g_sqlite, g_postgres;

// 10^5 events: the target device has kNewest + 500 of them, the others share the rest; written
// in one transaction straight into the schema the archive made.
bool fill(archive::Archive& a) {
    // Rows go in through the archive's own connection, so they land in the tables its open()
    // created.
    QSqlDatabase db = a.database();
    QSqlQuery q(db);
    if (!q.exec("BEGIN")) return false;
    q.prepare(
        "INSERT INTO devices (serial, device_type, passport, first_seen, last_seen) "
        "VALUES (?, 'ВЕЛ-3', '{}', '2025-01-01T00:00:00.000Z', '2026-01-01T00:00:00.000Z')");
    // One row per device: d = 7 gives "D0007", d = 999 gives "D0999".
    for (int d = 0; d < kDevices; ++d) {
        q.addBindValue(QString("D%1").arg(d, 4, 10, QChar('0')));
        if (!q.exec()) return false;
    }
    q.prepare(
        "INSERT INTO events (uid, device_id, at, technician, tool_version, kind, details) "
        "VALUES (?, (SELECT id FROM devices WHERE serial = ?), ?, 'Иванов И.И.', '1.2.0', "
        "?, ?)");
    const QDateTime start = QDateTime::fromString("2025-01-01T00:00:00Z", Qt::ISODate);
    const QString details = R"({"result":"verified","ok":true,"changes":[{"key":"settings.stop",)"
                            R"("name":"Стоп","before":"100","after":"105"}]})";
    for (int i = 0; i < kEvents; ++i) {
        // Events 0..1499 go to device 0; later ones get 1 + i % 999, which is 1..999 and never 0.
        // For example i = 1500 gives 1 + 501 = device 502. The target thus has 1500 rows, enough
        // to fill a limit of kNewest.
        const int device = i < kNewest + 500 ? 0 : 1 + i % (kDevices - 1);
        q.addBindValue(QString("bench-%1").arg(i));
        q.addBindValue(QString("D%1").arg(device, 4, 10, QChar('0')));
        // Times rise 37 s per event, so every timestamp is distinct. Device 0's newest 1000 are
        // events 500..1499.
        q.addBindValue(start.addSecs(i * 37LL).toString(Qt::ISODateWithMs));
        // Every third event (i % 3 == 0) is a "write", the rest "load".
        q.addBindValue(i % 3 == 0 ? "write" : "load");
        q.addBindValue(details);
        if (!q.exec()) {
            std::fprintf(stderr, "fill: %s\n", qPrintable(q.lastError().text()));
            return false;
        }
    }
    if (!q.exec("COMMIT")) return false;
    (void)q.exec("ANALYZE");
    return true;
}

// Each iteration asks the archive for the target's newest kNewest events. Any other count marks
// the run an error.
void listThroughArchive(benchmark::State& state, archive::Archive* a) {
    if (!a) return state.SkipWithError("archive not available");
    for (auto _ : state) {
        auto rows = a->events(kTarget, kNewest);
        if (!rows || rows->size() != std::size_t(kNewest)) {
            return state.SkipWithError("wrong row count");
        }
        // Touching the first row's id keeps the result from being optimised away.
        benchmark::DoNotOptimize(rows->front().id);
    }
}

// The same rows, the same columns, read as the driver gives them.
void listBare(benchmark::State& state, archive::Archive* a) {
    if (!a) return state.SkipWithError("archive not available");
    for (auto _ : state) {
        // The query is prepared inside the loop, so each iteration pays its preparation.
        // Forward-only lets the driver drop rows already passed.
        QSqlQuery q(a->database());
        q.setForwardOnly(true);
        q.prepare(
            "SELECT e.id, e.uid, e.at, d.serial, e.technician, e.tool_version, e.kind, "
            "e.image_hash, e.details FROM events e JOIN devices d ON d.id = e.device_id "
            "WHERE d.serial = ? ORDER BY e.at DESC, e.id DESC LIMIT ?");
        q.addBindValue(kTarget);
        q.addBindValue(kNewest);
        if (!q.exec()) return state.SkipWithError("query failed");
        int n = 0;
        while (q.next()) {
            // All nine selected columns are fetched, as the archive has to for its rows.
            for (int c = 0; c < 9; ++c) benchmark::DoNotOptimize(q.value(c));
            ++n;
        }
        if (n != kNewest) return state.SkipWithError("wrong row count");
    }
}

// main looks up the medians by these function names, so renaming one needs the matching printRatio
// changed.
void BM_ArchiveNewest_Sqlite(benchmark::State& s) {
    listThroughArchive(s, g_sqlite.get());
}
void BM_BareSql_Sqlite(benchmark::State& s) {
    listBare(s, g_sqlite.get());
}
void BM_ArchiveNewest_Postgres(benchmark::State& s) {
    listThroughArchive(s, g_postgres.get());
}
void BM_BareSql_Postgres(benchmark::State& s) {
    listBare(s, g_postgres.get());
}
BENCHMARK(BM_ArchiveNewest_Sqlite)->MinTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSql_Sqlite)->MinTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveNewest_Postgres)->MinTime(0.5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSql_Postgres)->MinTime(0.5)->Unit(benchmark::kMillisecond);

// A verified configuration write to the simulator with the editor's pauses; `archived` hands
// its backup and write events to a running archiver as the editor does.
void configWrite(benchmark::State& state, bool archived) {
    sim::SimulatedDevice device;
    link::TcpTransport tcp;
    // The simulator listens on the port that start() returns.
    tcp.connectTo("127.0.0.1", device.start());
    link::ResponsivePause pause;
    link::Exchanges exchanges{tcp, pause};
    config::ConfigRecord held;
    // The benchmark skips when readAllBlocks returns a true value, which this code takes as the
    // read not done.
    if (config::readAllBlocks(exchanges, held)) return state.SkipWithError("device not read");
    std::unique_ptr<archive::Archiver> archiver;
    // Only the archived variant has an archiver, with its own SQLite file and spool in the
    // temporary folder.
    if (archived) {
        archive::Archiver::Options o;
        o.settings.file = g_dir->filePath("writes.sqlite");
        o.spoolFile = g_dir->filePath("writes-spool.jsonl");
        archiver = std::make_unique<archive::Archiver>(o);
    }
    int n = 0;
    for (auto _ : state) {
        config::VerifiedWrite plan;
        plan.blocks = held;
        // One settings byte cycles 100..109, so each write differs from the state read back before
        // it. For example n = 9 writes 109 and n = 10 writes 100.
        plan.blocks.settings[5] = std::uint8_t(100 + n++ % 10);
        plan.deviceState = held;
        plan.backupFolder = g_dir->filePath("backup");
        // Each plan's time lies a minute after the one before.
        plan.time = QDateTime::currentDateTime().addSecs(n * 60);
        const config::WriteReport report = config::writeVerified(exchanges, plan);
        if (!report.ok()) return state.SkipWithError("write failed");
        if (archiver) {
            // The backup event carries the backup file the write reported, then the write event
            // follows, both handed over after the write succeeds.
            HistoryEvent backup = config::configEvent("backup", held);
            backup.details = {{"file", report.backupPath}};
            archiver->record(backup);
            archiver->record(config::writeEvent(plan.blocks, {}, report));
        }
        // The next write starts from what the device read back.
        held = *report.readBack;
    }
    // After the loop, so not timed: waits for the archiver's thread to store what was queued, and
    // marks the run an error if it did not.
    if (archiver && !archiver->flush()) state.SkipWithError("archiver did not finish");
}

void BM_ConfigWrite(benchmark::State& s) {
    configWrite(s, false);
}
void BM_ConfigWriteArchived(benchmark::State& s) {
    configWrite(s, true);
}
// What the editor's thread spends on the history of one write: both events built and queued.
void BM_HandOverWriteEvents(benchmark::State& state) {
    archive::Archiver::Options o;
    o.settings.file = g_dir->filePath("handover.sqlite");
    o.spoolFile = g_dir->filePath("handover-spool.jsonl");
    archive::Archiver archiver(o);
    config::ConfigRecord held;
    held.settings[5] = 100;
    config::WriteReport report;
    report.result = config::WriteReport::Result::Verified;
    report.written = 3;
    report.readBack = held;
    report.backupPath = "/tmp/backup.zra";
    for (auto _ : state) {
        HistoryEvent backup = config::configEvent("backup", held);
        backup.details = {{"file", report.backupPath}};
        archiver.record(backup);
        archiver.record(config::writeEvent(held, {}, report));
    }
    // The archiver's destructor, outside the timing, lets its thread finish.
}
// A fixed 200 iterations: 400 events queued in one archiver.
BENCHMARK(BM_HandOverWriteEvents)->Iterations(200)->Unit(benchmark::kMicrosecond);

// Wall time, because waiting on the socket and on the archiver's thread is spent outside this
// thread's CPU time.
BENCHMARK(BM_ConfigWrite)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConfigWriteArchived)->Iterations(15)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);  // the simulator and the archiver's thread want an event loop
    g_dir = std::make_unique<QTemporaryDir>();
    ArchiveSettings sqlite;
    sqlite.file = g_dir->filePath("bench.sqlite");
    g_sqlite = std::make_unique<archive::Archive>();
    // The SQLite archive is required; without it the program ends with status 1.
    if (!g_sqlite->open(sqlite, {}) || !fill(*g_sqlite)) {
        std::fprintf(stderr, "archive_bench: the SQLite archive was not filled\n");
        return 1;
    }
    g_pg = std::make_unique<archive::testing::PgServer>();
    QString why;
    // PostgreSQL is optional: when it can't start or fill, the PostgreSQL benchmarks skip and
    // their ratio prints as not measured.
    if (g_pg->start(&why)) {
        const ArchiveSettings pg = g_pg->createDatabase("vel_bench", &why);
        g_postgres = std::make_unique<archive::Archive>();
        // A non-empty reason left by createDatabase counts as failure too.
        if (!why.isEmpty() || !g_postgres->open(pg, {}) || !fill(*g_postgres)) {
            std::fprintf(stderr, "archive_bench: PostgreSQL not filled: %s\n", qPrintable(why));
            g_postgres.reset();
        }
    } else {
        std::fprintf(stderr, "archive_bench: no PostgreSQL here (%s)\n", qPrintable(why));
    }

    std::vector<char*> args = vel::bench::withRepetitionDefaults(argc, argv);
    int count = int(args.size());
    // Initialize takes out the flags it recognises and updates count.
    benchmark::Initialize(&count, args.data());
    vel::bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto& m = reporter.medians();
    std::printf("\nRatios from the medians of this run (%d events of %d devices):\n", kEvents,
                kDevices);
    vel::bench::printRatio("newest 1000 events, archive / bare SQL, SQLite",
                           m.real("BM_ArchiveNewest_Sqlite"), m.real("BM_BareSql_Sqlite"), 2.0);
    vel::bench::printRatio("newest 1000 events, archive / bare SQL, PostgreSQL",
                           m.real("BM_ArchiveNewest_Postgres"), m.real("BM_BareSql_Postgres"), 2.0);
    vel::bench::printRatio("configuration write with its events archived / without, wall time",
                           m.real("BM_ConfigWriteArchived"), m.real("BM_ConfigWrite"), 1.01);
    // The hand-over median is in microseconds and the write's in milliseconds, so it is divided by
    // 1000 first. For example a 40 us hand-over adds 0.04 ms to the write.
    vel::bench::printRatio(
        "configuration write plus the editor thread's hand-over of its events / write alone",
        m.real("BM_ConfigWrite") + m.real("BM_HandOverWriteEvents") / 1000.0,
        m.real("BM_ConfigWrite"), 1.01);
    std::fflush(stdout);
    benchmark::Shutdown();
    // The archives close before the PostgreSQL server they may use is stopped.
    g_sqlite.reset();
    g_postgres.reset();
    g_pg.reset();
    return 0;
}
