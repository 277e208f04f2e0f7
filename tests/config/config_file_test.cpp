/*
 * Checks how configuration files are named, saved and loaded, using a fixed clock so every file
 * name is known in advance. The test layout of a 2048-byte image is as follows: calibration is at
 * 0 to 48, two copies of the settings are at 48 and 80, the passport is at 112 to 496, and an
 * uninterpreted tail runs from 496 to the end. Saving takes field values through validation into a
 * record and writes the image to disk. Loading reads any length of file and zero-fills past its
 * end, then fills the record from the image. Failure cases check that a failed save leaves any
 * earlier file as it was, and that its message names both the file and the cause.
 */
#include "config/config_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <csignal>

#include "common/whole_file.h"
#include "config/editor_texts.h"
#include "device/field_codecs.h"
#include "tests/config/file_helpers.h"

namespace vel::config {
namespace {

using test::readBytes;
using test::writeBytes;

// Every save in the fixture uses this instant, so names end in "14.05_21.03.2022" and two saves by
// one ConfigFiles land on the same file.
const QDateTime kSaveTime(QDate(2022, 3, 21), QTime(14, 5, 33));

// Both years are set to valid values so that a save gets past the year checks and only the serial
// varies.
FieldValues fieldsWithSerial(const QString& serial) {
    FieldValues f;
    f.set("passport.deviceSerial", serial);
    f.set("passport.deviceYear", "2022");
    f.set("passport.craneYear", "2019");
    return f;
}

struct ConfigFileTest : ::testing::Test {
    QTemporaryDir dir;
    QString folder = dir.path() + "/";
    ConfigRecord record;
    // The clock is passed in as a callable, so ConfigFiles takes its save time from it rather than
    // from the system.
    ConfigFiles files{record, [] { return kSaveTime; }};

    QStringList folderEntries() const { return QDir(dir.path()).entryList(QDir::Files); }
};

// The name is the prefix, the serial, a space, then hours.minutes_day.month.year. An empty serial
// leaves the space right after the underscore, and Cyrillic serials pass through unchanged.
TEST_F(ConfigFileTest, NameCarriesSerialAndTimeStamp) {
    struct Case {
        const char* serial;
        const char* name;
    } cases[] = {
        {"70815", "Configfile_70815 14.05_21.03.2022.zra"},
        {"", "Configfile_ 14.05_21.03.2022.zra"},
        {"ЗАВ-01", "Configfile_ЗАВ-01 14.05_21.03.2022.zra"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(configFileName(QString::fromUtf8(c.serial), kSaveTime),
                  QString::fromUtf8(c.name));
    }
    // Single-digit fields are zero-padded: 03:04 on 2 January 2023 gives "03.04_02.01.2023".
    EXPECT_EQ(configFileName("1", QDateTime(QDate(2023, 1, 2), QTime(3, 4))),
              "Configfile_1 03.04_02.01.2023.zra");
}

// Saves and returns the path, failing the test when the save fails.
QString savedPath(ConfigFiles& files, const FieldValues& f, const QString& folder) {
    // Outcome carries either the written path or a reason. The reason is streamed into the failure
    // so a broken save explains itself.
    const Outcome<QString> saved = files.save(f, folder);
    EXPECT_TRUE(saved.ok()) << saved.reason().toStdString();
    return saved.ok() ? *saved : QString();
}

TEST_F(ConfigFileTest, SaveWritesTheImageWithTheSettingsTwice) {
    FieldValues f = fieldsWithSerial("70815");
    f.set("settings.prevStop", 95);
    f.set("calibration.mode1.sensor1.zero", "1200");
    f.set("calibration.mode1.sensor1.full", "3400");
    const QString path = savedPath(files, f, folder);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(path, folder + "Configfile_70815 14.05_21.03.2022.zra");
    const QByteArray bytes = readBytes(path);
    // The file is always the full 2048-byte image, whatever was set.
    ASSERT_EQ(bytes.size(), 2048);
    // Both settings copies hold the same 32 bytes, and prevStop 95 lands at settings offset 4.
    EXPECT_EQ(bytes.mid(48, 32), bytes.mid(80, 32));
    EXPECT_EQ(bytes[48 + 4], 95);
    EXPECT_EQ(bytes.mid(40, 3), QByteArray("\x01\x00\x01", 3));
    // The full value 3400 is read back as a 16-bit value at offset 8 of the 48-byte calibration
    // block.
    EXPECT_EQ(getU16(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), 48), 8), 3400);
    // The serial sits at passport offset 32 (file offset 144), followed by a NUL.
    EXPECT_EQ(bytes.mid(112 + 32, 6), QByteArray("70815\0", 6));
    // With no earlier load, the 1552-byte tail after the passport is all zeros.
    EXPECT_EQ(bytes.mid(496), QByteArray(1552, '\0'));
}

TEST_F(ConfigFileTest, SixteenCharacterSerialIsUsedWholeAndNothingAfterIt) {
    // A 19-character serial is cut to its first 16 characters in the name, which matches the
    // 16-byte serial field of the passport.
    const QString path = savedPath(files, fieldsWithSerial("ABCDEFGHIJKLMNOPQRS"), folder);
    ASSERT_FALSE(path.isEmpty());
    EXPECT_EQ(QFileInfo(path).fileName(), "Configfile_ABCDEFGHIJKLMNOP 14.05_21.03.2022.zra");
}

TEST_F(ConfigFileTest, SerialThatCannotBeAFileNameGivesTheMessageAndNoFile) {
    const QString parent = dir.path();
    QDir(parent).mkdir("inner");
    const QString innerFolder = parent + "/inner/";
    // Each serial contains a path separator, a drive-like colon, a wildcard, a quote, an angle
    // bracket, a pipe, or a tab. Every one must be refused.
    for (const char* serial :
         {"../x", "a/b", "a\\b", "C:", "a*", "a?", "\"q\"", "<a>", "a|b", "a\tb", "..\\..\\x"}) {
        // A fresh record and ConfigFiles for each serial keeps one refusal from influencing the
        // next.
        ConfigRecord r;
        ConfigFiles f(r, [] { return kSaveTime; });
        const auto saved = f.save(fieldsWithSerial(serial), innerFolder);
        ASSERT_FALSE(saved.ok()) << serial;
        EXPECT_TRUE(saved.reason().contains(QString::fromUtf8(serial))) << serial;
    }
    // Both the target folder and its parent are checked, so a serial that climbs out of the folder
    // is shown to create nothing anywhere.
    EXPECT_TRUE(QDir(innerFolder).entryList(QDir::Files).isEmpty());
    EXPECT_EQ(QDir(parent).entryList(QDir::Files), QStringList());
}

TEST_F(ConfigFileTest, YearMessagesStopTheSaveBeforeAnyFile) {
    FieldValues f = fieldsWithSerial("70815");
    f.set("passport.deviceYear", "");
    f.set("passport.craneYear", "");
    // The device year is checked before the crane year, so with both empty only the device-year
    // message comes back.
    EXPECT_EQ(files.save(f, folder).reason(), QString(text::kDeviceYearInvalid));
    f.set("passport.deviceYear", "2022");
    EXPECT_EQ(files.save(f, folder).reason(), QString(text::kCraneYearInvalid));
    f.set("passport.craneYear", "2019");
    // With the years valid, an empty calibration zero next to a set full value is still enough to
    // refuse the save.
    f.set("calibration.mode1.sensor1.zero", "");
    f.set("calibration.mode1.sensor1.full", "1");
    EXPECT_FALSE(files.save(f, folder).ok());
    EXPECT_TRUE(folderEntries().isEmpty());
}

TEST_F(ConfigFileTest, SecondSaveInTheSameMinuteReplacesTheFirst) {
    FieldValues f = fieldsWithSerial("70815");
    const QString first = savedPath(files, f, folder);
    // Filter is settings offset 18, so the second save must put 20 at file offset 66.
    f.set("settings.filter", 20);
    const QString second = savedPath(files, f, folder);
    EXPECT_EQ(first, second);
    EXPECT_EQ(folderEntries().size(), 1);
    EXPECT_EQ(readBytes(second)[48 + 18], 20);
}

TEST_F(ConfigFileTest, LoadTakesTheSecondSettingsCopyAndZeroFillsAShortFile) {
    QByteArray bytes(600, '\0');
    // The pattern i*7+1 gives every offset a distinct, predictable value; for example, offset 0
    // holds 1, which must end up in calibration[0].
    for (int i = 0; i < 600; ++i) bytes[i] = static_cast<char>(i * 7 + 1);
    // The two settings copies get different values so the test can tell which copy the load takes;
    // offset 4 of the second copy (22) must win.
    bytes[48 + 4] = 11;
    bytes[80 + 4] = 22;
    const QString path = folder + "short.zra";
    writeBytes(path, bytes);
    // The image is dirtied and then cleared, so any byte past the file's 600 that is not zero
    // would show that the load failed to zero-fill.
    files.image().bytes.fill(0x99);  // what a previous load left
    files.image().clear();
    ASSERT_TRUE(files.load(path).ok());
    EXPECT_EQ(record.settings[4], 22);
    EXPECT_EQ(record.calibration[0], 1);
    EXPECT_EQ(std::memcmp(record.passport.data(), bytes.constData() + 112, 384), 0);
    for (std::size_t i = 600; i < 2048; ++i) ASSERT_EQ(files.image().bytes[i], 0) << i;
    // The 104 bytes from 496 to 600 are tail bytes, and they are kept in the image even though no
    // record field covers them.
    EXPECT_EQ(std::memcmp(files.image().bytes.data() + 496, bytes.constData() + 496, 104), 0);
}

TEST_F(ConfigFileTest, FilesOfAnySizeLoadWithZerosAfterTheirEnd) {
    // The sizes straddle each boundary: empty, one byte, inside calibration, either side of the
    // passport end, either side of the image size, and twice the image size.
    for (int size : {0, 1, 47, 495, 496, 2047, 2048, 4096}) {
        QByteArray bytes(size, '\0');
        // Every byte has its top bit set, so none can be mistaken for the zero fill.
        for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(0x80 | (i % 101));
        const QString path = folder + QString("size%1.zra").arg(size);
        writeBytes(path, bytes);
        files.image().bytes.fill(0xEE);
        files.image().clear();
        // The passport is pre-filled with 0xEE to prove it is overwritten from the image even when
        // the file ends before the passport does.
        record.passport.fill(0xEE);
        ASSERT_TRUE(files.load(path).ok()) << size;
        const auto& image = files.image().bytes;
        // Only the first min(size, image size) bytes come from the file; a 4096-byte file
        // contributes just 2048.
        const std::size_t loaded = std::min<std::size_t>(size, image.size());
        EXPECT_EQ(std::memcmp(image.data(), bytes.constData(), loaded), 0) << size;
        EXPECT_TRUE(std::all_of(image.begin() + loaded, image.end(), [](auto b) { return b == 0; }))
            << size;
        EXPECT_EQ(std::memcmp(record.passport.data(), image.data() + 112, 384), 0) << size;
    }
}

TEST_F(ConfigFileTest, UninterpretedTailOfTheLastLoadGoesOutWithTheNextSave) {
    // A 2100-byte file is longer than the image; its extra 52 bytes must be dropped while the
    // in-image tail is kept.
    QByteArray bytes(2100, '\x5A');
    const QString path = folder + "long.zra";
    writeBytes(path, bytes);
    files.image().clear();
    ASSERT_TRUE(files.load(path).ok());
    const QString saved = savedPath(files, fieldsWithSerial("1"), folder);
    ASSERT_FALSE(saved.isEmpty());
    const QByteArray out = readBytes(saved);
    ASSERT_EQ(out.size(), 2048);
    // The save rewrites calibration, settings and passport from the new fields, but the tail from
    // 496 is exactly what the load left.
    EXPECT_EQ(out.mid(496), QByteArray(1552, '\x5A'));
}

TEST_F(ConfigFileTest, ReadOnlyFileLoads) {
    const QString path = folder + "ro.zra";
    QByteArray bytes(2048, '\0');
    bytes[80 + 18] = 9;
    writeBytes(path, bytes);
    // Owner and group may only read, so the load must open the file without asking for write
    // access.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup));
    files.image().clear();
    EXPECT_TRUE(files.load(path).ok());
    EXPECT_EQ(record.settings[18], 9);
    // The file's bytes are unchanged after the load.
    EXPECT_EQ(readBytes(path), bytes);
}

TEST_F(ConfigFileTest, MissingFileReportsAndChangesNothing) {
    // The settings are pre-filled so that any write to the record by a failed load would show.
    record.settings.fill(0x42);
    const Done loaded = files.load(folder + "absent.zra");
    ASSERT_FALSE(loaded.ok());
    EXPECT_TRUE(loaded.reason().contains("absent.zra"));
    EXPECT_EQ(record.settings[0], 0x42);
}

// Caps the size of any file this process writes, as a full disk would.
struct FileSizeLimit {
    rlimit saved{};
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // test process. Only the soft limit is lowered, and the old limits are restored in the
    // destructor.
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }
};

TEST_F(ConfigFileTest, SaveOntoAFullDiskLeavesTheOldFileIntact) {
    FieldValues f = fieldsWithSerial("70815");
    const QString path = savedPath(files, f, folder);
    ASSERT_FALSE(path.isEmpty());
    const QByteArray old = readBytes(path);
    f.set("settings.filter", 30);
    QString message;
    {
        // A 1000-byte cap is smaller than the 2048-byte image, so the write can only be short.
        FileSizeLimit limit(1000);
        message = files.save(f, folder).reason();
    }
    ASSERT_FALSE(message.isEmpty());
    EXPECT_TRUE(message.contains(path));
    // A short write has no system text of its own: the cause is still named, in Russian.
    EXPECT_TRUE(message.contains("Недостаточно места")) << message.toStdString();
    EXPECT_FALSE(message.contains("Unknown")) << message.toStdString();
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(folderEntries(), QStringList{QFileInfo(path).fileName()});  // no temporary left

    // Nothing existed before: still no file at all.
    ConfigRecord r;
    // The clock is one hour later, giving a name that does not exist yet, so this covers a failed
    // save with no earlier file to protect.
    ConfigFiles other(r, [] { return kSaveTime.addSecs(3600); });
    {
        // A 100-byte cap makes the write fail again.
        FileSizeLimit limit(100);
        EXPECT_FALSE(other.save(f, folder).ok());
    }
    EXPECT_EQ(folderEntries().size(), 1);
}

// While alive, this process acts as an ordinary user, so folder permissions apply.
struct EffectiveUser {
    // The original effective uid is kept so the destructor can switch back. Both calls are
    // checked, so a process that cannot change uid fails the test instead of running it with the
    // wrong permissions.
    uid_t saved = geteuid();
    explicit EffectiveUser(uid_t uid) { EXPECT_EQ(seteuid(uid), 0); }
    ~EffectiveUser() { EXPECT_EQ(seteuid(saved), 0); }
};

TEST_F(ConfigFileTest, FailedSaveNamesTheFileAndTheCauseInRussian) {
    FieldValues f = fieldsWithSerial("70815");
    const QString path = savedPath(files, f, folder);
    ASSERT_FALSE(path.isEmpty());
    const QByteArray old = readBytes(path);
    f.set("settings.filter", 30);
    // The folder keeps read and execute for owner and others but loses every write bit, so the
    // other user cannot create or replace a file in it.
    ASSERT_TRUE(QFile::setPermissions(
        dir.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    QString message;
    {
        EffectiveUser nobody(65534);
        message = files.save(f, folder).reason();
    }
    // The exact text is the failure prefix, the full path, a colon, and the cause text for missing
    // write permission.
    EXPECT_EQ(message, "Не удалось записать файл " + path + ": Нет прав на запись");
    EXPECT_EQ(readBytes(path), old);
}

// The text depends only on errno, and several causes share one text: ENOSPC and EDQUOT give one,
// and EACCES and EPERM give another. Zero gives the unknown-error text.
TEST(WriteFailureReason, EveryCommonCauseHasItsRussianText) {
    struct Case {
        int error;
        const char* reason;
    } cases[] = {
        {ENOSPC, "Недостаточно места на диске"},
        {EDQUOT, "Недостаточно места на диске"},
        {EFBIG, "Недостаточно места: превышен допустимый размер файла"},
        {EACCES, "Нет прав на запись"},
        {EPERM, "Нет прав на запись"},
        {EROFS, "Нет прав на запись: диск только для чтения"},
        {ENOENT, "Папка не найдена"},
        {EISDIR, "На месте файла находится папка"},
        {0, "Неизвестная ошибка записи"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writeFailureReason(c.error, QString()), QString::fromUtf8(c.reason)) << c.error;
    }
    // An errno with no text of its own falls back to the generic write-error text, with the system
    // message in parentheses.
    EXPECT_EQ(writeFailureReason(EXDEV, "Invalid cross-device link"),
              "Ошибка записи (Invalid cross-device link)");
}

TEST_F(ConfigFileTest, PlantedLinkUnderTheNextFileNameIsRefusedAndItsTargetUntouched) {
    const QString target = dir.path() + "/outside.txt";
    writeBytes(target, "keep");
    // The link is planted at the exact name the next save will choose, since the clock is fixed.
    const QString name = folder + configFileName("70815", kSaveTime);
    ASSERT_TRUE(QFile::link(target, name));
    const QString message = files.save(fieldsWithSerial("70815"), folder).reason();
    ASSERT_FALSE(message.isEmpty());
    EXPECT_TRUE(message.contains(name)) << message.toStdString();
    EXPECT_TRUE(message.contains("символьная ссылка")) << message.toStdString();
    EXPECT_EQ(readBytes(target), "keep");
    // The link itself is left in place as well as its target being untouched.
    EXPECT_TRUE(QFileInfo(name).isSymLink());

    // A dangling link is refused too, and creates nothing at its target.
    const QString dangling = dir.path() + "/nowhere.zra";
    ASSERT_TRUE(QFile::remove(name));
    ASSERT_TRUE(QFile::link(dangling, name));
    EXPECT_FALSE(files.save(fieldsWithSerial("70815"), folder).ok());
    EXPECT_FALSE(QFileInfo::exists(dangling));
}

TEST_F(ConfigFileTest, WriteWholeIntoAMissingFolderFails) {
    const std::array<std::uint8_t, 4> bytes{1, 2, 3, 4};
    // writeWholeFile does not create missing parent folders, so the write fails.
    EXPECT_FALSE(writeWholeFile(folder + "no/such/dir/file.zra", bytesView(bytes)).ok());
}

}  // namespace
}  // namespace vel::config
