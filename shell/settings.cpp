/*
 * Reads and writes the tool's settings in INI form. parseIni decodes the bytes as Windows-1251 and
 * builds a map of lowercased sections to lowercased keys. loadSettings starts from
 * ProgramSettings' defaults and replaces each key it finds, bringing numbers into range.
 * saveSettings builds the whole text with CRLF line ends, encodes it back to Windows-1251 and
 * hands it to writeWholeFile.
 */
#include "shell/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <optional>

#include "common/code_page.h"
#include "common/whole_file.h"

namespace vel::shell {
namespace {

// Section and key names match without regard to case, as initialization files always have.
using Section = QHash<QString, QString>;
using IniData = QHash<QString, Section>;

// Key lines that come before any section header are stored under a section with no name, which no
// lookup here asks for.
IniData parseIni(const QByteArray& bytes) {
    const QString text = fromWindows1251(bytes);
    IniData data;
    QString section;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Trimming also drops the \r that CRLF files leave at each line end.
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const auto eq = line.indexOf(QLatin1Char('='));
        // Skips lines without '=' and lines whose key would be empty, such as "=5".
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed().toLower();
        // The first occurrence of a key in a section wins. With "Port=1" followed by "Port=2",
        // Port reads 1.
        if (!data[section].contains(key)) data[section][key] = line.mid(eq + 1).trimmed();
    }
    return data;
}

std::optional<QString> value(const IniData& ini, const char* section, const char* key) {
    const auto s = ini.find(QString::fromLatin1(section).toLower());
    if (s == ini.end()) return std::nullopt;
    const auto k = s->find(QString::fromLatin1(key).toLower());
    if (k == s->end()) return std::nullopt;
    return *k;
}

int readInt(const IniData& ini, const char* section, const char* key, int fallback) {
    const auto text = value(ini, section, key);
    if (!text) return fallback;
    bool ok = false;
    // Only a plain base-10 integer counts. "300" gives 300, while "3e2" or an empty value gives
    // the fallback.
    const int v = text->trimmed().toInt(&ok, 10);
    return ok ? v : fallback;
}

bool readBool(const IniData& ini, const char* section, const char* key, bool fallback) {
    // Any nonzero integer is true, for example "2". A non-number such as "yes" keeps the fallback.
    return readInt(ini, section, key, fallback ? 1 : 0) != 0;
}

}  // namespace

QString settingsPathFor(const QString& programFile) {
    const QFileInfo info(programFile);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() +
           QStringLiteral(".INI");
}

ProgramSettings loadSettings(const QString& path) {
    ProgramSettings s;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return s;
    const IniData ini = parseIni(file.readAll());
    s.onMemo = readBool(ini, "Main", "OnMemo", s.onMemo);
    // With OnMemo off, Top and Left are not read and stay at 0.
    if (s.onMemo) {
        s.top = readInt(ini, "Main", "Top", s.top);
        s.left = readInt(ini, "Main", "Left", s.left);
    }
    s.skin = readBool(ini, "Main", "Skin", s.skin);
    s.numSkin = readInt(ini, "Skin", "NumSkin", s.numSkin);
    // An index out of range resets to the first skin instead of being clamped. For example,
    // NumSkin=7 gives 0.
    if (s.numSkin < 0 || s.numSkin >= ProgramSettings::kSkinCount) s.numSkin = 0;
    // Text keys are taken as written, with no length or content check.
    s.nName = value(ini, "Main", "NName").value_or(s.nName);
    s.check = readBool(ini, "Main", "Check", s.check);
    // For example, Interval=1 gives 3 and Interval=20000 gives 10000.
    s.interval = std::clamp(readInt(ini, "Main", "Interval", s.interval),
                            ProgramSettings::kMinInterval, ProgramSettings::kMaxInterval);
    s.host = value(ini, "Main", "Host").value_or(s.host);
    s.port = std::clamp(readInt(ini, "Main", "Port", s.port), ProgramSettings::kMinPort,
                        ProgramSettings::kMaxPort);
    return s;
}

bool saveSettings(const QString& path, const ProgramSettings& s, QString* error) {
    // Every key is written on each save, in a fixed order; loading does not depend on that order.
    const auto line = [](const char* key, const QString& v) {
        return QString::fromLatin1(key) + QLatin1Char('=') + v + QStringLiteral("\r\n");
    };
    const auto flag = [](bool b) { return b ? QStringLiteral("1") : QStringLiteral("0"); };
    QString text = QStringLiteral("[Main]\r\n");
    text += line("Top", QString::number(s.top));
    text += line("Left", QString::number(s.left));
    text += line("Skin", flag(s.skin));
    text += line("Interval", QString::number(s.interval));
    text += line("Check", flag(s.check));
    text += line("OnMemo", flag(s.onMemo));
    text += line("NName", s.nName);
    text += line("Host", s.host);
    text += line("Port", QString::number(s.port));
    text += QStringLiteral("[Skin]\r\n");
    text += line("NumSkin", QString::number(s.numSkin));

    return writeWholeFile(path, toWindows1251(text), error);
}

}  // namespace vel::shell
