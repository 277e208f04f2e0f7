/*
 * Drives EditorSession directly, with no window. SetUp fills the fake device's passport, settings
 * and calibration, and load() copies those blocks into the shared record and reports them to the
 * session as a successful load. Each test then edits the shown values and goes through edits, plan
 * and write, checking what the session keeps as baseline, what reaches the fake transport and what
 * the record and history receive. Data frames are told from requests by length, since requests
 * here are 10 bytes long.
 */
#include "config/editor_session.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include "config/history_events.h"
#include "device/field_codecs.h"
#include "device/field_texts.h"
#include "link/exchanges.h"
#include "tests/config/fake_device.h"

namespace vel::config {
namespace {

// The session over a fake device that holds a plausible configuration, without any widget.
struct EditorSessionTest : ::testing::Test {
    QTemporaryDir dir;
    vel::test::FakeTransport transport;
    vel::test::FakePause pause;
    link::Exchanges exchanges{transport, pause};
    test::FakeDevice device;
    ConfigRecord record;
    // Declared after the exchanges and the record it is built on, so both exist when it is
    // constructed.
    EditorSession session{exchanges, record};

    // Valid device and crane years at passport offsets 48 and 220, a serial, a firmware version
    // and a stop of 110 in settings byte 5, so an unedited load plans without refusal.
    void SetUp() override {
        device.attach(transport);
        putU16(device.blocks.passport, 48, 2022);
        putU16(device.blocks.passport, 220, 2019);
        encodeText("70815", std::span(device.blocks.passport).subspan(32, 16));
        encodeText("1.2", std::span(device.blocks.passport).subspan(344, 8));
        device.blocks.settings[5] = 110;
        putU16(device.blocks.calibration, 8, 20000);
    }
    // A load as the window runs it: the record from the device, its values as shown.
    FieldValues load() {
        // loaded(true, ...) makes these shown values the baseline that edits() compares with.
        record = device.blocks;
        const FieldValues shown = showRecord(record);
        session.loaded(true, shown);
        return shown;
    }
    EditorSession::WriteSettings settings() const { return {dir.path() + "/backup/", {}, 0}; }
    std::size_t dataFrames() const {
        return std::count_if(transport.writes.begin(), transport.writes.end(),
                             [](const link::Bytes& w) { return w.size() > 10; });
    }
};

TEST_F(EditorSessionTest, ThePlanListsEveryChangeButTheDevicesOwnAndAFailedOneLeavesTheRecord) {
    FieldValues now = load();
    // Unedited, the shown values equal the baseline, so there are no edits.
    EXPECT_TRUE(session.edits(now).empty());
    now.set("settings.stop", 105);
    ASSERT_EQ(session.edits(now).size(), 1u);
    EXPECT_EQ(session.edits(now)[0].key, "settings.stop");

    // The plan's changes reach wider than edits(): they include what the write itself will alter.
    const auto plan = session.plan(now);
    ASSERT_TRUE(plan.ok()) << plan.reason().toStdString();
    QStringList keys;
    for (const FieldChange& c : plan->changes) keys << c.key;
    // What the tool sets itself is listed too; the firmware the device fills is not.
    for (const char* key : {"settings.stop", "settings.valid", "settings.sensor1",
                            "calibration.control1", "calibration.control3"})
        EXPECT_TRUE(keys.contains(key)) << key << " not in " << keys.join(", ").toStdString();
    EXPECT_FALSE(keys.contains("passport.firmware"));

    // An invalid device year refuses the plan with that year's message, and the refusal leaves the
    // record as it was loaded.
    now.set("passport.deviceYear", "20x2");
    const auto refused = session.plan(now);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.reason(), QString(text::kDeviceYearInvalid));
    EXPECT_EQ(record.passport, device.blocks.passport);
    // check on the same values reports just this one problem.
    EXPECT_EQ(session.check(now, {}).size(), 1u);
}

// A write rebuilds texts trimmed and in the code page: a field the user did not touch may
// change in the device, and then the question lists it, exactly as the device holds it.
TEST_F(EditorSessionTest, TheQuestionListsEveryFieldTheWriteChangesNotOnlyTheEdited) {
    struct Case {
        const char* key;
        std::size_t offset, size;
        QByteArray held;
        const char* before;
    };
    // The serial mixes in bytes that the rebuild changes, and the owner carries spaces and a tab;
    // before is only the start of the text the session shows for the device's bytes.
    const Case cases[] = {
        {"passport.deviceSerial", 32, 16,
         "AB\x98"
         "CD\x01",
         "AB"},
        {"passport.craneOwner", 281, 59, "  Owner\t", "  Owner\\x09"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto field = std::span(device.blocks.passport).subspan(c.offset, c.size);
        // Zero the whole field first, so the held bytes are followed by zero padding and not by
        // what SetUp put there.
        std::ranges::fill(field, 0);
        std::copy(c.held.begin(), c.held.end(), field.begin());
    }
    FieldValues now = load();
    now.set("settings.stop", 105);
    // Only the stop is edited, so the two listed text changes come from the rebuild alone.
    ASSERT_EQ(session.edits(now).size(), 1u);
    const auto plan = session.plan(now);
    ASSERT_TRUE(plan.ok()) << plan.reason().toStdString();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        const auto listed = std::ranges::find(plan->changes, QString(c.key), &FieldChange::key);
        ASSERT_NE(listed, plan->changes.end()) << formatChanges(plan->changes).toStdString();
        EXPECT_TRUE(listed->before.startsWith(QString::fromUtf8(c.before)))
            << listed->before.toStdString();
        // Listed with the text as the device holds it and a different text as the write rebuilds
        // it.
        EXPECT_NE(listed->before, listed->after);
    }
}

TEST_F(EditorSessionTest, AVerifiedWriteRebaselinesOnWhatTheDeviceReadBack) {
    FieldValues now = load();
    now.set("settings.stop", 105);
    const auto plan = session.plan(now);
    ASSERT_TRUE(plan.ok());
    const WriteReport report = session.write(*plan, now, settings());
    EXPECT_EQ(report.result, WriteReport::Result::Verified) << report.message().toStdString();
    EXPECT_EQ(device.blocks.settings[5], 105);
    // After the read-back, the record holds the device's settings.
    EXPECT_EQ(record.settings, device.blocks.settings);
    // The written value is now what the device holds: no edit left, the firmware unchanged.
    for (const FieldChange& c : session.edits(now)) ADD_FAILURE() << c.key.toStdString();
    EXPECT_EQ(session.baseline()->text("passport.firmware"), now.text("passport.firmware"));
    // One data frame per block: passport, settings and calibration.
    EXPECT_EQ(dataFrames(), 3u);
}

TEST_F(EditorSessionTest, APartialWriteKeepsWhatWasSentAndTheNextWriteReadsTheDeviceFirst) {
    FieldValues now = load();
    now.set("settings.stop", 105);
    device.silentBlock = 2;  // the passport is taken, the settings are not acknowledged
    device.silentAfterMissingAck = true;  // nor is the read that asks what the device took
    const auto plan = session.plan(now);
    ASSERT_TRUE(plan.ok());
    const WriteReport report = session.write(*plan, now, settings());
    EXPECT_EQ(report.result, WriteReport::Result::WriteFailed);
    // Only the passport, the first block sent, was acknowledged.
    EXPECT_EQ(report.written, 1);
    EXPECT_TRUE(report.unacknowledged);
    EXPECT_FALSE(report.unknown.isEmpty());
    // The acknowledged passport goes into the record as the plan sent it.
    EXPECT_EQ(record.passport, plan->blocks.passport);
    EXPECT_TRUE(session.edits(now).size() == 1u);  // still compared with the old device state

    // Unsure what the device holds, the next write reads all three blocks for its backup.
    device.silentBlock = 0;
    device.answering = true;
    transport.writes.clear();
    const WriteReport second = session.write(*plan, now, settings());
    EXPECT_EQ(second.result, WriteReport::Result::Verified) << second.message().toStdString();
    ASSERT_GE(transport.writes.size(), 3u);
    // The first three requests are 10-byte reads, so the backup comes from the device and not from
    // the record.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(transport.writes[i].size(), 10u);
        EXPECT_EQ(transport.writes[i][1], 0x01) << "request " << i << " is not a block read";
    }
}

TEST_F(EditorSessionTest, TheHistoryGetsTheStateBeforeAndTheWriteWithItsChangesAndResult) {
    // Taken before load(), so it is the device state the backup must keep.
    const ConfigRecord before = device.blocks;
    FieldValues now = load();
    now.set("settings.stop", 105);
    const auto plan = session.plan(now);
    ASSERT_TRUE(plan.ok());
    vel::test::RecordingHistory history;
    EditorSession::WriteSettings with = settings();
    with.history = &history;
    const WriteReport report = session.write(*plan, now, with);
    ASSERT_EQ(report.result, WriteReport::Result::Verified);
    // Exactly two events: the backup, then the write.
    ASSERT_EQ(history.events.size(), 2u);
    const HistoryEvent& backup = history.events[0];
    EXPECT_EQ(backup.kind, "backup");
    EXPECT_EQ(backup.serial, "70815");
    EXPECT_EQ(backup.image, historyImage(before)) << "the backup keeps the device's old state";
    // The backup event names the same file the report gives as backupPath.
    EXPECT_EQ(backup.details["file"].toString(), report.backupPath);
    const HistoryEvent& write = history.events[1];
    EXPECT_EQ(write.kind, "write");
    EXPECT_EQ(write.image, historyImage(device.blocks)) << "what the device read back";
    EXPECT_EQ(write.details["result"].toString(), "verified");
    const QJsonArray changes = write.details["changes"].toArray();
    // The write event lists every planned change, not only the edited stop.
    ASSERT_EQ(changes.size(), qsizetype(plan->changes.size()));
    bool stop = false;
    for (const QJsonValue& c : changes) stop |= c.toObject()["key"].toString() == "settings.stop";
    EXPECT_TRUE(stop);

    // A failed write is history too, with its cause and what the device was found to hold.
    history.events.clear();
    // Unlike the earlier partial write, the device still answers reads here, so the failed write
    // gets a read-back.
    device.silentBlock = 2;
    const WriteReport failed = session.write(*plan, now, with);
    ASSERT_EQ(failed.result, WriteReport::Result::WriteFailed);
    ASSERT_FALSE(history.events.empty());
    const HistoryEvent& last = history.events.back();
    EXPECT_EQ(last.details["result"].toString(), "write-failed");
    EXPECT_FALSE(last.details["ok"].toBool());
    // With a read-back present, the history image is what the device was found to hold, marked as
    // read-back.
    ASSERT_TRUE(failed.readBack.has_value());
    EXPECT_EQ(last.details["image"].toString(), "read-back");
    EXPECT_EQ(last.image, historyImage(device.blocks));
    EXPECT_FALSE(last.details["cause"].toString().isEmpty());
}

TEST_F(EditorSessionTest, AFileIsTheBaselineOnlyWhenNoLoadSucceeded) {
    // A failed load leaves no baseline.
    session.loaded(false, FieldValues{});
    EXPECT_FALSE(session.baseline());
    FieldValues fromFile;
    fromFile.set("passport.craneType", "КС-1");
    // With no device state, the file's values become the baseline.
    session.fileOpened(fromFile);
    ASSERT_TRUE(session.baseline());
    EXPECT_EQ(session.baseline()->text("passport.craneType"), "КС-1");

    const FieldValues loaded = load();
    // After a successful load, opening the same file leaves the loaded values as the baseline.
    session.fileOpened(fromFile);
    EXPECT_EQ(*session.baseline(), loaded);
}

}  // namespace
}  // namespace vel::config
