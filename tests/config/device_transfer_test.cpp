/*
 * Drives loading from and verified writing to the device through a fake transport and pause, which
 * log every write, read, pause and discard in order. loadFromDevice reads the passport, settings
 * and calibration blocks in turn, checks each block's CRC-8, and sets a caption and beep flag for
 * the outcome. writeVerified first saves a backup of the device's previous state. It then sends
 * each block as a request frame plus a data frame and waits for an acknowledgement, and finally,
 * unless told not to, reads all three blocks back and compares them. ScriptedDevice stands in for
 * the device: it answers from its own blocks and can be made silent, drop the link, corrupt a CRC,
 * or change a written byte, so each fault path can be checked against its result, its frame count
 * and its message.
 */
#include "config/device_transfer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <deque>
#include <set>

#include "config/editor_texts.h"
#include "device/config_diff.h"
#include "device/field_codecs.h"
#include "link/crc8.h"
#include "tests/support/fakes.h"

namespace vel::config {
namespace {

using test::EventLog;
using test::FakePause;
using test::FakeTransport;
using Events = std::vector<std::string>;

// These are the exact request frames logged for reading blocks 4, 2 and 1. The third byte is the
// block number and the second byte is 0x01 for a read, which is how ScriptedDevice tells them
// apart.
constexpr char kReadPassport[] = "write 0B 01 04 00 00 80 01 EF 0D 0A";
constexpr char kReadSettings[] = "write 0B 01 02 00 00 20 00 A9 0D 0A";
constexpr char kReadCalibration[] = "write 0B 01 01 00 00 30 00 83 0D 0A";

struct DeviceTransferTest : ::testing::Test {
    EventLog log;
    FakeTransport transport{&log};
    FakePause pause{&log};
    link::Exchanges exchanges{transport, pause};
    ConfigRecord record;
    std::vector<Block> shown;

    LoadOutcome load() {
        // The callback records each block as it is reported, so a test can see how far the load
        // got.
        return loadFromDevice(exchanges, record, [this](Block b) { shown.push_back(b); });
    }

    // Each reply is queued only when a request arrives, so a request sent early would fail.
    std::deque<link::Bytes> replies;

    template <std::size_t N>
    void reply(const std::array<std::uint8_t, N>& block, std::optional<std::uint8_t> crc = {}) {
        link::Bytes bytes(block.begin(), block.end());
        bytes.push_back(crc.value_or(link::crc8(block)));
        bytes.insert(bytes.end(), {0x0D, 0x0A});
        replies.push_back(std::move(bytes));
    }

    void SetUp() override {
        // Each write pops exactly one queued reply into the transport's input, so replies come out
        // in request order.
        transport.onWrite = [this](FakeTransport& t, std::span<const std::uint8_t>) {
            if (replies.empty()) return;
            t.push(replies.front());
            replies.pop_front();
        };
    }
};

TEST_F(DeviceTransferTest, LoadReadsPassportSettingsCalibrationEachAfterTheLastReply) {
    std::array<std::uint8_t, 384> passport{};
    passport[0] = 'V';
    std::array<std::uint8_t, 32> settings{};
    settings[4] = 90;
    std::array<std::uint8_t, 48> calibration{};
    calibration[0] = 0x10;
    reply(passport);
    reply(settings);
    reply(calibration);
    // The passport is pre-filled so the equality check proves the load replaced every byte.
    record.passport.fill(0xEE);
    const LoadOutcome outcome = load();
    EXPECT_EQ(outcome.caption, "Изменение параметров");
    EXPECT_FALSE(outcome.beep);
    EXPECT_EQ(shown, (std::vector<Block>{Block::Passport, Block::Settings, Block::Calibration}));
    EXPECT_EQ(record.passport, passport);
    EXPECT_EQ(record.settings, settings);
    EXPECT_EQ(record.calibration, calibration);
    // Each block takes four events: its request, a read of its length, a one-byte CRC read, and a
    // discard. The next request follows only after that.
    EXPECT_EQ(log.events,
              (Events{kReadPassport, "read 384", "read 1", "discard", kReadSettings, "read 32",
                      "read 1", "discard", kReadCalibration, "read 48", "read 1", "discard"}));
}

TEST_F(DeviceTransferTest, CrcMismatchShowsBothValuesAndStopsTheLoad) {
    // A settings block whose CRC-8 is 0x0A, received with 0x3F.
    std::array<std::uint8_t, 32> settings{};
    // The loop tries first-byte values until the block's CRC-8 is 0x0A, and the assertion after it
    // stops the test if no value gives that.
    for (int b = 0; b < 256 && link::crc8(settings) != 0x0A; ++b) {
        settings[0] = static_cast<std::uint8_t>(b);
    }
    ASSERT_EQ(link::crc8(settings), 0x0A);
    reply(std::array<std::uint8_t, 384>{});
    reply(settings, 0x3F);
    const LoadOutcome outcome = load();
    // The caption shows the computed CRC first and the received one second, each as two uppercase
    // hex digits.
    EXPECT_EQ(outcome.caption, "Ошибка прямой связи! Перезапустите прибор!   0A и 3F");
    EXPECT_FALSE(outcome.beep);
    // A block with a bad CRC is not reported as shown, but its bytes are still stored in the
    // record.
    EXPECT_EQ(shown, (std::vector<Block>{Block::Passport}));
    EXPECT_EQ(record.settings, settings);  // the bytes that arrived stay
    EXPECT_EQ(std::count(log.events.begin(), log.events.end(), kReadCalibration), 0);
}

TEST_F(DeviceTransferTest, CalibrationCrcIsComputedOverItsOwnBytes) {
    std::array<std::uint8_t, 48> calibration{};
    calibration[8] = 0x42;
    // XOR with 0xFF changes every bit, so the wrong value can never equal the right one.
    const std::uint8_t wrong = link::crc8(calibration) ^ 0xFF;
    reply(std::array<std::uint8_t, 384>{});
    reply(std::array<std::uint8_t, 32>{});
    reply(calibration, wrong);
    const LoadOutcome outcome = load();
    // The tail is built with the same hex2 helper, so the check depends only on which CRC is
    // computed: the one over the 48 calibration bytes.
    EXPECT_TRUE(outcome.caption.endsWith(
        QString::fromStdString(link::hex2(link::crc8(calibration)) + " и " + link::hex2(wrong))));
    EXPECT_EQ(shown, (std::vector<Block>{Block::Passport, Block::Settings}));
}

TEST_F(DeviceTransferTest, FailedExchangeSetsTheCaptionBeepsAndKeepsEarlierBlocks) {
    record.settings.fill(0x55);
    reply(std::array<std::uint8_t, 384>{});
    // The settings reply never comes.
    const LoadOutcome outcome = load();
    EXPECT_EQ(outcome.caption, QString(text::kCaptionLinkFailed));
    EXPECT_TRUE(outcome.beep);
    EXPECT_EQ(shown, (std::vector<Block>{Block::Passport}));
    EXPECT_EQ(record.settings, (std::array<std::uint8_t, 32>{}));  // cleared before the request
}

// A device made of the fake transport: answers block reads from its blocks, stores and
// acknowledges data frames, and misbehaves on request.
struct ScriptedDevice {
    ConfigRecord blocks;
    // silentAckFor, closeOnWriteOf and badCrcOnReadOf all hold block numbers as sent in byte 2 of
    // a frame: 4, 2 or 1.
    std::set<int> silentAckFor;    // block numbers whose write is never acknowledged
    std::set<int> closeOnWriteOf;  // block numbers whose write request finds the link closed
    std::set<int> badCrcOnReadOf;  // block numbers whose read reply has a wrong CRC
    // A value of -1 means the device never falls silent, and 0 means it answers no read at all.
    int silentReadsAfter = -1;     // reads answered before the device falls silent
    // After a data frame for this block is stored, the low bit of the byte at this offset is
    // flipped. The read-back then finds a difference there.
    std::optional<std::pair<int, std::size_t>> alterAfterWrite;  // block, offset
    int reads = 0;

    // Blocks 4 and 2 map to the passport and settings; every other number, including the initial
    // 0, maps to calibration.
    std::span<std::uint8_t> block(std::uint8_t number) {
        return number == 4   ? std::span<std::uint8_t>(blocks.passport)
               : number == 2 ? std::span<std::uint8_t>(blocks.settings)
                             : std::span<std::uint8_t>(blocks.calibration);
    }

    void attach(FakeTransport& transport) {
        transport.onWrite = [this](FakeTransport& t, std::span<const std::uint8_t> b) {
            // Ten-byte frames with 0x01 in byte 1 are reads. Once the limit is reached the request
            // is counted no further and gets no reply.
            if (b.size() == 10 && b[1] == 0x01) {
                if (silentReadsAfter >= 0 && reads >= silentReadsAfter) return;
                ++reads;
                const auto data = block(b[2]);
                t.push(data);
                const std::uint8_t crc = link::crc8(data);
                // The data and its CRC are pushed separately, and the CRC is damaged by XOR 0x5A
                // only for the listed blocks.
                t.push({badCrcOnReadOf.count(b[2]) ? std::uint8_t(crc ^ 0x5A) : crc});
            } else if (b.size() == 10 && b[1] == 0x02) {
                m_writing = b[2];
                if (closeOnWriteOf.count(b[2])) t.open = false;
            } else if (b.size() > 10) {
                const auto dest = block(m_writing);
                std::copy_n(b.begin(), dest.size(), dest.begin());
                if (alterAfterWrite && alterAfterWrite->first == m_writing) {
                    dest[alterAfterWrite->second] ^= 0x01;
                }
                // The acknowledgement is 06 0D 0A, read by the writer as three bytes.
                if (!silentAckFor.count(m_writing)) t.push({0x06, 0x0D, 0x0A});
            }
        };
    }

  private:
    // This holds the block number from the last write request, and it decides where the next data
    // frame is stored.
    std::uint8_t m_writing = 0;
};

// Blocks as the editor would send them: something in every block.
ConfigRecord plannedBlocks() {
    FieldValues f;
    f.set("passport.deviceSerial", "70815");
    f.set("passport.deviceYear", "2022");
    f.set("passport.craneYear", "2019");
    f.set("settings.stop", 105);
    f.set("calibration.mode1.sensor1.zero", "100");
    f.set("calibration.mode1.sensor1.full", "200");
    ConfigRecord r;
    // collectRecord turns the fields into blocks; a failure here would make every write test
    // meaningless, so it is checked.
    EXPECT_TRUE(collectRecord(f, r).ok());
    return r;
}

// What the device held before: a different serial and thresholds, and a firmware version.
ConfigRecord previousDeviceState() {
    ConfigRecord r;
    // The serial field is 16 bytes at passport offset 32. It decides the backup's name, so the
    // backup can be told apart from the planned blocks with serial 70815.
    encodeText("11111", std::span(r.passport).subspan(32, 16));
    // The firmware version is 8 bytes at passport offset 344; a later case shows that a change the
    // device makes here is not counted as a difference.
    encodeText("1.2", std::span(r.passport).subspan(344, 8));
    r.settings[5] = 110;
    return r;
}

std::string dataFrameEvent(std::span<const std::uint8_t> block) {
    // This is the log line expected when the given block's data frame is sent, built with the same
    // frame encoder the writer uses.
    return "write " + test::hexBytes(link::dataFrame(block));
}

struct WriteRig {
    QTemporaryDir dir;
    EventLog log;
    FakeTransport transport{&log};
    FakePause pause{&log};
    link::Exchanges exchanges{transport, pause};
    ScriptedDevice device;
    VerifiedWrite plan;
    std::vector<std::string> stages;

    WriteRig() {
        // The device and the plan start from the same previous state, so by default the backup
        // needs no read from the device.
        device.blocks = previousDeviceState();
        device.attach(transport);
        plan.blocks = plannedBlocks();
        plan.deviceState = previousDeviceState();
        // The backup folder does not exist yet; the tests expect the backup to be written there
        // all the same.
        plan.backupFolder = dir.path() + "/data/backup/";
        plan.time = QDateTime(QDate(2022, 3, 21), QTime(14, 5, 33));
    }

    WriteReport run(std::function<bool()> stop = {}) {
        return writeVerified(
            exchanges, plan,
            [this](WriteStage stage, Block block) {
                // The names are indexed by the stage's integer value, so they must follow the enum
                // order: backup, write, verify.
                const char* names[] = {"backup", "write", "verify"};
                // The count of frames sent so far shows exactly where in the exchange each stage
                // began.
                stages.push_back(std::string(names[int(stage)]) + " " +
                                 std::to_string(blockNumber(block)) + " after " +
                                 std::to_string(transport.writes.size()) + " frames");
            },
            std::move(stop));
    }
    QString backupPath() const {
        // Unlike configFileName, the backup name has seconds in its time and uses the previous
        // state's serial.
        return plan.backupFolder + "Configfile_11111 14.05.33_21.03.2022.zra";
    }
};

struct VerifiedWriteTest : ::testing::Test, WriteRig {};

TEST_F(VerifiedWriteTest, BackupFirstThenTheThreeWritesWithTheirPausesThenTheThreeReads) {
    const WriteReport report = run();
    ASSERT_EQ(report.result, WriteReport::Result::Verified) << report.message().toStdString();
    EXPECT_EQ(report.backupPath, backupPath());
    EXPECT_EQ(report.written, 3);
    // Each block is its write request, a 50 pause, its data frame, a short pause (2, 0, 2), a
    // 3-byte acknowledgement read and a discard, with a 50 pause between blocks. The three block
    // reads follow only after all the writes.
    EXPECT_EQ(log.events, (Events{"write 0B 02 04 00 00 81 01 E2 0D 0A",
                                  "pause 50",
                                  dataFrameEvent(plan.blocks.passport),
                                  "pause 2",
                                  "read 3",
                                  "discard",
                                  "pause 50",
                                  "write 0B 02 02 00 00 21 00 A4 0D 0A",
                                  "pause 50",
                                  dataFrameEvent(plan.blocks.settings),
                                  "pause 0",
                                  "read 3",
                                  "discard",
                                  "pause 50",
                                  "write 0B 02 01 00 00 31 00 8E 0D 0A",
                                  "pause 50",
                                  dataFrameEvent(plan.blocks.calibration),
                                  "pause 2",
                                  "read 3",
                                  "discard",
                                  kReadPassport,
                                  "read 384",
                                  "read 1",
                                  "discard",
                                  kReadSettings,
                                  "read 32",
                                  "read 1",
                                  "discard",
                                  kReadCalibration,
                                  "read 48",
                                  "read 1",
                                  "discard"}));
    // Each block write is two frames, so the writes start after 0, 2 and 4 frames. Each read-back
    // is one frame, so the verify stages start after 6, 7 and 8.
    EXPECT_EQ(stages,
              (std::vector<std::string>{"backup 4 after 0 frames", "write 4 after 0 frames",
                                        "write 2 after 2 frames", "write 1 after 4 frames",
                                        "verify 4 after 6 frames", "verify 2 after 7 frames",
                                        "verify 1 after 8 frames"}));
    // The backup holds the device's previous state as a configuration file.
    QFile backup(backupPath());
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    const QByteArray bytes = backup.readAll();
    ASSERT_EQ(bytes.size(), 2048);
    // The backup is in the same file layout: the old serial "11111" sits at file offset 144 and
    // the old settings byte 5 (110) at offset 85.
    EXPECT_EQ(bytes.mid(112 + 32, 6), QByteArray("11111\0", 6));
    EXPECT_EQ(bytes.mid(112 + 344, 3), QByteArray("1.2"));
    EXPECT_EQ(bytes[80 + 5], 110);
    EXPECT_EQ(report.message(), "Записано и проверено.\nРезервная копия прежней конфигурации: " +
                                    QDir::toNativeSeparators(backupPath()));
}

TEST_F(VerifiedWriteTest, ABackupNeverReplacesAnEarlierOneNorFollowsALink) {
    QDir().mkpath(plan.backupFolder);
    QFile earlier(backupPath());
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    const QString outside = dir.path() + "/outside.txt";
    // The "(2)" name is taken by a link to a file that does not exist, so the writer must skip it
    // rather than write through it.
    QFile::link(outside, plan.backupFolder + "Configfile_11111 14.05.33_21.03.2022 (2).zra");
    const WriteReport report = run();
    ASSERT_TRUE(report.ok());
    EXPECT_EQ(QFileInfo(report.backupPath).fileName(),
              "Configfile_11111 14.05.33_21.03.2022 (3).zra");
    EXPECT_FALSE(QFileInfo::exists(outside));
    QFile kept(backupPath());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "earlier");
}

TEST_F(VerifiedWriteTest, WithoutAKnownDeviceStateTheDeviceIsReadForTheBackupFirst) {
    plan.deviceState.reset();
    const WriteReport report = run();
    ASSERT_EQ(report.result, WriteReport::Result::Verified);
    // Thirteen events means three full block reads (four events each), then the first write
    // request.
    ASSERT_GE(log.events.size(), 13u);
    EXPECT_EQ(std::vector<std::string>(log.events.begin(), log.events.begin() + 13),
              (Events{kReadPassport, "read 384", "read 1", "discard", kReadSettings, "read 32",
                      "read 1", "discard", kReadCalibration, "read 48", "read 1", "discard",
                      "write 0B 02 04 00 00 81 01 E2 0D 0A"}));
    QFile backup(report.backupPath);
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    // Without a known state the backup is built from what the device returned, which here is the
    // previous serial.
    EXPECT_EQ(backup.readAll().mid(112 + 32, 5), "11111");
}

TEST_F(VerifiedWriteTest, EachFaultGivesItsResultMessageAndStopsWhereItShould) {
    using R = WriteReport::Result;
    struct Case {
        const char* name;
        std::function<void(WriteRig&)> arrange;
        R result;
        std::size_t framesSent;
        int written;
        std::vector<const char*> messageParts;
    } cases[] = {
        {"backup folder is a file",
         [](WriteRig& t) {
             // A plain file sits where the backup folder should be, so the backup cannot start and
             // nothing may be sent.
             QDir().mkpath(t.dir.path() + "/data");
             QFile f(t.dir.path() + "/data/backup");
             (void)f.open(QIODevice::WriteOnly);
         },
         R::BackupFailed,
         0,
         0,
         {"Резервная копия", "не начата"}},
        {"device silent when read for the backup",
         [](WriteRig& t) {
             t.plan.deviceState.reset();
             // One read is answered and the second (settings) is not, so two frames go out and the
             // backup is never made.
             t.device.silentReadsAfter = 1;
         },
         R::BackupFailed,
         2,
         0,
         {"«Настройки» (блок 2)", "нет ответа", "не начата"}},
        // The block was taken, only its acknowledgement is missing: the three reads that
        // follow say so rather than "nothing written".
        {"passport not acknowledged",
         [](WriteRig& t) { t.device.silentAckFor = {4}; },
         R::WriteFailed,
         5,
         0,
         {"«Паспорт» (блок 4)", "не подтвердил", "Совпадают с отправленным: Паспорт.",
          "Не записаны: Настройки, Нормировки.", "Резервная копия"}},
        {"settings not acknowledged",
         [](WriteRig& t) { t.device.silentAckFor = {2}; },
         R::WriteFailed,
         7,
         1,
         {"«Настройки» (блок 2)", "Совпадают с отправленным: Паспорт, Настройки.",
          "Не записаны: Нормировки."}},
        {"settings not acknowledged nor read",
         [](WriteRig& t) {
             t.device.silentAckFor = {2};
             // The settings acknowledgement is missing and no read-back is answered: 4 write
             // frames plus one unanswered read = 5. Whether the device took the settings remains
             // unknown.
             t.device.silentReadsAfter = 0;
         },
         R::WriteFailed,
         5,
         1,
         {"«Настройки» (блок 2)", "Записаны: Паспорт.",
          "Принят ли прибором блок «Настройки» (блок 2), неизвестно", "нет ответа"}},
        {"link closed before the calibration",
         [](WriteRig& t) { t.device.closeOnWriteOf = {1}; },
         R::WriteFailed,
         5,
         2,
         {"«Нормировки» (блок 1)", "связь потеряна", "Записаны: Паспорт, Настройки."}},
        {"read-back of the settings has a bad CRC",
         [](WriteRig& t) { t.device.badCrcOnReadOf = {2}; },
         R::ReadBackFailed,
         8,
         3,
         {"проверка не удалась", "«Настройки» (блок 2)", "ошибка CRC"}},
        {"device silent on the read-back",
         [](WriteRig& t) { t.device.silentReadsAfter = 0; },
         R::ReadBackFailed,
         7,
         3,
         {"«Паспорт» (блок 4)", "нет ответа"}},
        {"device keeps another stop threshold",
         [](WriteRig& t) {
             // Settings offset 5 is a named field, so the difference is reported by its field
             // name.
             t.device.alterAfterWrite = {{2, 5}};
         },
         R::Differs,
         9,
         3,
         {"отличается", "Настройки: Запрет по значению Qср, %"}},
        {"device keeps another byte 13 of the settings",
         [](WriteRig& t) {
             // Offset 13 of the settings has no field name, so it is reported by byte number.
             t.device.alterAfterWrite = {{2, 13}};
         },
         R::Differs,
         9,
         3,
         {"Настройки: байт 13"}},
        {"device fills its firmware version: no difference",
         [](WriteRig& t) {
             // A change at the firmware-version offset of the passport still gives Verified, so
             // that change is not reported as a difference.
             t.device.alterAfterWrite = {{4, 344}};
         },
         R::Verified,
         9,
         3,
         {"Записано и проверено"}},
    };
    for (const Case& c : cases) {
        WriteRig t;
        c.arrange(t);
        const WriteReport report = t.run();
        const QString message = report.message();
        EXPECT_EQ(report.result, c.result) << c.name << ": " << message.toStdString();
        EXPECT_EQ(t.transport.writes.size(), c.framesSent) << c.name;
        EXPECT_EQ(report.written, c.written) << c.name;
        for (const char* part : c.messageParts) {
            EXPECT_TRUE(message.contains(QString::fromUtf8(part)))
                << c.name << ": '" << part << "' not in " << message.toStdString();
        }
        // Whenever anything was sent, the backup is there, whole, and the message says where.
        if (c.framesSent > 0 && c.result != R::BackupFailed) {
            EXPECT_EQ(QFileInfo(report.backupPath).size(), 2048) << c.name;
            EXPECT_TRUE(message.contains(QDir::toNativeSeparators(report.backupPath))) << c.name;
        }
        if (c.result == R::BackupFailed) {
            // Byte 1 is 0x02 in a write request, so a failed backup must have sent none, though
            // reads for the backup may have gone out.
            EXPECT_EQ(std::count_if(t.transport.writes.begin(), t.transport.writes.end(),
                                    [](const link::Bytes& w) { return w[1] == 0x02; }),
                      0)
                << c.name;
        }
    }
}

TEST_F(VerifiedWriteTest, AStopRequestFinishesTheBlockUnderWayAndSendsNoMore) {
    int asked = 0;
    // The stop check returns false on its first call and true from its second on. The passport is
    // finished, then the write stops before the settings, and no read-back follows.
    const WriteReport report = run([&] { return ++asked >= 2; });  // Ctrl+C during the passport
    EXPECT_EQ(report.result, WriteReport::Result::Stopped);
    EXPECT_EQ(report.written, 1);
    EXPECT_EQ(transport.writes.size(), 2u);  // the passport request and its data frame
    EXPECT_TRUE(report.message().contains("перед блоком «Настройки»"));
    EXPECT_TRUE(report.message().contains("Записаны: Паспорт."));

    // Asked before anything was sent: nothing is.
    WriteRig early;
    // A stop request on the first call sends nothing, yet the backup is still made.
    const WriteReport none = early.run([] { return true; });
    EXPECT_EQ(none.result, WriteReport::Result::Stopped);
    EXPECT_EQ(none.written, 0);
    EXPECT_TRUE(early.transport.writes.empty());
    EXPECT_TRUE(none.message().contains("Ничего не записано."));
    EXPECT_EQ(QFileInfo(none.backupPath).size(), 2048);  // the backup was made all the same
}

TEST_F(VerifiedWriteTest, WithoutVerificationNothingIsReadBack) {
    plan.verify = false;
    const WriteReport report = run();
    EXPECT_EQ(report.result, WriteReport::Result::Written);
    // The run sends only the six write frames, with no block reads after them.
    EXPECT_EQ(transport.writes.size(), 6u);
    EXPECT_FALSE(report.readBack);
}

}  // namespace
}  // namespace vel::config
