/*
 * Helpers for the plain-text files the monitoring windows save and read: finding an unused
 * numbered name, and converting between a list of lines and Windows-1251 text with CR LF endings.
 * decodeLines normalises CR LF to LF and then leaves the split to splitText, so both share one
 * rule for a final line break.
 */
#include "monitoring/text_files.h"

#include <QDir>
#include <QFileInfo>

#include "common/code_page.h"

namespace vel::monitoring {

int firstFreeNumber(const QString& folder, const QString& prefix, const QString& suffix) {
    const QDir dir(folder);
    int n = 0;
    // A link, even one pointing nowhere, takes its number: a save must never write through it.
    const auto taken = [&](int i) {
        const QFileInfo info(dir.filePath(prefix + QString::number(i) + suffix));
        return info.exists() || info.isSymLink();
    };
    while (taken(n)) ++n;
    return n;
}

QByteArray encodeLines(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines) {
        out += toWindows1251(line);
        out += "\r\n";
    }
    return out;
}

QStringList decodeLines(const QByteArray& bytes) {
    QString text = fromWindows1251(bytes);
    // A lone CR that is not followed by LF stays inside its line's text.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return splitText(text);
}

QStringList splitText(const QString& text) {
    // Splitting an empty text would otherwise give one empty line.
    if (text.isEmpty()) return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    // "a\nb\n" splits into "a", "b" and "", and the empty last piece goes; "a\n\n" keeps its blank
    // second line.
    if (lines.back().isEmpty()) lines.removeLast();
    return lines;
}

}  // namespace vel::monitoring
