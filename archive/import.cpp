/*
 * Imports loose files into the archive. importFolder collects every regular file under the folder
 * recursively, skipping symlinks, and sorts the paths. It then classifies each file by suffix and
 * name as a configuration image, a calibration record or a monitoring CSV. Each such file becomes
 * one HistoryEvent stored through archive.record. Its uid is "import:" plus the SHA-256 hex of its
 * content, so the bool that record returns separates new events from ones already held. Files that
 * cannot be read or have the wrong size are added to refused and skipped. A failure of
 * archive.record ends the whole import and returns that failure instead of the report.
 */
#include "archive/import.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "config/config_file.h"
#include "config/history_events.h"

namespace vel::archive {
namespace {

// This is the size limit for a record's text file. The CSV limit below is also applied to record
// PDFs.
constexpr qint64 kMaxRecordText = 256 * 1024;
constexpr qint64 kMaxCsvBytes = 512LL * 1024 * 1024;

QString contentUid(const QByteArray& bytes) {
    return "import:" +
           QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The time a name carries ("… hh.mm_dd.MM.yyyy", "yyyy-MM-dd_hh.mm", "yyyy-MM-dd HH-mm-ss"),
// else the file's own.
QDateTime timeOf(const QFileInfo& info) {
    // The patterns are tried in order. The first one whose captured text parses with its matching
    // format wins. A match that does not parse as a valid time falls through to the next pattern,
    // and then to the file's modification time.
    const QString name = info.completeBaseName();
    static const QRegularExpression forms[] = {
        QRegularExpression(R"((\d{2}\.\d{2}_\d{2}\.\d{2}\.\d{4}))"),
        QRegularExpression(R"((\d{4}-\d{2}-\d{2}_\d{2}\.\d{2}))"),
        QRegularExpression(R"((\d{4}-\d{2}-\d{2} \d{2}-\d{2}-\d{2}))"),
    };
    static const QString formats[] = {"hh.mm_dd.MM.yyyy", "yyyy-MM-dd_hh.mm",
                                      "yyyy-MM-dd HH-mm-ss"};
    for (int i = 0; i < 3; ++i) {
        const auto m = forms[i].match(name);
        if (!m.hasMatch()) continue;
        const QDateTime t = QDateTime::fromString(m.captured(1), formats[i]);
        if (t.isValid()) return t;
    }
    return info.lastModified();
}

// The size is checked before anything is read, so an oversized file is refused without being
// loaded. Each failure carries the path.
Outcome<QByteArray> readAll(const QString& path, qint64 limit) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return fail(f.errorString(), path);
    if (f.size() > limit) return fail(QString("больше %1 байт").arg(limit), path);
    return f.readAll();
}

}  // namespace

Outcome<ImportReport> importFolder(Archive& archive, const QString& folder) {
    const QFileInfo root(folder);
    if (!root.isDir()) return fail(QString("Папка %1 не найдена.").arg(folder), folder);
    ImportReport report;
    QStringList files;
    QDirIterator it(root.absoluteFilePath(), QDir::Files | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) files << it.next();
    files.sort();  // the same order every time

    // found counts events that were stored, not files scanned. Each stored event adds to added or
    // already, depending on the bool that archive.record returns.
    const auto store = [&](HistoryEvent event, const QString& path) -> Done {
        const Outcome<bool> r = archive.record(event);
        if (!r) return r.failure();
        ++report.found;
        (*r ? report.added : report.already) += 1;
        Q_UNUSED(path);
        return {};
    };

    for (const QString& path : files) {
        const QFileInfo info(path);
        const QString suffix = info.suffix().toLower();
        const QString base = info.completeBaseName();
        const bool record = base.startsWith(QStringLiteral("Протокол_"));
        HistoryEvent e;
        // A *.zra file of any size takes this branch, so a wrong-sized one is refused with a note.
        // A file named Configfile_ is taken only at exactly 2048 bytes; at any other size it is
        // skipped as an unknown file.
        if (suffix == "zra" || (base.startsWith("Configfile_") && info.size() == 2048)) {
            if (info.size() != qint64(config::ConfigFileImage::kSize)) {
                report.refused << QString("%1: %2 байт, а файл конфигурации — ровно 2048")
                                      .arg(path)
                                      .arg(info.size());
                continue;
            }
            config::ConfigFileImage image;
            if (Done read = config::readFilePrefix(path, image.bytes); !read) {
                report.refused << QString("%1: %2").arg(path, read.reason());
                continue;
            }
            config::ConfigRecord rec;
            image.extract(rec);
            // The event kind is "backup" when the file's folder ends in "/backup", and "file"
            // otherwise. Qt paths use forward slashes on every platform.
            const bool backup = info.absolutePath().endsWith("/backup");
            e = config::configEvent(backup ? "backup" : "file", rec, timeOf(info));
            e.details = {{"file", info.absoluteFilePath()}, {"imported", true}};
            // The uid comes from the image bytes that were read, so the same configuration under
            // two names or folders counts as one event.
            e.uid = contentUid(QByteArray(reinterpret_cast<const char*>(image.bytes.data()),
                                          qsizetype(image.bytes.size())));
        } else if (record && (suffix == "pdf" || suffix == "txt")) {
            const QString pdf = info.absolutePath() + "/" + base + ".pdf";
            const QString txt = info.absolutePath() + "/" + base + ".txt";
            // When both the PDF and the text file exist, they become one event keyed by the PDF. A
            // text file without a PDF becomes its own event.
            if (suffix == "txt" && QFileInfo::exists(pdf)) continue;  // taken with its PDF
            const auto bytes = readAll(path, suffix == "pdf" ? kMaxCsvBytes : kMaxRecordText);
            if (!bytes) {
                report.refused << QString("%1: %2").arg(path, bytes.reason());
                continue;
            }
            e.kind = "record";
            e.time = timeOf(info);
            // "Протокол_<serial>_yyyy-MM-dd_hh.mm"
            static const QRegularExpression name(
                R"(^Протокол_(.+)_\d{4}-\d{2}-\d{2}_\d{2}\.\d{2}$)");
            // The greedy capture lets a serial contain underscores, because the timestamp tail is
            // anchored at the end. "без_номера" marks a record with no serial, so no serial is set
            // for it.
            if (const auto m = name.match(base); m.hasMatch() && m.captured(1) != "без_номера") {
                e.serial = m.captured(1);
            }
            QJsonObject d{{"record", info.absoluteFilePath()}, {"imported", true}};
            // If the sibling text file cannot be read, its content is simply left out and the
            // event is still stored.
            if (QFileInfo::exists(txt)) {
                d["text"] = txt;
                if (const auto text = readAll(txt, kMaxRecordText)) {
                    d["content"] = QString::fromUtf8(*text);
                }
            }
            e.details = d;
            e.uid = contentUid(*bytes);
        } else if (suffix == "csv") {
            const auto bytes = readAll(path, kMaxCsvBytes);
            if (!bytes) {
                report.refused << QString("%1: %2").arg(path, bytes.reason());
                continue;
            }
            e.kind = "monitoring";
            e.time = timeOf(info);
            // The first line is taken as the header. A header plus three rows, each ending in a
            // newline, gives four newlines and three rows. The count never goes below zero.
            const qsizetype rows = std::max<qsizetype>(0, bytes->count('\n') - 1);
            e.details = {
                {"csv", info.absoluteFilePath()}, {"rows", qint64(rows)}, {"imported", true}};
            e.uid = contentUid(*bytes);
        } else {
            continue;
        }
        // Imported events carry no tool version.
        e.toolVersion = QString();
        if (Done stored = store(e, path); !stored) return stored.failure();
    }
    return report;
}

}  // namespace vel::archive
