#include "monitoring/text_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace vel::monitoring {

int firstFreeNumber(const QString& folder, const QString& prefix, const QString& suffix) {
    const QDir dir(folder);
    int n = 0;
    while (QFileInfo::exists(dir.filePath(prefix + QString::number(n) + suffix))) ++n;
    return n;
}

QByteArray encodeLines(const QStringList& lines) {
    QStringEncoder encoder("windows-1251");
    QByteArray out;
    for (const QString& line : lines) {
        out += QByteArray(encoder(line));
        out += "\r\n";
    }
    return out;
}

QStringList decodeLines(const QByteArray& bytes) {
    QStringDecoder decoder("windows-1251");
    QString text = decoder(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return splitText(text);
}

QStringList splitText(const QString& text) {
    if (text.isEmpty()) return {};
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.back().isEmpty()) lines.removeLast();
    return lines;
}

bool writeWholeFile(const QString& path, const QByteArray& data, QString* error) {
    QSaveFile file(path);
    auto fail = [&](const QString& reason) {
        if (error) *error = reason;
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    // A short write on a full disk can still end in a "successful" commit: check each step.
    if (file.write(data) != data.size()) return fail(file.errorString());
    if (!file.flush() || file.error() != QFileDevice::NoError) return fail(file.errorString());
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace vel::monitoring
