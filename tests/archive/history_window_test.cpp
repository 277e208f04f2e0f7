// The history window against an SQLite archive and the simulated device over loopback TCP.
#include "archive/history_window.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>

#include "archive/archive.h"
#include "archive/archive_settings_dialog.h"
#include "config/history_events.h"
#include "device/config_fields.h"
#include "link/exchanges.h"
#include "link/link_lease.h"
#include "link/tcp_transport.h"
#include "sim/simulated_device.h"
#include "tests/support/fakes.h"

namespace vel::archive {
namespace {

// Each case gets a simulated device over loopback TCP, a fake host and fake prompts, a history
// recorder, and an SQLite archive holding two events for that device: a backup from a week ago and
// a load from a minute ago.
struct HistoryWindowTest : ::testing::Test {
    QTemporaryDir dir;
    sim::SimulatedDevice device;
    link::TcpTransport tcp;
    link::ResponsivePause pause;
    link::Exchanges exchanges{tcp, pause};
    vel::test::FakeHost host;
    vel::test::FakePrompts prompts;
    vel::test::RecordingHistory history;
    ArchiveSettings settings;
    std::unique_ptr<HistoryWindow> window;
    config::ConfigRecord current, older;
    QString serial;

    void SetUp() override {
        // start() returns the port the simulated device listens on.
        tcp.connectTo("127.0.0.1", device.start());
        host.folder = dir.path() + "/";
        host.historySink = &history;
        settings.file = dir.filePath("archive.sqlite");
        // Copies the device's blocks 4, 2 and 1 into passport, settings and calibration, so
        // current matches what the device holds.
        current = device.withModel([](sim::DeviceModel& m) {
            config::ConfigRecord r;
            std::copy_n(m.block(4)->begin(), r.passport.size(), r.passport.begin());
            std::copy_n(m.block(2)->begin(), r.settings.size(), r.settings.begin());
            std::copy_n(m.block(1)->begin(), r.calibration.size(), r.calibration.begin());
            return r;
        });
        serial = config::deviceSerial(current.passport).trimmed();
        ASSERT_FALSE(serial.isEmpty());
        // A week ago the device held another stop value.
        older = current;
        // settings[5] is flipped between 104 and 105, so older differs from current in that byte
        // whatever the device starts with.
        older.settings[5] = std::uint8_t(current.settings[5] == 105 ? 104 : 105);
        Archive a;
        ASSERT_TRUE(a.open(settings, {}).ok());
        const QDateTime now = QDateTime::currentDateTime();
        HistoryEvent before = config::configEvent("backup", older, now.addDays(-7));
        // The backup names a file that is never created, which the Open check relies on.
        before.details = {{"file", dir.filePath("gone.zra")}};
        ASSERT_TRUE(a.record(before).ok());
        ASSERT_TRUE(a.record(config::configEvent("load", current, now.addSecs(-60))).ok());
        // The lambda reads settings on each call, so changing settings.file later takes effect on
        // the next refresh.
        window = std::make_unique<HistoryWindow>(host, exchanges, prompts, [this] {
            return HistoryWindow::Place{settings, {}};
        });
        window->show();
    }

    template <typename T>
    T* find(const char* name) {
        // EXPECT_NE reports a missing widget by name but lets the case go on with a null pointer.
        T* w = window->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QTableWidget* events() { return find<QTableWidget>("tEvents"); }
    void select(std::initializer_list<int> rows) {
        // Clearing first leaves exactly the given rows selected.
        events()->clearSelection();
        for (int r : rows) {
            events()->selectionModel()->select(
                events()->model()->index(r, 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
    }
    std::uint8_t deviceStop() {
        return device.withModel([](sim::DeviceModel& m) { return (*m.block(2))[5]; });
    }
};

TEST_F(HistoryWindowTest, FindsTheDeviceAndComparesTwoOfItsConfigurations) {
    auto* devices = find<QListWidget>("lDevices");
    ASSERT_GE(devices->count(), 1);
    EXPECT_TRUE(devices->item(0)->text().startsWith(serial));
    ASSERT_EQ(events()->rowCount(), 2);
    // Rows run newest first: the load, then the week-old backup.
    EXPECT_EQ(events()->item(0, 1)->text(), "Чтение из прибора");
    EXPECT_EQ(events()->item(1, 1)->text(), "Резервная копия");

    auto* compare = find<QPushButton>("bCompare");
    select({0});
    // Compare stays off with one row and turns on with two; a single row shows its configuration
    // in the details.
    EXPECT_FALSE(compare->isEnabled());
    EXPECT_TRUE(find<QPlainTextEdit>("mDetails")->toPlainText().contains("Конфигурация:"));
    select({0, 1});
    ASSERT_TRUE(compare->isEnabled());
    compare->click();
    const QString text = find<QPlainTextEdit>("mDetails")->toPlainText();
    // older and current differ only in the stop byte, so one change is expected, read from the
    // older value to the newer.
    const auto changes = config::diffRecords(older, current);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_TRUE(text.contains(changes[0].name)) << text.toStdString();
    EXPECT_TRUE(text.contains(QString("«%1» → «%2»").arg(changes[0].before, changes[0].after)))
        << "from the older to the newer: " << text.toStdString();

    // Searching narrows the list; a serial nobody has lists nothing.
    find<QLineEdit>("eSerial")->setText("no-such-serial");
    find<QPushButton>("bSearch")->click();
    EXPECT_EQ(devices->count(), 0);
    EXPECT_TRUE(find<QLabel>("lState")->text().contains("нет таких приборов"));

    // A file the archive only names is said to be missing, not opened.
    find<QLineEdit>("eSerial")->setText(serial);
    find<QPushButton>("bSearch")->click();
    select({1});
    // Row 1 is the backup whose gone.zra does not exist, so Open reports it instead of opening it.
    find<QPushButton>("bOpen")->click();
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains("не найден"));
}

TEST_F(HistoryWindowTest, WritesAnArchivedConfigurationBackThroughTheSafeWrite) {
    const std::uint8_t stopBefore = deviceStop();
    select({1});  // the configuration of a week ago
    auto* write = find<QPushButton>("bWrite");
    ASSERT_TRUE(write->isEnabled());

    // Another owner holds the link: nothing is read or sent.
    QObject other;
    {
        // While another object holds host.guard, the write stops before asking anything.
        link::LinkLease lease(host.guard, &other);
        write->click();
        ASSERT_EQ(prompts.errors.size(), 1);
        EXPECT_TRUE(prompts.errors[0].contains("ничего не отправлено"));
        EXPECT_TRUE(prompts.questions.isEmpty());
    }
    // The user says no after seeing the changes: nothing sent.
    prompts.answerYes = false;
    write->click();
    // With answerYes false, the single question lists the change and the device keeps its stop
    // byte.
    ASSERT_EQ(prompts.questions.size(), 1);
    EXPECT_TRUE(prompts.questions[0].contains(config::diffRecords(current, older)[0].name));
    EXPECT_EQ(deviceStop(), stopBefore);

    prompts.answerYes = true;
    write->click();
    // The error count is still the one from the held link, so the confirmed write raised none.
    ASSERT_EQ(prompts.errors.size(), 1) << prompts.errors.last().toStdString();
    ASSERT_EQ(prompts.informations.size(), 1);
    // The device now holds the week-old stop value.
    EXPECT_EQ(deviceStop(), older.settings[5]);
    // The backup of what the device held first, and the write, go to the history.
    const QStringList backups = QDir(dir.filePath("data/backup")).entryList(QDir::Files);
    EXPECT_EQ(backups.size(), 1);
    // Before writing, what the device held (current) is backed up into data/backup and recorded.
    // The write is then recorded as verified, with one change and fromEvent 1. The first event
    // recorded in SetUp is the selected backup.
    ASSERT_EQ(history.events.size(), 2u);
    EXPECT_EQ(history.events[0].kind, "backup");
    EXPECT_EQ(history.events[0].image, config::historyImage(current));
    EXPECT_EQ(history.events[1].kind, "write");
    EXPECT_EQ(history.events[1].details["result"].toString(), "verified");
    EXPECT_EQ(history.events[1].details["changes"].toArray().size(), 1);
    EXPECT_EQ(history.events[1].details["fromEvent"].toInteger(), 1);

    // Without a device the button is off.
    host.connected = false;
    // With host.connected false, Write stays off even with a row selected.
    select({0});
    EXPECT_FALSE(write->isEnabled());
}

TEST_F(HistoryWindowTest, AnArchiveThatCannotBeOpenedIsSaidInTheWindow) {
    settings.file = dir.filePath("folder.sqlite");  // a folder
    QDir().mkpath(settings.file);
    // refresh() picks up the changed path. A folder cannot be opened, so the state label says it
    // is not a file and the table stays empty.
    window->refresh();
    EXPECT_TRUE(find<QLabel>("lState")->text().contains("не файл"))
        << find<QLabel>("lState")->text().toStdString();
    EXPECT_EQ(events()->rowCount(), 0);
    EXPECT_FALSE(find<QPushButton>("bWrite")->isEnabled());
}

TEST(ArchiveSettingsDialogTest, EditsTheChoiceAndChecksItWithoutSaving) {
    QTemporaryDir dir;
    ArchiveSettings start;
    start.file = dir.filePath("mine.sqlite");
    ArchiveSettingsDialog dialog(start, dir.filePath("default.sqlite"));
    // The dialog starts from the given choice unchanged.
    EXPECT_EQ(dialog.settings(), start);
    auto* kind = dialog.findChild<QComboBox*>("cKind");
    auto* host = dialog.findChild<QLineEdit*>("eHost");
    ASSERT_TRUE(kind && host);
    EXPECT_FALSE(host->isEnabled());
    // Index 1 is PostgreSQL, which enables the host field and disables the file field; index 0
    // goes back to SQLite.
    kind->setCurrentIndex(1);
    EXPECT_TRUE(host->isEnabled());
    EXPECT_FALSE(dialog.findChild<QLineEdit*>("eFile")->isEnabled());
    host->setText(" 127.0.0.1 ");
    dialog.findChild<QSpinBox*>("ePort")->setValue(1);  // nothing listens there
    dialog.findChild<QLineEdit*>("eUser")->setText("ivanov");
    // settings() trims the host and reports the chosen kind.
    const ArchiveSettings pg = dialog.settings();
    EXPECT_EQ(pg.kind, ArchiveSettings::Kind::Postgres);
    EXPECT_EQ(pg.host, "127.0.0.1");
    EXPECT_EQ(pg.user, "ivanov");
    // test() tries the connection; port 1 gives the no-connection text.
    dialog.test();
    EXPECT_TRUE(dialog.findChild<QLabel*>("lResult")->text().contains("нет соединения"));
    kind->setCurrentIndex(0);
    // Back on SQLite the check succeeds and creates the chosen file, though nothing is saved.
    dialog.test();
    EXPECT_TRUE(dialog.findChild<QLabel*>("lResult")->text().contains("Архив доступен"));
    EXPECT_TRUE(QFile::exists(start.file));
}

}  // namespace
}  // namespace vel::archive
