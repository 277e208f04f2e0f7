/*
 * Checks reading and writing of the program's INI settings. parseSettings and loadSettings turn
 * Windows-1251 text into a ProgramSettings, with defaults for missing or unreadable keys and
 * values brought into their limits. saveSettings rewrites the file while keeping lines it does not
 * own. The SettingsFile fixture gives each test a fresh temporary folder, with write() and read()
 * of the raw bytes at the settings path. The tests pin exact saved text, round trips, byte order
 * marks, size limits, refusal to write through a link or over an unread file, and the optional
 * [Archive] section.
 */
#include "common/settings.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <csignal>

namespace vel {
namespace {

struct SettingsFile : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath("vel-service.INI"); }
    void write(const QByteArray& text) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // Gives an empty array when the file cannot be opened.
    QByteArray read() const {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// These are the values every [Main] and [Skin] key falls back to. Reconnect and archive keys are
// checked in their own tests.
void expectDefaults(const ProgramSettings& s) {
    EXPECT_TRUE(s.onMemo);
    EXPECT_EQ(s.top, 0);
    EXPECT_EQ(s.left, 0);
    EXPECT_TRUE(s.skin);
    EXPECT_EQ(s.numSkin, 0);
    EXPECT_EQ(s.nName, "");
    EXPECT_TRUE(s.check);
    EXPECT_EQ(s.interval, 300);
    EXPECT_EQ(s.host, "192.168.4.1");
    EXPECT_EQ(s.port, 8888);
}

TEST_F(SettingsFile, MissingFileGivesEveryDefault) {
    expectDefaults(loadSettings(path()));
}

// Every value here is unreadable as an integer (yes, abc, empty, true, 1.5, fast, 0x20, a lone
// minus). Each key falls back to its own default without affecting the others.
TEST_F(SettingsFile, GarbageValuesReadAsDefaultsKeyByKey) {
    write(
        "[Main]\nOnMemo=yes\nTop=abc\nLeft=\nSkin=true\nCheck=1.5\nInterval=fast\nPort=0x20\n"
        "[Skin]\nNumSkin=-\n");
    expectDefaults(loadSettings(path()));
}

TEST_F(SettingsFile, ValuesOutOfRangeAreBroughtIntoTheirLimits) {
    struct Case {
        const char* text;
        int numSkin, interval, port;
    };
    // Interval and Port are clamped: 1 → 3, 20000 → 10000, 80 → 100, 70000 → 65535. NumSkin out of
    // range, 7 or -1, is reset to 0, not clamped; 3 is kept.
    const Case cases[] = {
        {"[Skin]\nNumSkin=7\n[Main]\nInterval=1\nPort=80\n", 0, 3, 100},
        {"[Skin]\nNumSkin=-1\n[Main]\nInterval=20000\nPort=70000\n", 0, 10000, 65535},
        {"[Skin]\nNumSkin=3\n[Main]\nInterval=3\nPort=65535\n", 3, 3, 65535},
    };
    for (const Case& c : cases) {
        write(c.text);
        const ProgramSettings s = loadSettings(path());
        EXPECT_EQ(s.numSkin, c.numSkin) << c.text;
        EXPECT_EQ(s.interval, c.interval) << c.text;
        EXPECT_EQ(s.port, c.port) << c.text;
    }
}

// A boolean is true for any non-zero integer, 5 and -1 included. Top and Left are read only when
// OnMemo is true.
TEST_F(SettingsFile, BooleansAreAnyNonZeroIntegerAndPositionNeedsOnMemo) {
    write("[Main]\r\nOnMemo=0\r\nTop=300\r\nLeft=200\r\nSkin=5\r\nCheck=0\r\n");
    ProgramSettings s = loadSettings(path());
    EXPECT_FALSE(s.onMemo);
    EXPECT_EQ(s.top, 0);  // not read without OnMemo
    EXPECT_EQ(s.left, 0);
    EXPECT_TRUE(s.skin);
    EXPECT_FALSE(s.check);
    write("[Main]\nOnMemo=-1\nTop=300\nLeft=200\n");
    s = loadSettings(path());
    EXPECT_TRUE(s.onMemo);
    EXPECT_EQ(s.top, 300);
    EXPECT_EQ(s.left, 200);
}

TEST_F(SettingsFile, SaveWritesEveryKeyInOrderWithOneAndZero) {
    ProgramSettings s;
    s.top = 12;
    s.left = -3;
    s.skin = false;
    s.interval = 450;
    s.check = true;
    s.onMemo = false;
    s.nName = QStringLiteral("Иванов И.И.");
    s.host = QStringLiteral(" 10.0.0.5 ");
    s.port = 9000;
    s.numSkin = 2;
    s.reconnect = false;
    s.silenceSeconds = 12;
    ASSERT_TRUE(saveSettings(path(), s).ok());
    QStringDecoder decode("windows-1251");
    const QString text = decode(read());
    // Keys are saved in a fixed order, booleans as 1 and 0, lines end in CR LF, [Skin] follows
    // [Main], and the host keeps its blanks on disk.
    EXPECT_EQ(text,
              "[Main]\r\nTop=12\r\nLeft=-3\r\nSkin=0\r\nInterval=450\r\nCheck=1\r\nOnMemo=0\r\n"
              "NName=Иванов И.И.\r\nHost= 10.0.0.5 \r\nPort=9000\r\nReconnect=0\r\n"
              "ReconnectAfter=12\r\n[Skin]\r\nNumSkin=2\r\n");
    const QByteArray raw = read();
    EXPECT_TRUE(raw.contains("\xC8\xE2\xE0\xED\xEE\xE2")) << "name not in Windows-1251";

    // OnMemo is switched on before the second save because Top is read back only when it is set.
    s.onMemo = true;
    ASSERT_TRUE(saveSettings(path(), s).ok());
    const ProgramSettings back = loadSettings(path());
    EXPECT_EQ(back.nName, s.nName);
    EXPECT_EQ(back.host, s.host.trimmed());  // blanks around a value are not part of it
    EXPECT_EQ(back.top, 12);
    EXPECT_EQ(back.numSkin, 2);
    EXPECT_FALSE(back.reconnect);
    EXPECT_EQ(back.silenceSeconds, 12);
}

// Empty text gives reconnect on and 5 seconds of silence. ReconnectAfter is clamped to kMinSilence
// and kMaxSilence, and an unreadable value falls back to 5.
TEST(SettingsParse, ReconnectIsOnByDefaultAndItsSilenceStaysInLimits) {
    EXPECT_TRUE(parseSettings("").reconnect);
    EXPECT_EQ(parseSettings("").silenceSeconds, 5);
    EXPECT_FALSE(parseSettings("[Main]\nReconnect=0\n").reconnect);
    EXPECT_EQ(parseSettings("[Main]\nReconnectAfter=0\n").silenceSeconds,
              ProgramSettings::kMinSilence);
    EXPECT_EQ(parseSettings("[Main]\nReconnectAfter=100000\n").silenceSeconds,
              ProgramSettings::kMaxSilence);
    EXPECT_EQ(parseSettings("[Main]\nReconnectAfter=soon\n").silenceSeconds, 5);
}

TEST_F(SettingsFile, CharacterOutsideTheCodePageSpoilsNothingAfterIt) {
    ProgramSettings s;
    // The emoji is two UTF-16 units but one character, so it becomes a single '?'. The host and
    // port saved after it still read correctly.
    s.nName = QStringLiteral("Пётр \U0001F600 Иванов");
    s.host = QStringLiteral("10.0.0.7");
    ASSERT_TRUE(saveSettings(path(), s).ok());
    const ProgramSettings back = loadSettings(path());
    EXPECT_EQ(back.nName, QStringLiteral("Пётр ? Иванов"));
    EXPECT_EQ(back.host, "10.0.0.7");
    EXPECT_EQ(back.port, 8888);
}

TEST_F(SettingsFile, FailedSaveLeavesThePreviousFileIntact) {
    ProgramSettings s;
    ASSERT_TRUE(saveSettings(path(), s).ok());
    const QByteArray before = read();

    s.nName = QString(4000, QLatin1Char('x'));
    // Ignoring SIGXFSZ makes a write past RLIMIT_FSIZE fail with an error instead of ending the
    // process. The old limit is restored straight after the save.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit tiny = old;
    tiny.rlim_cur = 100;  // far less than the new file needs
    setrlimit(RLIMIT_FSIZE, &tiny);
    const Done saved = saveSettings(path(), s);
    setrlimit(RLIMIT_FSIZE, &old);

    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(saved.reason().contains(path())) << saved.reason().toStdString();
    // The failed save must name the path, keep the previous bytes, and leave only the settings
    // file in the folder.
    EXPECT_EQ(read(), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1) << "temporary file left behind";
}

TEST_F(SettingsFile, APastedLineBreakNeverBecomesAnotherSetting) {
    ProgramSettings s;
    // Each CR, LF and tab becomes a space, so CR LF gives the two spaces after the initials. No
    // part of the name can begin a key or a section.
    s.nName = "Иванов И.И.\r\nPort=100\t[Skin]\nNumSkin=3";
    s.port = 9000;
    ASSERT_TRUE(saveSettings(path(), s).ok());
    const ProgramSettings back = loadSettings(path());
    EXPECT_EQ(back.port, 9000);
    EXPECT_EQ(back.numSkin, 0);
    EXPECT_EQ(back.nName, "Иванов И.И.  Port=100 [Skin] NumSkin=3");
}

TEST_F(SettingsFile, ReadingTakesTheFirstKeyOfItsSectionAndStripsOnePairOfQuotes) {
    struct Case {
        const char* text;
        const char* name;
        int port;
    };
    // The first Port of a section wins. A key in another section or before any section is ignored.
    // A repeated [Main] still counts. One pair of quotes is stripped, a lone quote is kept, and
    // blanks are trimmed.
    const Case cases[] = {
        {"[Main]\nNName=\"Петров\"\nPort=9001\nPort=100\n", "Петров", 9001},
        {"[Main]\nNName='Сидоров'\n[Other]\nPort=100\n[Main]\nPort=9002\n", "Сидоров", 9002},
        {"[Main]\nNName=\"\"Двойные\"\"\n", "\"Двойные\"", 8888},
        {"[Main]\nNName=\"\n", "\"", 8888},
        {"Port=100\n[Main]\nNName= пробелы \n", "пробелы", 8888},
    };
    for (const Case& c : cases) {
        // The case text is encoded to Windows-1251 first, because that is what parseSettings
        // reads.
        const QByteArray text = QStringEncoder("windows-1251").encode(QString::fromUtf8(c.text));
        const ProgramSettings s = parseSettings(text);
        EXPECT_EQ(s.nName, QString::fromUtf8(c.name)) << c.text;
        EXPECT_EQ(s.port, c.port) << c.text;
    }
}

TEST_F(SettingsFile, SavingKeepsEveryLineTheToolDoesNotOwnInPlace) {
    // Top and the first Port are replaced where they stand. The comment, VendorKey, the second
    // Port, [Vendor] and the blank line stay. The missing [Main] keys are added at the end of
    // [Main] in save order, and the last line gains its CR LF.
    write(
        "; comment of the site\r\n[Main]\r\nTop=5\r\nVendorKey=abc\r\nPort=1234\r\n"
        "Port=4321\r\n[Vendor]\r\nX=1\r\n\r\n[Skin]\r\nNumSkin=2\r\nTheme=dark");
    ProgramSettings s = loadSettings(path());
    s.port = 9999;
    s.top = 7;
    ASSERT_TRUE(saveSettings(path(), s).ok());
    const QByteArray text = read();
    EXPECT_EQ(text,
              "; comment of the site\r\n[Main]\r\nTop=7\r\nVendorKey=abc\r\nPort=9999\r\n"
              "Port=4321\r\nLeft=0\r\nSkin=1\r\nInterval=300\r\nCheck=1\r\nOnMemo=1\r\n"
              "NName=\r\nHost=192.168.4.1\r\nReconnect=1\r\nReconnectAfter=5\r\n[Vendor]\r\n"
              "X=1\r\n\r\n[Skin]\r\nNumSkin=2\r\n"
              "Theme=dark\r\n");
    // Saving again changes nothing.
    ASSERT_TRUE(saveSettings(path(), loadSettings(path())).ok());
    EXPECT_EQ(read(), text);
}

TEST_F(SettingsFile, AByteOrderMarkDoesNotHideTheFirstSection) {
    write("\xEF\xBB\xBF[Main]\r\nPort=9100\r\nInterval=50\r\n");
    const ProgramSettings s = loadSettings(path());
    EXPECT_EQ(s.port, 9100);
    EXPECT_EQ(s.interval, 50);
}

// Saving keeps the mark, so the file reads the same afterwards; a second mark (an editor that
// added one to a file that had one) kept the section after it hidden until a save removed the
// first, and the keys there suddenly counted.
TEST_F(SettingsFile, SavingKeepsTheByteOrderMarkAndHowTheFileReads) {
    // The prefix up to the first '[' holds one mark or two and must come back unchanged. A reload
    // after the save must read the same port and interval as before it.
    for (const QByteArray& text : {QByteArray("\xEF\xBB\xBF[Main]\r\nPort=9100\r\n"),
                                   QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF[Main]\nPort=70000\n"
                                              "Interval=1\n[Skin]\nNumSkin=9")}) {
        write(text);
        const ProgramSettings before = loadSettings(path());
        ASSERT_TRUE(saveSettings(path(), before).ok());
        EXPECT_TRUE(read().startsWith(text.left(text.indexOf('['))));
        const ProgramSettings after = loadSettings(path());
        EXPECT_EQ(after.port, before.port) << text.toStdString();
        EXPECT_EQ(after.interval, before.interval) << text.toStdString();
    }
}

TEST_F(SettingsFile, AFileFarLargerThanAnyTheToolWritesIsRefused) {
    QByteArray big = "[Main]\r\nPort=9200\r\n";
    // Grows by numbered keys until the text is just past kMaxSettingsFileBytes.
    while (big.size() <= kMaxSettingsFileBytes)
        big += "Key" + QByteArray::number(big.size()) + "=1\r\n";
    write(big);
    QString problem;
    const ProgramSettings s = loadSettings(path(), &problem);
    // The oversized file is refused whole, so even the Port line at its top is not read and 8888
    // stands.
    EXPECT_EQ(s.port, 8888);
    EXPECT_TRUE(problem.contains("слишком велик")) << problem.toStdString();
    // Just under the limit it is read, and in linear time.
    write(big.left(kMaxSettingsFileBytes - 100));
    problem.clear();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(loadSettings(path(), &problem).port, 9200);
    EXPECT_TRUE(problem.isEmpty());
    // The cut lies 100 bytes under the limit, possibly mid-line. The 1500 ms bound is a coarse
    // check that reading time does not grow faster than the size.
    EXPECT_LT(clock.elapsed(), 1500);
}

// A file the tool did not read whole, or a link planted at the settings name, is never written:
// the user's other sections stay, and a link's target (a system file, run as root) is untouched.
TEST_F(SettingsFile, AFileNotReadWholeOrALinkIsNeverWritten) {
    // Past the limit, so the file cannot be read whole. Its [Other] section and padding lines must
    // survive the refused save.
    QByteArray big = "[Other]\r\nKeep=1\r\n[Main]\r\nHost=10.1.2.3\r\n";
    while (big.size() <= kMaxSettingsFileBytes) big += "; padding line of the user's own\r\n";
    // Text in the form of a system password file, written only inside the temporary folder.
    const QByteArray target = "root:x:0:0:root:/root:/bin/sh\n";
    struct Case {
        const char* name;
        bool link;
    };
    for (const Case& c : {Case{"too big to read", false}, Case{"a planted link", true}}) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        const QString other = dir.filePath("passwd");
        if (c.link) {
            QFile f(other);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(target);
            f.close();
            // The settings path becomes a symbolic link to that file.
            ASSERT_TRUE(QFile::link(other, path()));
        } else {
            write(big);
        }
        ProgramSettings s;
        s.port = 9300;
        const Done saved = saveSettings(path(), s);
        EXPECT_FALSE(saved.ok());
        EXPECT_TRUE(saved.reason().contains(path())) << saved.reason().toStdString();
        // Afterwards the link must still be a link, not replaced by a regular file.
        EXPECT_EQ(QFileInfo(path()).isSymLink(), c.link);
        QFile f(c.link ? other : path());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_TRUE(f.readAll() == (c.link ? target : big));
    }
}

// A .exe extension is replaced by .INI; a name without an extension gets .INI appended.
TEST(SettingsPath, BesideTheProgramWithTheExtensionReplaced) {
    EXPECT_EQ(settingsPathFor("/opt/vel/build/vel-service"), "/opt/vel/build/vel-service.INI");
    EXPECT_EQ(settingsPathFor("/opt/vel/tool.exe"), "/opt/vel/tool.INI");
}

TEST_F(SettingsFile, ArchiveKeysAreWrittenOnceChosenAndReadBack) {
    ProgramSettings s;
    ASSERT_TRUE(saveSettings(path(), s).ok());
    // A default archive writes no [Archive] section at all.
    EXPECT_FALSE(read().contains("[Archive]")) << "a user who chose no archive gets no section";

    s.archive.kind = ArchiveSettings::Kind::Postgres;
    s.archive.host = "db.local";
    s.archive.port = 6543;
    s.archive.database = "cranes";
    s.archive.user = "ivanov\r\nPassword=secret";
    ASSERT_TRUE(saveSettings(path(), s).ok());
    const QByteArray text = read();
    // Postgres is written as Kind=postgresql. The user name's CR LF is flattened to two spaces, so
    // no Password key can appear.
    EXPECT_TRUE(text.contains("[Archive]\r\nKind=postgresql\r\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("\nPassword=")) << "a pasted line break makes no key of its own";
    ProgramSettings back = loadSettings(path());
    EXPECT_EQ(back.archive.kind, ArchiveSettings::Kind::Postgres);
    EXPECT_EQ(back.archive.host, "db.local");
    EXPECT_EQ(back.archive.port, 6543);
    EXPECT_EQ(back.archive.database, "cranes");
    EXPECT_EQ(back.archive.user, "ivanov  Password=secret");

    // Back to the default: the section stays and says so, the other keys are untouched.
    back.archive = ArchiveSettings{};
    // Resetting to the default archive reads back as the default, and the port saved with it stays
    // 8888.
    ASSERT_TRUE(saveSettings(path(), back).ok());
    EXPECT_EQ(loadSettings(path()).archive, ArchiveSettings{});
    EXPECT_EQ(loadSettings(path()).port, 8888);

    // Kind is matched case-insensitively, the port is clamped to 65535, and the file path is kept
    // as written.
    write("[Archive]\r\nKind=SQLite\r\nPort=99999\r\nFile=/srv/a.sqlite\r\n");
    const ProgramSettings odd = loadSettings(path());
    EXPECT_EQ(odd.archive.kind, ArchiveSettings::Kind::Sqlite);
    EXPECT_EQ(odd.archive.port, 65535);
    EXPECT_EQ(odd.archive.file, "/srv/a.sqlite");
}

}  // namespace
}  // namespace vel
