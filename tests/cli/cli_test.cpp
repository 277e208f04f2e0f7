// vel-cli against the simulated device and against files: argument sets and their exit codes,
// standard output and standard error.
#include "cli/cli.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <set>

#include "common/settings.h"
#include "config/config_file.h"
#include "device/config_diff.h"
#include "monitoring/status_csv_reader.h"
#include "sim/simulated_device.h"
#include "sim/status_replay.h"
#include "tests/device/extended_table.h"

namespace vel::cli {
namespace {

using config::ConfigRecord;

// Result of one in-process run: exit code (−1 until run() sets it) and the complete text of each
// output stream.
struct CliRun {
    int code = -1;
    QString out;
    QString err;
};

// Runs vel-cli in process against a simulated device started for each test. Every file lives in a
// fresh temporary folder, which also serves as the program's own folder.
struct CliTest : ::testing::Test {
    QTemporaryDir dir;
    sim::SimulatedDevice device;
    // Initialised after device because members are built in declaration order; start() returns the
    // listening port.
    quint16 port = device.start();

    QString path(const QString& name) const { return dir.filePath(name); }

    // An empty settings file: the defaults, and never a real device's address.
    void SetUp() override {
        // Created empty so that each cli() call can name a settings file that exists.
        QFile none(path("none.INI"));
        ASSERT_TRUE(none.open(QIODevice::WriteOnly));
    }

    // Always against the simulator on 127.0.0.1, never a settings file's address.
    CliRun cli(const QStringList& args, const QString& answer = {}, bool interactive = false,
               std::function<bool()> stop = {}) {
        // Host, port and --settings come first, then the test's own arguments.
        return cliWith({"--host", "127.0.0.1", "--port", QString::number(port), "--settings",
                        path("none.INI")},
                       args, answer, interactive, std::move(stop));
    }
    CliRun cliWith(const QStringList& global, const QStringList& args, const QString& answer = {},
                   bool interactive = false, std::function<bool()> stop = {}) {
        // r.code stays −1 if run() were never reached; out and err collect the streams' text.
        CliRun r;
        QString input = answer;
        // Prompts read the test's answer from input as if typed at a terminal.
        QTextStream out(&r.out), err(&r.err), in(&input, QIODevice::ReadOnly);
        // dir.path() stands for the program's folder, where vel-service.INI and data/backup are
        // looked for; the fixed clock keeps timestamps the same on every run.
        Io io{out, err, in, interactive, std::move(stop), dir.path(), [] {
                  return QDateTime(QDate(2022, 3, 21), QTime(14, 5, 33));
              }};
        // Both are read from the fixture at each call, so a test changes them between calls.
        io.progress = progress;
        io.locale = locale;
        // "vel-cli" fills the program-name slot, as on a real command line.
        r.code = run(QStringList{"vel-cli"} + global + args, io);
        // QTextStream buffers its writes; flushing puts all the text into r.out and r.err before
        // they are returned.
        out.flush();
        err.flush();
        return r;
    }

    // Replaces any earlier faults with this one; the mode text is parsed by the simulator's own
    // parser.
    void fault(const char* mode) { device.setFaults({*sim::parseFault(mode)}); }
    ConfigRecord simBlocks() {
        // Block 4 fills passport, block 2 settings and block 1 calibration, each copied up to the
        // record array's length.
        return device.withModel([](sim::DeviceModel& m) {
            ConfigRecord r;
            std::copy_n(m.block(4)->begin(), r.passport.size(), r.passport.begin());
            std::copy_n(m.block(2)->begin(), r.settings.size(), r.settings.begin());
            std::copy_n(m.block(1)->begin(), r.calibration.size(), r.calibration.begin());
            return r;
        });
    }
    // Builds the image a backup file holds, to compare files byte for byte with what the device
    // holds.
    QByteArray fileOf(const ConfigRecord& r) {
        config::ConfigFileImage image;
        image.store(r);
        // 2048 bytes is the file size the file checks accept: 600 and 2058 are refused below.
        return QByteArray(reinterpret_cast<const char*>(image.bytes.data()), 2048);
    }
    QString writeFile(const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    }
    // Lists the backup files in bk; an absent folder gives an empty list.
    QStringList backups() const { return QDir(path("bk")).entryList(QDir::Files); }

    // True makes the program behave as if standard error were a terminal, which turns the progress
    // lines on.
    bool progress = false;          // standard error is a terminal
    QLocale locale = QLocale::c();  // the system's language
};

// Misuse exits with 2 and one line on standard error; help exits with 0 on standard output.
TEST_F(CliTest, UsageErrorsAndHelpPerCommand) {
    struct Case {
        QStringList args;
        int code;
        const char* out;
        const char* err;
    } cases[] = {
        {{}, 2, "", "укажите команду"},
        {{"frob"}, 2, "", "неизвестная команда «frob»"},
        {{"--help"}, 0, "restore", ""},
        {{"dump"}, 2, "", "dump: укажите один файл"},
        {{"diff", "a.zra"}, 2, "", "diff: укажите два файла"},
        {{"status", "extra"}, 2, "", "status не принимает аргументов"},
        {{"status", "--bogus"}, 2, "", "status: Unknown option 'bogus'"},
        {{"monitor", "--count", "2", "--duration", "1"}, 2, "", "не оба"},
        {{"monitor", "--interval", "1"}, 2, "", "--interval от 3 до 10000"},
        {{"monitor", "--count", "0"}, 2, "", "--count"},
        {{"restore", "x.zra"}, 2, "", "укажите --yes"},
    };
    for (const Case& c : cases) {
        const CliRun r = cli(c.args);
        const std::string what = c.args.join(' ').toStdString();
        // The expected texts are fragments, checked with contains rather than equality.
        EXPECT_EQ(r.code, c.code) << what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.out)))
            << what << ": " << r.out.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err)))
            << what << ": " << r.err.toStdString();
        if (c.code != 0) {
            EXPECT_TRUE(r.out.isEmpty()) << what;     // errors never go to standard output
            // Exactly one newline: the message is a single line with its ending.
            EXPECT_EQ(r.err.count('\n'), 1) << what;  // one line
        }
    }
    // Each command's help begins with a usage line naming that command.
    for (const char* command : {"status", "backup", "restore", "diff", "dump", "monitor"}) {
        const CliRun r = cli({command, "--help"});
        EXPECT_EQ(r.code, 0) << command;
        EXPECT_TRUE(
            r.out.startsWith(QString("Использование: vel-cli [общие параметры] %1").arg(command)))
            << r.out.toStdString();
    }
    // Usage errors and help are handled before any connection is made.
    EXPECT_TRUE(device.received().empty());  // none of these reached the device
}

TEST_F(CliTest, StatusDecodesOneReadAndEachFaultGivesExitOne) {
    // One plain status read prints the decoded fields.
    const CliRun ok = cli({"status"});
    EXPECT_EQ(ok.code, 0) << ok.err.toStdString();
    EXPECT_TRUE(ok.out.contains("Режим: 1\n"));
    // The backreference \1 requires the computed CRC to match the received one.
    EXPECT_TRUE(
        ok.out.contains(QRegularExpression("\nCRC: верна: принято ([0-9A-F]{2}), "
                                           "вычислено \\1\n")))
        << ok.out.toStdString();
    EXPECT_TRUE(ok.err.isEmpty());
    ASSERT_EQ(device.received().size(), 1u);
    // Exactly one request frame reached the device for one status command.
    EXPECT_EQ(device.received()[0].bytes.toHex(' ').toUpper(), "0B 03 01 00 00 00 A2 01 0D 0A");

    const CliRun json = cli({"status", "--json"});
    ASSERT_EQ(json.code, 0);
    const QJsonObject o = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(o["mode"].toInt(), 1);
    EXPECT_EQ(o["adc"].toArray().size(), 4);
    EXPECT_TRUE(o["crcOk"].toBool());
    // 64 hex digits: the raw reply is given in full as 32 bytes.
    EXPECT_EQ(o["raw"].toString().size(), 64);

    struct Case {
        const char* fault;
        int code;
        const char* err;
    } cases[] = {
        {"silent", 1, "нет ответа прибора за 1 с"},
        {"badcrc@status", 1, "ошибка CRC состояния"},
        {"short=3", 1, "нет ответа прибора за 1 с"},
        {"close-after=0", 1, "прибор закрыл соединение"},
        {"reset=0", 1, "прибор сбросил соединение"},
        // Every byte within 1 s of the last, the whole reply past its 2 s bound.
        {"drip=600", 1, "ответ прибора не пришёл целиком за 2 с"},
        {"delay=300", 0, ""},
        {"trailing=5", 0, ""},
        {"drip=5", 0, ""},
    };
    // Each fault replaces the last; a fault that still lets a reply arrive within the limits exits
    // 0.
    for (const Case& c : cases) {
        fault(c.fault);
        const CliRun r = cli({"status"});
        EXPECT_EQ(r.code, c.code) << c.fault << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err)))
            << c.fault << ": " << r.err.toStdString();
        if (c.code != 0) {
            EXPECT_TRUE(r.out.isEmpty()) << c.fault;
        }
    }
    device.clearFaults();

    // Nobody listening: a link failure, not a usage error.
    const CliRun none =
        cliWith({"--host", "127.0.0.1", "--port", "1", "--timeout", "2000"}, {"status"});
    // Nothing listens on port 1, so the connection fails: exit 1, a link failure, rather than exit
    // 2 for misuse.
    EXPECT_EQ(none.code, 1);
    EXPECT_TRUE(none.err.contains("нет соединения с прибором")) << none.err.toStdString();
}

TEST_F(CliTest, HostAndPortComeFromTheSettingsFileWhenNotGiven) {
    QFile ini(path("vel-service.INI"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The INI uses CRLF line ends and the simulator's port, so the file alone must bring the run
    // to the device.
    ini.write(QString("[Main]\r\nHost=127.0.0.1\r\nPort=%1\r\n").arg(port).toLatin1());
    ini.close();
    // No --host, --port or --settings: the file beside the program.
    const CliRun r = cliWith({}, {"status"});
    EXPECT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_EQ(device.received().size(), 1u);
}

// A settings file named with --settings that cannot be used is an error on one line (exit 2),
// never a fallback to the defaults and their device address.
TEST_F(CliTest, AnUnusableSettingsFileIsAnErrorNeverTheDefaults) {
    // Padding continues until the file is larger than kMaxSettingsFileBytes, just past the limit.
    QByteArray big = "[Main]\r\nHost=127.0.0.1\r\n";
    while (big.size() <= vel::kMaxSettingsFileBytes) big += "; a line of padding\r\n";
    writeFile("big.INI", big);
    // A folder with the INI name is reported as not found, the same as a missing file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.INI"));
    struct Case {
        QString file;
        const char* err;
    };
    const Case cases[] = {
        {path("missing.INI"), "не найден"},
        {path("big.INI"), "слишком велик"},
        {path("folder.INI"), "не найден"},
    };
    for (const Case& c : cases) {
        // The simulator's address is given so that nothing ever leaves the loopback; the file
        // must still be refused before any request.
        const CliRun r =
            cliWith({"--host", "127.0.0.1", "--port", QString::number(port), "--settings", c.file},
                    {"status"});
        // Exit 2 and the file's name in the message, with nothing sent to the device.
        EXPECT_EQ(r.code, 2) << c.file.toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.file)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err))) << r.err.toStdString();
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    EXPECT_TRUE(device.received().empty());
}

TEST_F(CliTest, BackupThenDumpJsonMatchesTheDevicesBlocks) {
    const CliRun b = cli({"backup", path("a.zra")});
    // backup prints the absolute path of the file it wrote on standard output.
    ASSERT_EQ(b.code, 0) << b.err.toStdString();
    EXPECT_EQ(b.out.trimmed(), QFileInfo(path("a.zra")).absoluteFilePath());
    QFile file(path("a.zra"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds exactly the device's blocks 4, 2 and 1 in the file layout.
    EXPECT_EQ(file.readAll(), fileOf(simBlocks()));

    const CliRun d = cli({"dump", "--json", path("a.zra")});
    ASSERT_EQ(d.code, 0) << d.err.toStdString();
    const QJsonObject fields =
        QJsonDocument::fromJson(d.out.toUtf8()).object()["fields"].toObject();
    // The expected fields come from the same record the device holds, so every key must appear
    // with an equal value.
    const auto expected = config::listRecordFields(simBlocks());
    EXPECT_EQ(fields.size(), qsizetype(expected.size()));
    for (const auto& v : expected) {
        const QString key = v.field->key;
        ASSERT_TRUE(fields.contains(key)) << key.toStdString();
        const QJsonValue got = fields[key];
        // JSON values turned back into display text: booleans as the "да"/"нет" words, numbers to
        // 9 significant digits.
        const QString text = got.isBool()     ? (got.toBool() ? "да" : "нет")
                             : got.isDouble() ? QString::number(got.toDouble(), 'g', 9)
                                              : got.toString();
        // Text, date, firmware and flag fields are compared as text; all other kinds as numbers,
        // so "110" and 110.0 agree.
        const bool number = v.field->kind != config::FieldKind::Text &&
                            v.field->kind != config::FieldKind::Date &&
                            v.field->kind != config::FieldKind::Firmware &&
                            v.field->kind != config::FieldKind::Flag;
        EXPECT_EQ(text, number ? QString::number(v.value.toDouble(), 'g', 9) : v.value)
            << key.toStdString();
    }
    // Values the simulated device holds.
    EXPECT_EQ(fields["passport.deviceSerial"].toString(), "70815");
    EXPECT_EQ(fields["settings.stop"].toInt(), 110);
    EXPECT_EQ(fields["calibration.mode1.sensor1.zero"].toInt(), 8000);

    // Without --json, dump prints each block under its heading with one indented line per field.
    const CliRun text = cli({"dump", path("a.zra")});
    EXPECT_EQ(text.code, 0);
    EXPECT_TRUE(text.out.contains("Паспорт (блок 4):\n  Тип крана: КС-45717\n"));
    EXPECT_TRUE(text.out.contains("  Запрет по значению Qср, %: 110\n"));
}

// dump --json takes its keys and value types from the field table: a new row is a new key.
TEST(CliFieldTable, ANewRowIsADumpKeyOfItsType) {
    // A table with added rows; settings byte 20 set to 7 should show up under the new relayDelay
    // key.
    const config::FieldTable table = config::test::extendedTable();
    config::ConfigRecord record;
    record.settings[20] = 7;
    const QJsonObject json = fieldsJson(config::listRecordFields(record, table));
    EXPECT_TRUE(json["settings.relayDelay"].isDouble());
    EXPECT_EQ(json["settings.relayDelay"].toInt(), 7);
    EXPECT_TRUE(json["passport.contract"].isString());
    // With the standard table the same record has no such key, so keys come only from the table.
    EXPECT_FALSE(fieldsJson(config::listRecordFields(record)).contains("settings.relayDelay"));
}

TEST_F(CliTest, BackupFaultsWriteNoFile) {
    // Each fault hits a read of a block; the backup must fail with exit 1 and leave no file.
    for (const char* f : {"silent@block2", "badcrc@block1", "close-after=1", "reset=2",
                          "short@block4", "drip=600@block4"}) {
        fault(f);
        // The file name is the fault text before '@': "drip=600@block4" gives fault-drip=600.zra.
        const QString name =
            path(QString("fault-%1.zra").arg(QString::fromLatin1(f).section('@', 0, 0)));
        const CliRun r = cli({"backup", name});
        EXPECT_EQ(r.code, 1) << f << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("чтение блока")) << f << ": " << r.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(name)) << f;
        EXPECT_TRUE(r.out.isEmpty()) << f;
    }
    // Slow, chatty or dripping within the read limits: the backup is made.
    for (const char* f : {"delay=300", "trailing=4", "drip=2@block2"}) {
        fault(f);
        const QString name = path("slow.zra");
        // Removed first, so the size check below reflects this run only.
        QFile::remove(name);
        const CliRun r = cli({"backup", name});
        EXPECT_EQ(r.code, 0) << f << ": " << r.err.toStdString();
        // Slow or padded replies within the limits still give a full 2048-byte file.
        EXPECT_EQ(QFileInfo(name).size(), 2048) << f;
    }
    device.clearFaults();
    // A folder path that does not exist is a local error: exit 2.
    const CliRun unwritable = cli({"backup", path("no/such/dir/x.zra")});
    EXPECT_EQ(unwritable.code, 2);
    EXPECT_TRUE(unwritable.err.contains("Не удалось записать файл"))
        << unwritable.err.toStdString();
}

// A backup replaces only a regular file or makes a new one: a pipe, a link (as /dev/stdout is)
// or a folder is refused with a message before the device is read, and left as it was.
TEST_F(CliTest, BackupWritesOnlyRegularFilesOrNewNames) {
    // A pipe, a symbolic link to it and a folder with a .zra name serve as targets that must not
    // be written.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(path("pipe"), path("link-to-pipe")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.zra"));
    struct Case {
        QString target;
        const char* cause;
    };
    const Case cases[] = {
        {path("pipe"), "устройство, канал или сокет"},
        {path("link-to-pipe"), "символьная ссылка"},
        {"/dev/stdout", "символьная ссылка"},
        {path("folder.zra"), "папка"},
    };
    for (const Case& c : cases) {
        const CliRun r = cli({"backup", c.target});
        EXPECT_EQ(r.code, 2) << c.target.toStdString() << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.target)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.cause))) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty()) << c.target.toStdString();
    }
    struct stat st {};
    // lstat does not follow links, so this looks at the pipe itself.
    ASSERT_EQ(::lstat(QFile::encodeName(path("pipe")).constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the pipe is still a pipe";
    EXPECT_TRUE(QFileInfo(path("link-to-pipe")).isSymLink());
    // Every refusal comes before the first request to the device.
    EXPECT_TRUE(device.received().empty()) << "nothing read for a name that cannot be written";

    // A regular file and a new name are written.
    writeFile("old.zra", "earlier");
    // An existing regular file is replaced and a new name is created, both with 2048 bytes.
    for (const QString& name : {path("old.zra"), path("new.zra")}) {
        const CliRun r = cli({"backup", name});
        EXPECT_EQ(r.code, 0) << r.err.toStdString();
        EXPECT_EQ(QFileInfo(name).size(), 2048);
    }
}

TEST_F(CliTest, BadFilesAreRefusedWithExitTwo) {
    // A valid file from the device's blocks, the base for the damaged copy.
    const QByteArray good = fileOf(simBlocks());
    QByteArray random(2048, '\0');
    // A fixed byte pattern, the same on every run, that is not a configuration file.
    for (int i = 0; i < random.size(); ++i) random[i] = char((i * 7919 + 13) & 0xFF);
    QByteArray copies = good;
    // One bit flipped at offset 51; the expected message says the file's two copies of the
    // settings block differ.
    copies[48 + 3] = char(copies[48 + 3] ^ 1);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* err;
    } cases[] = {
        {"empty.zra", {}, "0 байт"},
        {"short.zra", good.left(600), "600 байт"},
        {"long.zra", good + QByteArray(10, 'x'), "2058 байт"},
        {"random.zra", random, "не является файлом конфигурации"},
        {"copies.zra", copies, "две копии блока настроек"},
    };
    for (const Case& c : cases) {
        const QString file = writeFile(c.name, c.bytes);
        // Each bad file is refused in the same way by dump, by diff (given it twice) and by
        // restore --yes.
        for (const QStringList& args : {QStringList{"dump", file}, QStringList{"diff", file, file},
                                        QStringList{"restore", "--yes", file}}) {
            const CliRun r = cli(args);
            EXPECT_EQ(r.code, 2) << c.name << " " << args[0].toStdString();
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.err)))
                << c.name << ": " << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << c.name;
        }
    }
    const CliRun missing = cli({"dump", path("absent.zra")});
    EXPECT_EQ(missing.code, 2);
    EXPECT_TRUE(missing.err.contains("не найден"));
    // File checks come before any device access or backup.
    EXPECT_TRUE(device.received().empty());  // nothing read from or written to the device
    EXPECT_TRUE(backups().isEmpty());
}

TEST_F(CliTest, DiffOfFilesAndTheDevice) {
    ConfigRecord edited = simBlocks();
    // settings[5] holds the "settings.stop" value, 110 on the simulator, changed to 100.
    edited.settings[5] = 100;
    const QString same = writeFile("same.zra", fileOf(simBlocks()));
    const QString other = writeFile("other.zra", fileOf(edited));
    struct Case {
        QStringList args;
        int code;
        // Exit 0 means no differences and 3 means some; "device" in place of a file name reads the
        // device.
        const char* out;
    } cases[] = {
        {{"diff", same, same}, 0, "Нет изменений"},
        {{"diff", same, "device"}, 0, "Нет изменений"},
        {{"diff", "device", other}, 3, "Запрет по значению Qср, %: «110» → «100»"},
        {{"diff", same, other}, 3, "Настройки (блок 2):"},
    };
    for (const Case& c : cases) {
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.join(' ').toStdString() << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.out))) << r.out.toStdString();
    }
    const CliRun json = cli({"diff", "--json", same, other});
    EXPECT_EQ(json.code, 3);
    const auto changes = QJsonDocument::fromJson(json.out.toUtf8()).object()["changes"].toArray();
    ASSERT_EQ(changes.size(), 1);
    // The JSON lists the one change under its field key with the new value as text.
    EXPECT_EQ(changes[0].toObject()["key"].toString(), "settings.stop");
    EXPECT_EQ(changes[0].toObject()["after"].toString(), "100");
}

// Files that read the same but differ in their bytes: diff names the difference (exit 3), and
// a device's or file's text reaches the terminal with its control characters escaped.
TEST_F(CliTest, DiffComparesBytesAndEscapesControlCharacters) {
    const ConfigRecord base = simBlocks();
    // The unchanged file that every case compares against.
    const QString same = writeFile("base.zra", fileOf(base));
    // Windows-1251 bytes, as the device and the files hold them.
    const auto craneType = [](ConfigRecord& r, const QByteArray& text) {
        // Clears the 32-byte field at offset 172 before writing the new text, so no old bytes
        // remain after it.
        std::fill_n(r.passport.begin() + 172, 32, 0);
        std::copy(text.begin(), text.end(), r.passport.begin() + 172);
    };
    struct Case {
        const char* name;
        std::function<void(ConfigRecord&)> change;
        const char* line;
    };
    // Byte changes outside any named field are shown by offset as two hex digits.
    const Case cases[] = {
        {"a trailing space", [&](ConfigRecord& r) { craneType(r, "\xCA\xD1-45717 "); },
         "Тип крана: «КС-45717» → «КС-45717 »"},
        {"passport byte 361", [](ConfigRecord& r) { r.passport[361] = 1; },
         "байт 361: «00» → «01»"},
        {"settings byte 20", [](ConfigRecord& r) { r.settings[20] = 9; }, "байт 20: «00» → «09»"},
        {"a terminal control sequence",
         [&](ConfigRecord& r) { craneType(r, "KS\x1B[2J\r\x07\x98"); },
         "Тип крана: «КС-45717» → «KS\\x1B[2J\\x0D\\x07"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord changed = base;
        c.change(changed);
        const QString other = writeFile("other.zra", fileOf(changed));
        const CliRun r = cli({"diff", same, other});
        EXPECT_EQ(r.code, 3) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.line))) << r.out.toStdString();
        const CliRun dump = cli({"dump", other});
        for (const CliRun* run : {&r, &dump}) {
            // Each output character must be a newline or printable: nothing below 0x20, no 0x7F
            // and no C1 code from 0x80 to 0x9F.
            for (QChar ch : run->out) {
                EXPECT_TRUE(ch == '\n' || (ch.unicode() >= 0x20 && ch.unicode() != 0x7F &&
                                           (ch.unicode() < 0x80 || ch.unicode() > 0x9F)))
                    << "raw control character " << int(ch.unicode());
            }
        }
    }
}

// A file's firmware field is the device's: restore sends zeros there as the editor does, lists
// no change for it, and the device keeps its own.
TEST_F(CliTest, RestoreSendsTheFirmwareFieldAsTheEditorDoes) {
    ConfigRecord evil = simBlocks();
    const QByteArray firmware = "9.9.9 (EVIL)";
    // Text put into the 12 firmware bytes at offset 344 of the passport.
    std::copy(firmware.begin(), firmware.end(), evil.passport.begin() + 344);
    const QString file = writeFile("evil.zra", fileOf(evil));
    const CliRun r = cli({"restore", "--yes", "--backup-dir", path("bk"), file});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Нет изменений")) << r.out.toStdString();
    // The firmware text is neither listed as a change nor printed.
    EXPECT_FALSE(r.out.contains("EVIL")) << r.out.toStdString();
    bool sawPassport = false;
    for (const auto& f : device.received()) {
        // Frames 384 + 3 bytes long are taken as the passport's data frames.
        if (f.bytes.size() != 384 + 3) continue;
        sawPassport = true;
        // Bytes 344 to 355 of each such frame must all be zero.
        EXPECT_TRUE(std::all_of(f.bytes.begin() + 344, f.bytes.begin() + 356, [](auto b) {
            return b == 0;
        })) << "the firmware bytes go out as zeros";
    }
    EXPECT_TRUE(sawPassport);
    EXPECT_TRUE(r.out.contains("Записано и проверено.")) << r.out.toStdString();
    // The device's own firmware text is still in place after the write.
    EXPECT_EQ(simBlocks().passport[344], '1') << "the device keeps its firmware";
}

TEST_F(CliTest, RestoreOfAnEditedFileChangesOnlyTheEditedFields) {
    const ConfigRecord before = simBlocks();
    ConfigRecord edited = before;
    edited.settings[5] = 100;
    // calibration[8] changes, which the diff below reports as calibration.mode1.sensor1.full.
    edited.calibration[8] = 0x22;
    const QString file = writeFile("edited.zra", fileOf(edited));
    const CliRun r = cli({"restore", "--yes", "--backup-dir", path("bk"), file});
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    // The backup name starts with "Configfile_" and the device's serial number.
    EXPECT_TRUE(r.out.startsWith("Резервная копия: " + path("bk") + "/Configfile_70815 "))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Запрет по значению Qср, %: «110» → «100»"));
    EXPECT_TRUE(r.out.contains("Записано и проверено."));
    std::vector<QString> keys;
    // Comparing the device before and after shows only the two edited fields changed.
    for (const auto& c : config::diffRecords(before, simBlocks())) keys.push_back(c.key);
    EXPECT_EQ(keys, (std::vector<QString>{"settings.stop", "calibration.mode1.sensor1.full"}));
    // The backup holds the device as it was.
    ASSERT_EQ(backups().size(), 1);
    QFile backup(path("bk/" + backups()[0]));
    ASSERT_TRUE(backup.open(QIODevice::ReadOnly));
    EXPECT_EQ(backup.readAll(), fileOf(before));
    // Reads 4, 2, 1; writes 4, 2, 1 with their data frames; reads 4, 2, 1.
    EXPECT_EQ(device.received().size(), 12u);

    // Without --backup-dir: the editor's folder, data/backup beside this portable copy.
    const CliRun again = cli({"restore", "--yes", file});
    ASSERT_EQ(again.code, 0) << again.err.toStdString();
    // Without --backup-dir, the backup goes to data/backup inside the program's folder.
    EXPECT_EQ(QDir(path("data/backup")).entryList(QDir::Files).size(), 1);
}

TEST_F(CliTest, RestoreFaultsNameTheBackupAndWhatWasWritten) {
    // A file that differs from the device only in settings.stop (100 instead of 110).
    const QString file = writeFile("edited.zra", [&] {
        ConfigRecord e = simBlocks();
        e.settings[5] = 100;
        return fileOf(e);
    }());
    struct Case {
        const char* fault;
        int code;
        bool backedUp;
        std::vector<const char*> err;
    } cases[] = {
        {"silent@block4", 1, false, {"чтение блока «Паспорт»", "нет ответа"}},
        // An acknowledgement missing, late or cut: the device is read to say what it holds.
        {"silent@write",
         1,
         true,
         {"«Паспорт» (блок 4)", "не подтвердил", "Совпадают с отправленным: Паспорт, Нормировки.",
          "Не записаны: Настройки."}},
        {"delay=1100@write",
         1,
         true,
         {"«Паспорт» (блок 4)", "не подтвердил", "Совпадают с отправленным: Паспорт, Нормировки.",
          "Не записаны: Настройки."}},
        {"short@write",
         1,
         true,
         {"«Паспорт» (блок 4)", "не подтвердил", "Совпадают с отправленным: Паспорт, Нормировки.",
          "Не записаны: Настройки."}},
        {"reset=4",
         1,
         true,
         {"«Настройки» (блок 2)", "Записаны: Паспорт.", "Не записаны: Настройки, Нормировки."}},
        {"close-after=6", 1, true, {"проверка не удалась", "«Паспорт» (блок 4)"}},
        {"reset=5", 1, true, {"«Нормировки» (блок 1)", "Записаны: Паспорт, Настройки."}},
        {"delay=200@write", 0, true, {}},
    };
    // The backup folder is cleared each time, so the count below belongs to this case alone.
    for (const Case& c : cases) {
        QDir(path("bk")).removeRecursively();
        fault(c.fault);
        const CliRun r = cli({"restore", "--yes", "--backup-dir", path("bk"), file});
        EXPECT_EQ(r.code, c.code) << c.fault << ": " << r.err.toStdString();
        for (const char* part : c.err) {
            EXPECT_TRUE(r.err.contains(QString::fromUtf8(part)))
                << c.fault << ": '" << part << "' not in " << r.err.toStdString();
        }
        // A failure is one line on standard error; a success writes nothing there.
        EXPECT_EQ(r.err.count('\n'), c.code == 0 ? 0 : 1) << c.fault;
        // The message parts are joined without ".;" between sentences.
        EXPECT_FALSE(r.err.contains(".;")) << "parts joined as sentences: " << r.err.toStdString();
        EXPECT_EQ(backups().size(), c.backedUp ? 1 : 0) << c.fault;
        if (c.backedUp) {
            EXPECT_TRUE(r.out.startsWith("Резервная копия: ")) << c.fault;
            // The backup file's name appears on standard output after a success, and on standard
            // error after a failure.
            EXPECT_TRUE((c.code == 0 ? r.out : r.err).contains(backups()[0])) << c.fault;
        }
        device.clearFaults();
    }
}

TEST_F(CliTest, RestoreVerificationCatchesADeviceThatAltersAByte) {
    const QString file = writeFile("same.zra", fileOf(simBlocks()));
    device.withModel([](sim::DeviceModel& m) {
        // After each write, the model changes byte 18 of block 2 to 0x01, so the read-back differs
        // from what was sent.
        m.alterAfterWrite = sim::DeviceModel::StoredByteChange{2, 18, 0x01};  // filter coefficient
    });
    const CliRun r = cli({"restore", "--yes", "--backup-dir", path("bk"), file});
    // The read-back finds the change: exit 3 and the changed field by name.
    EXPECT_EQ(r.code, 3) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Настройки: Коэф. фильтра")) << r.err.toStdString();

    const CliRun unchecked =
        cli({"restore", "--yes", "--no-verify", "--backup-dir", path("bk"), file});
    // --no-verify skips the read-back, so the run succeeds and says it was not checked.
    EXPECT_EQ(unchecked.code, 0) << unchecked.err.toStdString();
    EXPECT_TRUE(unchecked.out.contains("проверка чтением не выполнялась"));
}

TEST_F(CliTest, RestoreAsksOnTheTerminalAndCtrlCStopsBeforeTheNextBlock) {
    ConfigRecord edited = simBlocks();
    edited.settings[5] = 100;
    const QString file = writeFile("edited.zra", fileOf(edited));
    // Interactive with the answer "n": the question goes to standard error and nothing is written.
    const CliRun no = cli({"restore", "--backup-dir", path("bk"), file}, "n\n", true);
    EXPECT_EQ(no.code, 0);
    EXPECT_TRUE(no.out.contains("Запись отменена"));
    EXPECT_TRUE(no.err.contains("[y/N]"));
    EXPECT_EQ(simBlocks().settings[5], 110);
    // The backup is read before the question is asked, so three reads reach the device even when
    // the answer is no.
    EXPECT_EQ(device.received().size(), 3u);  // the reads for the backup only

    int asked = 0;
    const CliRun stopped = cli({"restore", "--backup-dir", path("bk"), file}, "y\n", true,
                               [&] { return ++asked > 1; });
    EXPECT_EQ(stopped.code, 1);
    EXPECT_TRUE(stopped.err.contains("прервано (Ctrl+C)")) << stopped.err.toStdString();
    EXPECT_TRUE(stopped.err.contains("Записаны: Паспорт.")) << stopped.err.toStdString();
    EXPECT_EQ(simBlocks().settings[5], 110);  // the settings block was not sent

    // "да" is accepted as a yes.
    const CliRun yes = cli({"restore", "--backup-dir", path("bk"), file}, "да\n", true);
    EXPECT_EQ(yes.code, 0) << yes.err.toStdString();
    EXPECT_EQ(simBlocks().settings[5], 100);
}

TEST_F(CliTest, MonitorPrintsOneLinePerDecodeOrWritesTheCsv) {
    const CliRun lines = cli({"monitor", "--interval", "20", "--count", "3"});
    ASSERT_EQ(lines.code, 0) << lines.err.toStdString();
    const QStringList rows = lines.out.split('\n', Qt::SkipEmptyParts);
    // Header plus one line per poll: 3 polls give 4 lines.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_TRUE(rows[0].startsWith("Дата и время\tВремя от начала, с\tАЦП 1"));
    // Each data line has as many tab-separated columns as the header.
    EXPECT_EQ(rows[1].split('\t').size(), rows[0].split('\t').size());
    EXPECT_TRUE(rows[0].endsWith("\tНет ответа\tОшибка CRC\tСобытия"));
    EXPECT_EQ(device.received().size(), 3u);

    const CliRun csv = cli({"monitor", "--interval", "20", "--count", "5", "--csv", path("m.csv")});
    ASSERT_EQ(csv.code, 0) << csv.err.toStdString();
    EXPECT_TRUE(csv.out.isEmpty());
    QFile file(path("m.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The CSV starts with a UTF-8 byte order mark.
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));
    // Header plus 5 rows, each ended by CRLF.
    EXPECT_EQ(bytes.count("\r\n"), 6);
}

// One CSV line's fields, quotes honoured.
QStringList csvFields(const QString& line, QChar separator) {
    // Starts with one empty field, so an empty line yields one empty field.
    QStringList fields{QString()};
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar ch = line[i];
        if (ch == '"') {
            // Inside quotes a doubled quote is one literal quote: with ';', a;"b;""c""" splits
            // into a and b;"c".
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                fields.back() += ch;
                ++i;
            } else {
                // Any other quote opens or closes a quoted part, and the quote itself is not kept.
                quoted = !quoted;
            }
        } else if (ch == separator && !quoted) {
            fields << QString();
        } else {
            fields.back() += ch;
        }
    }
    return fields;
}

// The CSV follows the system's language (a decimal comma goes with ';'), and the options set
// either part; a separator that cannot work is refused before the device is asked.
TEST_F(CliTest, MonitorCsvTakesSeparatorAndDecimalFromTheLocaleOrTheOptions) {
    struct Case {
        const char* name;
        QLocale locale;
        QStringList options;
        QChar separator;
        QChar decimal;
    };
    const Case cases[] = {
        {"Russian system", QLocale(QLocale::Russian, QLocale::Russia), {}, ';', ','},
        {"English system", QLocale(QLocale::English, QLocale::UnitedStates), {}, ',', '.'},
        {"C locale", QLocale::c(), {}, ',', '.'},
        {"a decimal comma asked", QLocale::c(), {"--decimal", ","}, ';', ','},
        {"a decimal point asked", QLocale(QLocale::Russian), {"--decimal", "."}, ',', '.'},
        {"tabs", QLocale(QLocale::Russian), {"--separator", "tab"}, '\t', ','},
        {"both", QLocale::c(), {"--separator", "|", "--decimal", ","}, '|', ','},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        locale = c.locale;
        // &c − cases is the case's index, so each case writes its own file, sep-0.csv and so on.
        const QString file = path(QStringLiteral("sep-%1.csv").arg(&c - cases));
        const CliRun r = cli(
            QStringList{"monitor", "--interval", "20", "--count", "2", "--csv", file} + c.options);
        ASSERT_EQ(r.code, 0) << r.err.toStdString();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // mid(3) drops the byte order mark before the text is split at CRLF.
        const QStringList lines = QString::fromUtf8(f.readAll().mid(3)).split("\r\n");
        ASSERT_GE(lines.size(), 3);
        const QStringList header = csvFields(lines[0], c.separator);
        const QStringList row = csvFields(lines[1], c.separator);
        const qsizetype elapsed = header.indexOf("Время от начала, с");
        ASSERT_GE(elapsed, 0) << lines[0].toStdString();
        ASSERT_EQ(row.size(), header.size()) << lines[1].toStdString();
        // Seconds with three decimals: the mark sits four places from the end.
        const QString seconds = row[elapsed];
        // Seconds have three decimals: "0.020" is 5 characters long, with the mark at size − 4.
        ASSERT_GE(seconds.size(), 5) << seconds.toStdString();
        EXPECT_EQ(seconds[seconds.size() - 4], c.decimal) << seconds.toStdString();
    }
    locale = QLocale::c();
    // Frames counted before the bad options; the count must not grow.
    const std::size_t asked = device.received().size();
    for (const QStringList& bad :
         {QStringList{"--separator", ";;"}, QStringList{"--separator", ",", "--decimal", ","},
          QStringList{"--decimal", "x"}, QStringList{"--separator", "\""}}) {
        const CliRun r =
            cli(QStringList{"monitor", "--count", "1", "--csv", path("bad.csv")} + bad);
        EXPECT_EQ(r.code, 2) << bad.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("monitor: --")) << r.err.toStdString();
    }
    EXPECT_EQ(device.received().size(), asked);
}

// On a terminal, standard error tells how far a run got: the block under way for backup and
// restore, the polls and time for a recording. Elsewhere (a pipe, a log) it stays silent.
TEST_F(CliTest, ProgressGoesToATerminalOnly) {
    struct Case {
        QStringList args;
        QStringList expected;
    };
    // A file with the device's own blocks for the restore case.
    writeFile("ok.zra", fileOf(simBlocks()));
    const Case cases[] = {
        {{"backup", path("p.zra")},
         {"\rЧтение блока «Паспорт» (блок 4)…", "(блок 2)…", "(блок 1)…"}},
        {{"restore", "--yes", "--backup-dir", path("bk"), path("ok.zra")},
         {"\rЗапись: блок", "\rПроверка чтением: блок"}},
        {{"monitor", "--interval", "20", "--count", "3", "--csv", path("p.csv")},
         {"\rОпросов: 1, без ответа: 0, прошло 00:00:00"}},
    };
    // The same runs with and without a terminal: without one, standard error stays empty on
    // success.
    for (const bool terminal : {true, false}) {
        progress = terminal;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.args.join(' ').toStdString() + (terminal ? " (terminal)" : " (pipe)"));
            const CliRun r = cli(c.args);
            ASSERT_EQ(r.code, 0) << r.err.toStdString();
            if (!terminal) {
                EXPECT_TRUE(r.err.isEmpty()) << r.err.toStdString();
                continue;
            }
            for (const QString& part : c.expected) {
                EXPECT_TRUE(r.err.contains(part)) << r.err.toStdString();
            }
            // Progress lines start with \r and rewrite one line; the last one must be ended with a
            // newline.
            EXPECT_TRUE(r.err.endsWith("\n")) << "the last progress line is ended";
        }
    }
}

TEST_F(CliTest, MonitorListsFlagChangesBetweenIntactStatuses) {
    // The device's input 2 comes on for the second poll and goes off for the third; the run
    // asks about Ctrl+C between polls, which is where the input is set.
    const CliRun r = cli({"monitor", "--interval", "20", "--count", "3"}, {}, false, [&] {
        // The count of frames received tells which poll is next: after the first poll, input 2 is
        // set for the second; after that it is cleared.
        const std::size_t polled = device.received().size();
        device.withModel([&](sim::DeviceModel& m) {
            m.frozenCodes = std::array<std::uint16_t, 4>{8000, 8000, 8000, 8000};
            m.inputs = polled == 1 ? 0x02 : 0x00;
        });
        return false;
    });
    // The stop callback always returns false, so all three polls run.
    ASSERT_EQ(r.code, 0) << r.err.toStdString();
    const QStringList rows = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 4);
    // The first row has nothing to compare with, so its events column is empty.
    EXPECT_TRUE(rows[1].endsWith("\t")) << rows[1].toStdString();  // the first: nothing to compare
    EXPECT_TRUE(rows[2].endsWith("\tВход 2: вкл")) << rows[2].toStdString();
    EXPECT_TRUE(rows[3].endsWith("\tВход 2: выкл")) << rows[3].toStdString();
}

TEST_F(CliTest, MonitorMarksFailedPollsAndEndsOnAClosedLinkOrCtrlC) {
    // No poll is answered: each row is marked unanswered and the run exits 1.
    fault("silent");
    const CliRun silent = cli({"monitor", "--interval", "10", "--count", "2"});
    EXPECT_EQ(silent.code, 1);
    const QStringList rows = silent.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3);
    // No answer, no CRC error, no flag change.
    EXPECT_TRUE(rows[1].endsWith("\t1\t0\t")) << rows[1].toStdString();
    EXPECT_TRUE(silent.err.contains("ни одного ответа"));

    // The device closes the link after two answers, which ends the run early even though 10 polls
    // were asked for.
    fault("close-after=2");
    const CliRun closed = cli({"monitor", "--interval", "10", "--count", "10"});
    EXPECT_EQ(closed.code, 1);
    EXPECT_EQ(closed.out.split('\n', Qt::SkipEmptyParts).size(), 4);  // header, 2 good, 1 failed
    EXPECT_TRUE(closed.err.contains("прибор закрыл соединение"));
    device.clearFaults();

    int polls = 0;
    // With no --count the run goes on until the stop callback returns true on its seventh call;
    // that is a normal end, exit 0.
    const CliRun stopped = cli({"monitor", "--interval", "10", "--csv", path("c.csv")}, {}, false,
                               [&] { return ++polls > 6; });
    EXPECT_EQ(stopped.code, 0) << stopped.err.toStdString();
    QFile file(path("c.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The CSV ends with a complete line after the stop.
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_GE(bytes.count("\r\n"), 2);
}

// Every status answered after 1.1 s, a bit past the 1 s timeout: each late reply must be
// dropped, never taken for the answer to the next request, so every row reads unanswered.
TEST_F(CliTest, MonitorNeverTakesALateReplyForTheNextAnswer) {
    // Each reply comes 1.1 s late, past the 1 s timeout, with 300 ms between polls.
    fault("delay=1100@status");
    const CliRun r = cli({"monitor", "--interval", "300", "--count", "4"});
    const QStringList rows = r.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 5) << r.out.toStdString();
    for (int i = 1; i < rows.size(); ++i)
        EXPECT_TRUE(rows[i].endsWith("\t1\t0\t")) << "row " << i << ": " << rows[i].toStdString();
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("ни одного ответа")) << r.err.toStdString();
}

// The real program: Ctrl+C during monitor ends it cleanly with the CSV complete.
TEST_F(CliTest, ProgramEndsMonitorOnSigintWithTheCsvComplete) {
    // The built program in the test's folder, given a CSV file and no --count.
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + "/vel-cli",
            {"--host", "127.0.0.1", "--port", QString::number(port), "--settings", path("none.INI"),
             "monitor", "--interval", "20", "--csv", path("sig.csv")});
    ASSERT_TRUE(p.waitForStarted(5000));
    // Up to 10 s (500 waits of 20 ms) for at least five requests to reach the device.
    for (int i = 0; i < 500 && device.received().size() < 5; ++i) QThread::msleep(20);
    ASSERT_GE(device.received().size(), 5u);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(5000));
    // A normal exit with code 0 means the program caught SIGINT and ended by itself instead of
    // being killed.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QFile file(path("sig.csv"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The CSV ends with a full line and holds at least the header and four rows.
    EXPECT_TRUE(bytes.endsWith("\r\n"));
    EXPECT_GE(bytes.count("\r\n"), 5);
}

// One writer per device: while one vel-cli restores, a second restore of the same device is
// refused before it reads anything for its backup, and goes ahead once the first is done.
TEST_F(CliTest, ASecondRestoreOfTheSameDeviceIsRefusedWhileTheFirstWrites) {
    const QString file = writeFile("edited.zra", [&] {
        ConfigRecord e = simBlocks();
        e.settings[5] = 100;
        return fileOf(e);
    }());
    // Each write acknowledgement is held back 600 ms, so the first restore is still writing when
    // the second starts.
    fault("delay=600@write");
    QProcess first;
    first.start(QCoreApplication::applicationDirPath() + "/vel-cli",
                {"--host", "127.0.0.1", "--port", QString::number(port), "--settings",
                 path("none.INI"), "restore", "--yes", "--backup-dir", path("bk1"), file});
    ASSERT_TRUE(first.waitForStarted(5000));
    // True once a 10-byte frame with 0x02 as its second byte has reached the device; the test
    // waits for that frame before it starts the second restore.
    const auto writing = [&] {
        for (const auto& f : device.received())
            if (f.bytes.size() == 10 && f.bytes[1] == 0x02) return true;
        return false;
    };
    for (int i = 0; i < 500 && !writing(); ++i) QThread::msleep(10);
    ASSERT_TRUE(writing());

    const CliRun second = cli({"restore", "--yes", "--backup-dir", path("bk2"), file});
    // The second restore exits 1 and names the device already being written.
    EXPECT_EQ(second.code, 1);
    EXPECT_TRUE(second.err.contains("127.0.0.1:" + QString::number(port) + " уже записывает"))
        << second.err.toStdString();
    // bk2 is either absent or empty: the second run read nothing for its backup.
    EXPECT_FALSE(QDir(path("bk2")).exists() && !QDir(path("bk2")).isEmpty())
        << "no backup of a state in the middle of another write";
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();

    // Once the first restore has finished, the same restore goes ahead.
    device.clearFaults();
    const CliRun after = cli({"restore", "--yes", "--backup-dir", path("bk2"), file});
    EXPECT_EQ(after.code, 0) << after.err.toStdString();
}

// A signal during restore, the terminal closing (SIGHUP) included, finishes the block under way,
// says what was written in words of that signal and ends with exit 1; none kills it mid-write.
TEST_F(CliTest, EachStopSignalDuringRestoreFinishesTheBlockAndReports) {
    const QString file = writeFile("edited.zra", [&] {
        ConfigRecord e = simBlocks();
        e.settings[5] = 100;
        return fileOf(e);
    }());
    struct Case {
        int sig;
        const char* words;
    };
    const Case cases[] = {
        {SIGINT, "прервано (Ctrl+C)"},
        {SIGTERM, "прервано (сигнал завершения SIGTERM)"},
        {SIGHUP, "прервано: терминал закрыт (SIGHUP)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words);
        // Each case delays the write acknowledgements and clears the frame log, so dataFrames()
        // counts only this run's frames.
        fault("delay=500@write");
        device.clearReceived();
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + "/vel-cli",
                {"--host", "127.0.0.1", "--port", QString::number(port), "--settings",
                 path("none.INI"), "restore", "--yes", "--backup-dir", path("bk"), file});
        ASSERT_TRUE(p.waitForStarted(5000));
        const auto dataFrames = [&] {
            // Frames longer than 10 bytes are taken as the block data frames of the write.
            const auto frames = device.received();
            return std::count_if(frames.begin(), frames.end(),
                                 [](const auto& f) { return f.bytes.size() > 10; });
        };
        for (int i = 0; i < 500 && dataFrames() < 1; ++i) QThread::msleep(10);
        // The signal is sent once the first block's data has gone out.
        ASSERT_GE(dataFrames(), 1);
        // A pid of 0 would signal this test's own process group.
        ASSERT_GT(p.processId(), 0) << p.readAllStandardError().toStdString();
        ::kill(static_cast<pid_t>(p.processId()), c.sig);
        ASSERT_TRUE(p.waitForFinished(10000));
        // A normal exit shows the program handled the signal itself instead of being terminated by
        // it.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "killed by the signal";
        EXPECT_EQ(p.exitCode(), 1);
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.words))) << err.toStdString();
        EXPECT_TRUE(err.contains("Записаны: Паспорт.")) << err.toStdString();
        // The passport's data frame is the only one: no block is started after the signal.
        EXPECT_EQ(dataFrames(), 1) << "no block begun after the signal";
    }
}

// Ctrl+C while the written blocks are read back: the write is done and said so, but the run
// does not end as a success.
TEST_F(CliTest, CtrlCDuringTheReadBackIsNotASuccess) {
    // Same edited file as in the other restore tests: only settings.stop differs.
    const QString file = writeFile("edited.zra", [&] {
        ConfigRecord e = simBlocks();
        e.settings[5] = 100;
        return fileOf(e);
    }());
    // Reads 4, 2, 1 for the backup, three writes with their data frames, then the read-back.
    const CliRun r = cli({"restore", "--yes", "--backup-dir", path("bk"), file}, {}, false,
                         [&] { return device.received().size() >= 10; });
    // 3 backup reads plus 3 writes with their data frames make 9 frames, so stop turns true at the
    // first read-back request, the 10th frame.
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("прервано (Ctrl+C)")) << r.err.toStdString();
    // The write is reported as done and checked, yet the run exits 1 because it was interrupted.
    EXPECT_TRUE(r.err.contains("Записано и проверено")) << r.err.toStdString();
}

}  // namespace
}  // namespace vel::cli

namespace vel::cli {
namespace {

// A run recorded with `monitor --csv`, replayed by a second simulated device and recorded again:
// every row of the second recording is a row of the first, in the same order, codes and flags
// alike, and hardly a row is missed.
TEST_F(CliTest, MonitorAgainstAReplayRecordsTheSameCodesAndFlags) {
    // Inputs and an error change during the run, so the flags vary as well as the codes.
    int polls = 0;
    // The callback runs before each of the 40 polls. inputs is (polls / 5) & 0x06: 4 polls give 0,
    // 10 give 0x02, 20 give 0x04, 30 give 0x06. From poll 21 on, error bit 0x02 and code 7 are
    // set.
    const CliRun first =
        cli({"monitor", "--interval", "40", "--count", "40", "--csv", path("first.csv")}, {}, false,
            [&] {
                ++polls;
                device.withModel([&](sim::DeviceModel& m) {
                    m.inputs = std::uint8_t((polls / 5) & 0x06);
                    m.errorBits = polls > 20 ? 0x02 : 0;
                    m.errorCode = polls > 20 ? 7 : 0;
                });
                return false;
            });
    ASSERT_EQ(first.code, 0) << first.err.toStdString();
    const auto recorded = monitoring::readStatusCsv(path("first.csv"));
    ASSERT_TRUE(recorded.ok()) << recorded.reason().toStdString();
    // All 40 polls were answered and recorded.
    ASSERT_EQ(recorded->rows.size(), 40u);

    std::vector<sim::StatusReplay::Frame> frames;
    // Each recorded row becomes a replay frame with its time, its status bytes and its no-answer
    // mark.
    for (const auto& row : recorded->rows)
        frames.push_back({row.elapsedMs, row.status.bytes, row.noAnswer});
    sim::SimulatedDevice replaying;
    replaying.withModel(
        [&](sim::DeviceModel& m) { m.replay = std::make_shared<sim::StatusReplay>(frames); });
    const quint16 replayPort = replaying.start();
    // The second recording polls the replaying device with the same interval and count as the
    // first.
    const CliRun second =
        cliWith({"--host", "127.0.0.1", "--port", QString::number(replayPort), "--settings",
                 path("none.INI")},
                {"monitor", "--interval", "40", "--count", "40", "--csv", path("second.csv")});
    ASSERT_EQ(second.code, 0) << second.err.toStdString();
    const auto replayed = monitoring::readStatusCsv(path("second.csv"));
    ASSERT_TRUE(replayed.ok()) << replayed.reason().toStdString();
    ASSERT_EQ(replayed->rows.size(), 40u);

    // at only moves forward, so replayed rows must appear in the recording's order; a row may
    // match the same recorded row again.
    std::size_t at = 0;
    std::set<std::size_t> matched;
    for (std::size_t i = 0; i < replayed->rows.size(); ++i) {
        SCOPED_TRACE(i);
        const auto& r = replayed->rows[i];
        EXPECT_FALSE(r.noAnswer || r.crcError);
        const auto same = [&](const monitoring::RecordedStatus& o) {
            // Only the first 21 status bytes are compared.
            return std::equal(r.status.bytes.begin(), r.status.bytes.begin() + 21,
                              o.status.bytes.begin());
        };
        while (at < recorded->rows.size() && !same(recorded->rows[at])) ++at;
        ASSERT_LT(at, recorded->rows.size())
            << "a row the recording does not hold, or out of order";
        matched.insert(at);
    }
    // At least 32 of the 40 recorded rows must turn up in the replay.
    EXPECT_GE(matched.size(), 32u) << "the replay skipped rows";
    // The flags and the error code came through too.
    EXPECT_TRUE(std::any_of(replayed->rows.begin(), replayed->rows.end(),
                            [](const auto& r) { return r.status.errorCode() == 7; }));
}

// The real vel-sim: a recording it cannot replay is refused before it listens, naming the line;
// a good one is answered from, its serial as given.
TEST_F(CliTest, VelSimReplaysARecordingAndRefusesOneItCannot) {
    // The built simulator beside the test program.
    const QString sim = QCoreApplication::applicationDirPath() + "/vel-sim";
    QFile bad(path("bad.csv"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("Имя;Значение\r\n");
    bad.close();
    struct Case {
        QStringList args;
        const char* says;
    };
    const Case refused[] = {
        {{"--replay", path("bad.csv")}, "строка 1"},
        {{"--replay", path("missing.csv")}, "missing.csv"},
        {{"--replay", path("bad.csv"), "--speed", "0"}, "--speed"},
    };
    for (const Case& c : refused) {
        QProcess p;
        p.start(sim, QStringList{"--port", "0"} + c.args);
        ASSERT_TRUE(p.waitForFinished(5000)) << c.says;
        // Each bad replay is refused with exit 2 before the simulator listens.
        EXPECT_EQ(p.exitCode(), 2) << c.says;
        EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(c.says)) << c.says;
    }

    const CliRun recorded =
        cli({"monitor", "--interval", "30", "--count", "10", "--csv", path("run.csv")});
    ASSERT_EQ(recorded.code, 0) << recorded.err.toStdString();
    QProcess p;
    // Port 0 lets the simulator choose a free port, which it prints; --serial sets the serial
    // number the backup will show.
    p.start(sim, {"--port", "0", "--replay", path("run.csv"), "--loop", "--serial", "4711"});
    ASSERT_TRUE(p.waitForStarted(5000));
    QByteArray out;
    // Standard output is read for up to about 10 s until the word "listening" appears.
    for (int i = 0; i < 100 && !out.contains("listening"); ++i) {
        p.waitForReadyRead(100);
        out += p.readAllStandardOutput();
    }
    const QByteArray listening = out.mid(out.indexOf("127.0.0.1:") + 10).trimmed();
    ASSERT_TRUE(out.contains("replaying 10 rows")) << out.toStdString();
    const QString simPort = QString::number(listening.toUInt());
    const CliRun status =
        cliWith({"--host", "127.0.0.1", "--port", simPort, "--settings", path("none.INI")},
                {"status", "--json"});
    EXPECT_EQ(status.code, 0) << status.err.toStdString();
    const auto firstRow = monitoring::readStatusCsv(path("run.csv"));
    ASSERT_TRUE(firstRow.ok());
    const QJsonObject json = QJsonDocument::fromJson(status.out.toUtf8()).object();
    // The replay answers the first status with the recording's first row, so ADC 1 matches that
    // row's code.
    EXPECT_EQ(json["adc"].toArray().at(0).toInt(), firstRow->rows[0].status.adcCode(0));
    const CliRun backup =
        cliWith({"--host", "127.0.0.1", "--port", simPort, "--settings", path("none.INI")},
                {"backup", path("b.zra")});
    EXPECT_EQ(backup.code, 0) << backup.err.toStdString();
    const CliRun dump = cli({"dump", path("b.zra"), "--json"});
    // A backup from the replaying simulator carries the serial number given on its command line.
    EXPECT_TRUE(dump.out.contains("\"passport.deviceSerial\": \"4711\"")) << dump.out.toStdString();
    // With --loop the simulator keeps running, so the test ends it.
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(5000));
}

}  // namespace
}  // namespace vel::cli
