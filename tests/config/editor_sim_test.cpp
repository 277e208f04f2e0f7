// The editor window over real loopback TCP against the simulated device.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "common/device_lock.h"
#include "config/editor_texts.h"
#include "config/parameter_editor_window.h"
#include "link/crc8.h"
#include "link/exchanges.h"
#include "link/tcp_transport.h"
#include "sim/simulated_device.h"
#include "tests/support/fakes.h"

namespace vel::config {
namespace {

using vel::test::hexBytes;

constexpr char kReadPassport[] = "0B 01 04 00 00 80 01 EF 0D 0A";
constexpr char kReadSettings[] = "0B 01 02 00 00 20 00 A9 0D 0A";
constexpr char kReadCalibration[] = "0B 01 01 00 00 30 00 83 0D 0A";

struct EditorSimTest : ::testing::Test {
    QTemporaryDir dir;
    sim::SimulatedDevice device;
    link::TcpTransport tcp;
    link::ResponsivePause pause;
    link::Exchanges exchanges{tcp, pause};
    vel::test::FakeHost host;
    vel::test::FakePrompts prompts;
    ConfigRecord record;
    std::unique_ptr<ParameterEditorWindow> window;
    quint16 port = 0;

    void SetUp() override {
        port = device.start();
        tcp.connectTo("127.0.0.1", port);
        host.confirm = false;
        host.folder = dir.path() + "/";
        window = std::make_unique<ParameterEditorWindow>(host, exchanges, record, prompts);
    }

    void fault(const char* mode) { device.setFaults({*sim::parseFault(mode)}); }
    QLineEdit* edit(const char* name) { return window->findChild<QLineEdit*>(name); }
    QSpinBox* spin(const char* name) { return window->findChild<QSpinBox*>(name); }
    void clickWrite() {
        QTest::mouseClick(window->findChild<QPushButton*>("sBitBtn3"), Qt::LeftButton);
    }
    std::vector<std::string> receivedHex() const {
        std::vector<std::string> out;
        for (const auto& f : device.received()) out.push_back(hexBytes(f.bytes));
        return out;
    }
    // Opens the editor on a healthy device and forgets the reads.
    void openAndForget() {
        window->show();
        ASSERT_EQ(window->windowTitle(), QString(text::kCaptionLoaded));
        device.clearReceived();
    }
};

TEST_F(EditorSimTest, OpeningReadsTheThreeBlocksInTurnAndShowsThem) {
    // A slow passport reply: the next request must wait for it.
    fault("delay=200@block4");
    window->show();
    EXPECT_EQ(window->windowTitle(), "Изменение параметров");
    const auto frames = device.received();
    EXPECT_EQ(receivedHex(),
              (std::vector<std::string>{kReadPassport, kReadSettings, kReadCalibration}));
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_GE(frames[1].atMs() - frames[0].atMs(), 199.0);
    EXPECT_EQ(edit("eRegNum")->text(), "70815");
    EXPECT_EQ(edit("eMarka")->text(), "КС-45717");
    EXPECT_EQ(edit("eRegSetup")->text(), "01.01.2022");
    EXPECT_EQ(edit("EVersion")->text(), "1.2 (0005)");
    auto* list = window->findChild<QTreeWidget*>("lvCalibr");
    ASSERT_EQ(list->topLevelItemCount(), 1);
    EXPECT_EQ(list->topLevelItem(0)->text(2), "8000");
    EXPECT_EQ(list->topLevelItem(0)->text(3), "20000");
    EXPECT_EQ(list->topLevelItem(0)->text(4), "12000");
}

TEST_F(EditorSimTest, WrongSettingsCrcShowsBothValuesAndFillsOnlyThePassport) {
    const auto settings = device.withModel([](sim::DeviceModel& m) {
        (*m.block(2))[5] = 77;
        return *m.block(2);
    });
    fault("badcrc@block2");
    window->show();
    const std::uint8_t computed = link::crc8(settings);
    const std::uint8_t received = computed ^ 0x5A;  // how the simulator spoils it
    EXPECT_EQ(window->windowTitle(), QString("Ошибка прямой связи! Перезапустите прибор!   %1 и %2")
                                         .arg(QString::fromStdString(link::hex2(computed)),
                                              QString::fromStdString(link::hex2(received))));
    EXPECT_EQ(receivedHex(), (std::vector<std::string>{kReadPassport, kReadSettings}));
    EXPECT_EQ(edit("eRegNum")->text(), "70815");
    EXPECT_EQ(spin("Stop")->value(), 110);  // design value: the settings were not shown
    EXPECT_EQ(record.settings[5], 77);      // but the bytes that arrived are kept
}

TEST_F(EditorSimTest, SilentDeviceGivesTheLinkCaptionAfterAboutOneSecond) {
    fault("silent");
    QElapsedTimer clock;
    clock.start();
    window->show();
    const qint64 ms = clock.elapsed();
    EXPECT_GE(ms, 990);
    EXPECT_LT(ms, 1500);
    EXPECT_EQ(window->windowTitle(),
              "Ошибка прямой связи! Конфигурация не загружена! Перезапустите прибор ЗАР!");
    EXPECT_EQ(prompts.beeps, 1);
    EXPECT_EQ(edit("eRegNum")->text(), "");
    EXPECT_EQ(receivedHex(), std::vector<std::string>{kReadPassport});
}

TEST_F(EditorSimTest, WireOrderIsLoadBackupWritesWithTheirPausesThenReadBack) {
    window->show();
    ASSERT_EQ(window->windowTitle(), QString(text::kCaptionLoaded));
    spin("Stop")->setValue(105);
    // Where the device's record stood when each stage began, and whether the backup existed.
    std::vector<std::pair<std::size_t, bool>> atStage;
    const QString backupFolder = host.folder + "data/backup/";
    QObject::connect(window.get(), &ParameterEditorWindow::writeProgressed, [&](WriteStage, Block) {
        atStage.emplace_back(device.received().size(),
                             !QDir(backupFolder).entryList(QDir::Files).isEmpty());
    });
    clickWrite();
    ASSERT_EQ(prompts.informations.size(), 1) << prompts.errors.join("|").toStdString();
    EXPECT_TRUE(prompts.informations[0].startsWith("Записано и проверено."));

    const auto frames = device.received();
    ASSERT_EQ(frames.size(), 12u);
    const std::vector<std::string> requests = {kReadPassport,
                                               kReadSettings,
                                               kReadCalibration,  // the load
                                               "0B 02 04 00 00 81 01 E2 0D 0A",
                                               "",  // writes, each with its data frame
                                               "0B 02 02 00 00 21 00 A4 0D 0A",
                                               "",
                                               "0B 02 01 00 00 31 00 8E 0D 0A",
                                               "",
                                               kReadPassport,
                                               kReadSettings,
                                               kReadCalibration};  // the read-back
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].isData, requests[i].empty()) << "frame " << i;
        if (!requests[i].empty()) {
            EXPECT_EQ(hexBytes(frames[i].bytes), requests[i]) << i;
        }
    }
    // Backup stage: only the load's three reads had reached the device and no backup yet; when
    // the passport write began, the backup was on disk and still nothing else had been sent.
    ASSERT_EQ(atStage.size(), 7u);
    EXPECT_EQ(atStage[0], (std::pair<std::size_t, bool>{3, false}));
    EXPECT_EQ(atStage[1], (std::pair<std::size_t, bool>{3, true}));
    const QStringList backups = QDir(backupFolder).entryList(QDir::Files);
    ASSERT_EQ(backups.size(), 1);
    EXPECT_TRUE(backups[0].startsWith("Configfile_70815 "));
    QFile backup(backupFolder + backups[0]);
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    const QByteArray old = backup.readAll();
    ASSERT_EQ(old.size(), 2048);
    EXPECT_EQ(old[80 + 5], 110);  // the stop threshold before the write

    const std::size_t dataSizes[] = {387, 35, 51};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(std::size_t(frames[4 + 2 * i].bytes.size()), dataSizes[i]);
    }
    // Minimum gap before each write frame after the first: the pauses the device needs.
    const double minGap[] = {0, 50, 50 + 2, 50, 50, 50};
    // The device stamps a frame when its thread gets to it; on a loaded machine that can lag a
    // few milliseconds behind the arrival, shortening the gap that follows.
    constexpr double kEarly = 6.0;
    constexpr double kLate = 150.0;  // a busy shared machine
    for (std::size_t i = 4; i < 9; ++i) {
        const double gap = frames[i].atMs() - frames[i - 1].atMs();
        EXPECT_GE(gap, minGap[i - 3] - kEarly) << "frame " << i;
        EXPECT_LT(gap, minGap[i - 3] + kLate) << "frame " << i;
    }
    const auto stored = device.withModel([](sim::DeviceModel& m) {
        return std::array{*m.block(4), *m.block(2), *m.block(1)};
    });
    // The passport as sent, but for the firmware version (bytes 344..355): the editor sends
    // zeros there and the device keeps its own.
    auto passport = record.passport;
    EXPECT_TRUE(std::all_of(passport.begin() + 344, passport.begin() + 356,
                            [](std::uint8_t b) { return b == 0; }));
    std::copy_n(stored[0].begin() + 344, 12, passport.begin() + 344);
    EXPECT_EQ(stored[0][344], '1');
    EXPECT_TRUE(std::equal(stored[0].begin(), stored[0].end(), passport.begin()));
    EXPECT_TRUE(std::equal(stored[1].begin(), stored[1].end(), record.settings.begin()));
    EXPECT_TRUE(std::equal(stored[2].begin(), stored[2].end(), record.calibration.begin()));
    EXPECT_EQ(stored[1][5], 105);
}

TEST_F(EditorSimTest, DeviceThatKeepsAnotherByteIsReportedByTheReadBack) {
    openAndForget();
    device.withModel([](sim::DeviceModel& m) {
        m.alterAfterWrite = sim::DeviceModel::StoredByteChange{1, 8, 0x01};  // 100 % code
    });
    clickWrite();
    ASSERT_EQ(prompts.errors.size(), 1);
    const QString message = prompts.errors[0];
    EXPECT_TRUE(message.contains("отличается")) << message.toStdString();
    EXPECT_TRUE(message.contains("Нормировки: АЦП - \"100%\", Режим №1, Датчик №1"))
        << message.toStdString();
    EXPECT_TRUE(message.contains(host.folder + "data/backup/Configfile_70815 "));
    EXPECT_EQ(device.received().size(), 9u);
}

TEST_F(EditorSimTest, EachFaultDuringAWriteNamesTheBlockAndTheCauseAndKeepsTheBackup) {
    struct Case {
        const char* fault;
        std::size_t framesAfterLoad;
        std::vector<const char*> parts;
    } cases[] = {
        // A missing acknowledgement: the device is read to say what it holds.
        {"silent@write",
         5,
         {"«Паспорт» (блок 4)", "не подтвердил",
          "Совпадают с отправленным: Паспорт, Настройки, Нормировки."}},
        {"silent@block2",
         6,
         {"«Настройки» (блок 2)", "не подтвердил", "Записаны: Паспорт.",
          "Принят ли прибором блок «Настройки» (блок 2), неизвестно",
          "чтение блока «Настройки» (блок 2) — нет ответа"}},
        // The device counts the load's three reads too.
        {"close-after=3", 1, {"«Паспорт» (блок 4)", "связь потеряна", "Ничего не записано"}},
        {"reset=4", 3, {"«Настройки» (блок 2)", "связь потеряна", "Записаны: Паспорт."}},
        {"silent@block1",
         9,
         {"«Нормировки» (блок 1)", "не подтвердил", "Записаны: Паспорт, Настройки.",
          "Принят ли прибором блок «Нормировки» (блок 1), неизвестно"}},
        {"reset=5",
         5,
         {"«Нормировки» (блок 1)", "связь потеряна", "Записаны: Паспорт, Настройки."}},
        {"badcrc@read", 7, {"проверка не удалась", "«Паспорт» (блок 4)", "ошибка CRC"}},
        // A write's acknowledgement has no CRC: these spoil only the read-back of one block.
        {"badcrc@block2", 8, {"проверка не удалась", "«Настройки» (блок 2)", "ошибка CRC"}},
        {"badcrc@block1", 9, {"проверка не удалась", "«Нормировки» (блок 1)", "ошибка CRC"}},
        {"silent@read", 7, {"проверка не удалась", "«Паспорт» (блок 4)", "нет ответа"}},
    };
    for (const Case& c : cases) {
        sim::SimulatedDevice dev;
        link::TcpTransport t;
        link::ResponsivePause p;
        link::Exchanges ex{t, p};
        t.connectTo("127.0.0.1", dev.start());
        vel::test::FakePrompts pr;
        ConfigRecord r;
        QTemporaryDir d;
        vel::test::FakeHost h;
        h.confirm = false;
        h.folder = d.path() + "/";
        ParameterEditorWindow w(h, ex, r, pr);
        w.show();
        ASSERT_EQ(w.windowTitle(), QString(text::kCaptionLoaded)) << c.fault;
        // The load's three reads count against close-after and reset.
        dev.setFaults({*sim::parseFault(c.fault)});
        dev.clearReceived();
        w.writeToDevice();
        ASSERT_EQ(pr.errors.size(), 1) << c.fault;
        for (const char* part : c.parts) {
            EXPECT_TRUE(pr.errors[0].contains(QString::fromUtf8(part)))
                << c.fault << ": '" << part << "' not in " << pr.errors[0].toStdString();
        }
        EXPECT_TRUE(pr.informations.isEmpty()) << c.fault;
        const QStringList backups = QDir(h.folder + "data/backup").entryList(QDir::Files);
        ASSERT_EQ(backups.size(), 1) << c.fault;
        EXPECT_EQ(QFileInfo(h.folder + "data/backup/" + backups[0]).size(), 2048) << c.fault;
        EXPECT_TRUE(pr.errors[0].contains(backups[0])) << c.fault;
        EXPECT_EQ(dev.received().size(), c.framesAfterLoad) << c.fault;
    }
}

TEST_F(EditorSimTest, SettingsWithABadCrcAreNeverWrittenBack) {
    fault("badcrc@block2");
    window->show();
    device.clearFaults();
    device.clearReceived();
    EXPECT_FALSE(window->findChild<QPushButton*>("sBitBtn3")->isEnabled());
    EXPECT_FALSE(window->findChild<QGroupBox*>("gbSettings")->isEnabled());
    host.confirm = true;
    clickWrite();
    window->writeToDevice();
    EXPECT_TRUE(device.received().empty());
    EXPECT_TRUE(prompts.questions.isEmpty());
    // Reopened on a healthy device: writable again.
    window->close();
    window->show();
    EXPECT_TRUE(window->findChild<QPushButton*>("sBitBtn3")->isEnabled());
}

TEST_F(EditorSimTest, WriteThatIsDeclinedOrLacksACraneYearSendsNothing) {
    openAndForget();
    host.confirm = true;
    prompts.answerYes = false;
    clickWrite();
    EXPECT_EQ(prompts.questions.size(), 1);
    EXPECT_TRUE(device.received().empty());

    // An empty crane year is refused with the field named and marked; nothing is sent.
    host.confirm = false;
    edit("eYear")->clear();
    clickWrite();
    EXPECT_TRUE(device.received().empty());
    ASSERT_EQ(prompts.errors.size(), 1);
    EXPECT_TRUE(prompts.errors[0].contains(text::kCraneYearInvalid));
    EXPECT_TRUE(window->invalidKeys().contains("passport.craneYear"));
    EXPECT_TRUE(edit("eYear")->property("invalid").toBool());
}

// A missing, late or cut acknowledgement ends the write, and the device is read to say what it
// took: here the new passport, so neither the message nor the close question may call it unwritten.
TEST_F(EditorSimTest, AnUnacknowledgedBlockIsReadBackAndReportedAsTheDeviceHoldsIt) {
    for (const char* mode : {"silent@write", "delay=1100@write", "short@write"}) {
        SCOPED_TRACE(mode);
        prompts.errors.clear();
        window->close();
        device.clearFaults();
        openAndForget();
        edit("eOwner")->setText(QString("Владелец %1").arg(mode));
        QSpinBox* stop = spin("Stop");
        ASSERT_NE(stop, nullptr);
        stop->setValue(stop->value() == 100 ? 101 : 100);
        ASSERT_EQ(window->changedKeys().size(), 2);
        fault(mode);
        QElapsedTimer clock;
        clock.start();
        clickWrite();
        EXPECT_GE(clock.elapsed(), 990);
        // The passport request and its data frame, then the three reads that ask the device.
        EXPECT_EQ(device.received().size(), 5u);
        ASSERT_EQ(prompts.errors.size(), 1);
        const QString& m = prompts.errors[0];
        EXPECT_TRUE(m.contains("не подтвердил")) << m.toStdString();
        EXPECT_TRUE(m.contains("Совпадают с отправленным: Паспорт, Нормировки."))
            << m.toStdString();
        EXPECT_TRUE(m.contains("Не записаны: Настройки.")) << m.toStdString();
        EXPECT_FALSE(m.contains("Ничего не записано")) << m.toStdString();
        const QString owner = device.withModel([](sim::DeviceModel& mdl) {
            return QString::fromLatin1(reinterpret_cast<const char*>(mdl.block(4)->data() + 281));
        });
        EXPECT_FALSE(owner.isEmpty());
        EXPECT_EQ(window->changedKeys(), QSet<QString>{"settings.stop"})
            << "the owner the device took is no longer an unwritten change";
    }
}

// One writer per device between the tool's processes: while another holds the device's write
// lock (a vel-cli restore), the editor's write is refused with a message and sends nothing.
TEST_F(EditorSimTest, AWriteWaitsForNoOtherWriterOfTheSameDevice) {
    host.address = "127.0.0.1:" + QString::number(port);
    openAndForget();
    spin("Stop")->setValue(spin("Stop")->value() == 100 ? 101 : 100);
    {
        auto other = DeviceWriteLock::acquire(host.address);
        ASSERT_TRUE(other.ok()) << other.reason().toStdString();
        clickWrite();
        EXPECT_TRUE(device.received().empty());
        ASSERT_EQ(prompts.errors.size(), 1);
        EXPECT_TRUE(prompts.errors[0].contains(host.address + " уже записывает"))
            << prompts.errors[0].toStdString();
        EXPECT_TRUE(QDir(host.folder + "data/backup").isEmpty());
    }
    clickWrite();  // the other writer is done
    EXPECT_EQ(prompts.errors.size(), 1);
    EXPECT_FALSE(device.received().empty());
}

}  // namespace
}  // namespace vel::config
