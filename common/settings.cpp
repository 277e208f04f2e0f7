/*
 * Reads and rewrites the tool's Windows-1251 initialization file. splitLines() cuts the bytes into
 * lines and tags each key line with its lower-case section and key. parseSettings() looks keys up
 * through Reader, falling back to defaults and limits. mergeSettings() rewrites only the tool's
 * own keys in those same lines and adds the missing ones, leaving every other byte as it was.
 * saveSettings() writes the result only after the old file was read in full.
 */
#include "common/settings.h"

#include <QFile>
#include <QFileInfo>
#include <optional>
#include <vector>

#include "common/code_page.h"
#include "common/whole_file.h"

namespace vel {
namespace {

// One line of the file as it stands: the raw bytes (line end included) and, for a key line,
// its section and key, compared without regard to case as initialization files always are.
struct IniLine {
    // The line end is kept, so joining every raw in order gives back the file as read, apart from
    // the byte-order mark.
    QByteArray raw;
    // Empty before the first header; a header line carries the section it opens.
    QString section;  // lower case; set for every line after a section header
    QString key;      // lower case; empty unless this is a key line
    QString value;    // trimmed, one pair of surrounding quotes removed
    bool header = false;
};

// One matching pair only: "abc" gives abc, while "abc' or a lone quote stays as written.
QString unquoted(QString v) {
    v = v.trimmed();
    if (v.size() >= 2 && ((v.front() == QLatin1Char('"') && v.back() == QLatin1Char('"')) ||
                          (v.front() == QLatin1Char('\'') && v.back() == QLatin1Char('\'')))) {
        v = v.mid(1, v.size() - 2);
    }
    return v;
}

constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

// Lines end at '\n', so a "\r\n" end stays in raw and is dropped by trimmed(). A last line without
// a line end is still a line. Each line is decoded on its own.
std::vector<IniLine> splitLines(QByteArray bytes) {
    if (bytes.startsWith(kByteOrderMark)) bytes.remove(0, 3);
    std::vector<IniLine> lines;
    QString section;
    qsizetype from = 0;
    while (from < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', from);
        end = end < 0 ? bytes.size() : end + 1;
        IniLine l;
        l.raw = bytes.mid(from, end - from);
        from = end;
        const QString text = fromWindows1251(l.raw).trimmed();
        // Spaces inside the brackets are ignored: [ Main ] opens section main.
        if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) {
            section = text.mid(1, text.size() - 2).trimmed().toLower();
            l.header = true;
        } else if (!text.startsWith(QLatin1Char(';'))) {
            const auto eq = text.indexOf(QLatin1Char('='));
            // A line starting with '=' or holding none stays a plain line with no key.
            if (eq > 0) {
                l.key = text.left(eq).trimmed().toLower();
                l.value = unquoted(text.mid(eq + 1));
            }
        }
        l.section = section;
        lines.push_back(std::move(l));
    }
    return lines;
}

// The first line of `key` in `section`, or none.
const IniLine* find(const std::vector<IniLine>& lines, const QString& section, const QString& key) {
    for (const IniLine& l : lines) {
        if (!l.key.isEmpty() && l.section == section && l.key == key) return &l;
    }
    return nullptr;
}

// Holds a reference to the lines, so it must not outlive them.
struct Reader {
    const std::vector<IniLine>& lines;
    std::optional<QString> text(const char* section, const char* key) const {
        const IniLine* l =
            find(lines, QString::fromLatin1(section).toLower(), QString::fromLatin1(key).toLower());
        if (!l) return std::nullopt;
        return l->value;
    }
    int integer(const char* section, const char* key, int fallback) const {
        const auto t = text(section, key);
        if (!t) return fallback;
        bool ok = false;
        // Base 10 only: 0x10, an empty value or 5ms fail and give the fallback.
        const int v = t->toInt(&ok, 10);
        return ok ? v : fallback;
    }
    bool flag(const char* section, const char* key, bool fallback) const {
        // Any non-zero number is true; a word such as yes is not a number and keeps the default.
        return integer(section, key, fallback ? 1 : 0) != 0;
    }
};

// A value always stays on its own line: a pasted line break must not become another key.
QString oneLine(const QString& v) {
    QString out = v;
    for (QChar& c : out) {
        // Other_Control covers carriage return, line feed and tab, so each becomes a space.
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
        }
    }
    return out;
}

std::optional<QByteArray> readBounded(const QString& path, QString* problem) {
    QFile file(path);
    // A missing file is not a problem: it gives no bytes and leaves `problem` untouched.
    if (!file.exists()) return std::nullopt;
    if (file.size() > kMaxSettingsFileBytes) {
        if (problem) {
            *problem = QStringLiteral(
                           "Файл настроек %1 слишком велик (%2 байт); он не прочитан, "
                           "действуют значения по умолчанию.")
                           .arg(path)
                           .arg(file.size());
        }
        return std::nullopt;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        if (problem) {
            *problem = QStringLiteral(
                           "Файл настроек %1 не прочитан (%2); действуют значения по умолчанию.")
                           .arg(path, file.errorString());
        }
        return std::nullopt;
    }
    // At most one byte past the limit is read, so a file that grew after the size check still
    // shows up as too big to saveSettings().
    return file.read(kMaxSettingsFileBytes + 1);
}

}  // namespace

QString settingsPathFor(const QString& programFile) {
    const QFileInfo info(programFile);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
           QStringLiteral(".INI");
}

ProgramSettings parseSettings(const QByteArray& bytes) {
    ProgramSettings s;
    const std::vector<IniLine> lines = splitLines(bytes);
    const Reader ini{lines};
    // OnMemo is read first because Top and Left count only while the position is remembered;
    // otherwise both stay 0.
    s.onMemo = ini.flag("Main", "OnMemo", s.onMemo);
    if (s.onMemo) {
        s.top = ini.integer("Main", "Top", s.top);
        s.left = ini.integer("Main", "Left", s.left);
    }
    s.skin = ini.flag("Main", "Skin", s.skin);
    s.numSkin = ini.integer("Skin", "NumSkin", s.numSkin);
    // An out-of-range skin resets to 0 rather than to the nearest limit: NumSkin=7 gives 0.
    if (s.numSkin < 0 || s.numSkin >= ProgramSettings::kSkinCount) s.numSkin = 0;
    // A key that is present but empty gives an empty name; only a missing key keeps the default.
    s.nName = ini.text("Main", "NName").value_or(s.nName);
    s.check = ini.flag("Main", "Check", s.check);
    // Interval=1 gives 3 and Interval=20000 gives 10000.
    s.interval = std::clamp(ini.integer("Main", "Interval", s.interval),
                            ProgramSettings::kMinInterval, ProgramSettings::kMaxInterval);
    s.host = ini.text("Main", "Host").value_or(s.host);
    s.port = std::clamp(ini.integer("Main", "Port", s.port), ProgramSettings::kMinPort,
                        ProgramSettings::kMaxPort);
    ArchiveSettings& a = s.archive;
    // Only postgresql, in any case, picks PostgreSQL; any other value or a missing key gives
    // SQLite.
    a.kind = ini.text("Archive", "Kind")
                         .value_or(QString())
                         .compare(QLatin1String("postgresql"), Qt::CaseInsensitive) == 0
                 ? ArchiveSettings::Kind::Postgres
                 : ArchiveSettings::Kind::Sqlite;
    a.file = ini.text("Archive", "File").value_or(a.file);
    a.host = ini.text("Archive", "Host").value_or(a.host);
    // The archive port has its own limits of 1..65535, not kMinPort.
    a.port = std::clamp(ini.integer("Archive", "Port", a.port), 1, 65535);
    a.database = ini.text("Archive", "Database").value_or(a.database);
    a.user = ini.text("Archive", "User").value_or(a.user);
    s.reconnect = ini.flag("Main", "Reconnect", s.reconnect);
    s.silenceSeconds = std::clamp(ini.integer("Main", "ReconnectAfter", s.silenceSeconds),
                                  ProgramSettings::kMinSilence, ProgramSettings::kMaxSilence);
    return s;
}

ProgramSettings loadSettings(const QString& path, QString* problem) {
    const auto bytes = readBounded(path, problem);
    return bytes ? parseSettings(*bytes) : ProgramSettings{};
}

QByteArray mergeSettings(const QByteArray& existing, const ProgramSettings& s) {
    const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    struct Owned {
        const char* section;
        const char* key;
        QString value;
        // As splitLines() keeps them, for matching.
        QString sectionLower = QString::fromLatin1(section).toLower();
        QString keyLower = QString::fromLatin1(key).toLower();
    };
    // Written in this order when the file lacks them.
    std::vector<Owned> owned = {
        {"Main", "Top", QString::number(s.top)},
        {"Main", "Left", QString::number(s.left)},
        {"Main", "Skin", flag(s.skin)},
        {"Main", "Interval", QString::number(s.interval)},
        {"Main", "Check", flag(s.check)},
        {"Main", "OnMemo", flag(s.onMemo)},
        {"Main", "NName", oneLine(s.nName)},
        {"Main", "Host", oneLine(s.host)},
        {"Main", "Port", QString::number(s.port)},
        {"Main", "Reconnect", flag(s.reconnect)},
        {"Main", "ReconnectAfter", QString::number(s.silenceSeconds)},
        {"Skin", "NumSkin", QString::number(s.numSkin)},
    };
    // The key is written in the tool's spelling with a CRLF end; a character the code page lacks
    // becomes '?'.
    const auto render = [](const Owned& o) {
        return toWindows1251(QString::fromLatin1(o.key) + QLatin1Char('=') + o.value +
                             QStringLiteral("\r\n"));
    };

    std::vector<IniLine> lines = splitLines(existing);
    // The archive keys appear once the archive is set up: a file of a user who never chose
    // one stays as it was.
    const bool archiveInFile = std::any_of(lines.begin(), lines.end(), [](const IniLine& l) {
        return l.section == QLatin1String("archive");
    });
    // Archive keys are written once the file already has an [Archive] section or the settings
    // differ from the defaults.
    if (archiveInFile || s.archive != ArchiveSettings{}) {
        owned.insert(owned.end(), {
                                      {"Archive", "Kind",
                                       s.archive.kind == ArchiveSettings::Kind::Postgres
                                           ? QStringLiteral("postgresql")
                                           : QStringLiteral("sqlite")},
                                      {"Archive", "File", oneLine(s.archive.file)},
                                      {"Archive", "Host", oneLine(s.archive.host)},
                                      {"Archive", "Port", QString::number(s.archive.port)},
                                      {"Archive", "Database", oneLine(s.archive.database)},
                                      {"Archive", "User", oneLine(s.archive.user)},
                                  });
    }
    std::vector<bool> done(owned.size(), false);
    // Replace the first line of each owned key in place; every other line stays as it was.
    for (IniLine& l : lines) {
        if (l.key.isEmpty()) continue;
        for (std::size_t i = 0; i < owned.size(); ++i) {
            if (done[i] || l.section != owned[i].sectionLower || l.key != owned[i].keyLower) {
                continue;
            }
            l.raw = render(owned[i]);
            done[i] = true;
        }
    }
    QByteArray out;
    // Each key is marked done as it is added, so it goes into at most one place even when its
    // section appears in several blocks.
    const auto missingOf = [&](const char* section) {
        QByteArray add;
        for (std::size_t i = 0; i < owned.size(); ++i) {
            if (!done[i] && qstrcmp(owned[i].section, section) == 0) {
                add += render(owned[i]);
                done[i] = true;
            }
        }
        return add;
    };
    // Missing keys go at the end of their section's first block.
    for (std::size_t i = 0; i < lines.size(); ++i) {
        QByteArray raw = lines[i].raw;
        // True for the last line of each block of a section, including a header with nothing after
        // it. Lines before any header have no section and never qualify.
        const bool lastOfSection =
            !lines[i].section.isEmpty() && (i + 1 == lines.size() || lines[i + 1].header);
        // Without a line end, the first added key would join the last line of the block.
        if (lastOfSection && !raw.endsWith('\n')) raw += "\r\n";
        out += raw;
        if (lastOfSection) {
            for (const char* section : {"Main", "Skin", "Archive"}) {
                if (lines[i].section == QString::fromLatin1(section).toLower()) {
                    out += missingOf(section);
                }
            }
        }
    }
    // Sections missing from the file are added at its end. For an empty file with default settings
    // this gives [Main] with its eleven keys and then [Skin] with NumSkin, and no [Archive].
    for (const char* section : {"Main", "Skin", "Archive"}) {
        const QByteArray add = missingOf(section);
        if (add.isEmpty()) continue;
        // Keeps the new header off a last line that has no line end.
        if (!out.isEmpty() && !out.endsWith('\n')) out += "\r\n";
        out += "[" + QByteArray(section) + "]\r\n" + add;
    }
    // The byte-order mark splitLines() skipped goes back: without it, whatever follows it (a
    // second mark, say) would be read differently the next time.
    if (existing.startsWith(kByteOrderMark)) out.prepend(kByteOrderMark);
    return out;
}

Done saveSettings(const QString& path, const ProgramSettings& s) {
    QString problem;
    // readBounded() sets `problem` for a file that is too big or cannot be opened. A missing file
    // gives none and is merged as empty.
    const auto existing = readBounded(path, &problem);
    // The keys are merged into what the file holds: one that was not read would be lost whole.
    if (!problem.isEmpty() || (existing && existing->size() > kMaxSettingsFileBytes)) {
        return fail(QStringLiteral("Файл настроек %1 не перезаписан: он не прочитан, и всё, что в "
                                   "нём есть, было бы потеряно")
                        .arg(path),
                    path);
    }
    // writeWholeFile() refuses a symbolic link or a non-regular file and replaces the file only
    // once every byte is written.
    return writeWholeFile(path, mergeSettings(existing.value_or(QByteArray()), s));
}

}  // namespace vel
