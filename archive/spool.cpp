/*
 * Keeps history events in a spool file, one compact JSON object per line, written in full through
 * writeWholeFile on each change. append copies the existing non-blank lines and adds the new one.
 * read parses each line and skips any that is not a JSON object or has no kind. dropFirst removes
 * the first count of those parsed events, then rewrites the rest or deletes the file. eventToJson
 * and eventFromJson convert between an event and its line.
 */
#include "archive/spool.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "common/whole_file.h"

namespace vel::archive {
namespace {

// A missing or unreadable file gives an empty list, so it reads as an empty spool. Blank lines are
// skipped.
QList<QByteArray> lines(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.trimmed().isEmpty()) out << line;
    }
    return out;
}

}  // namespace

QJsonObject eventToJson(const HistoryEvent& e) {
    QJsonObject o;
    o["uid"] = e.uid;
    o["kind"] = e.kind;
    // The time is stored in UTC with milliseconds. eventFromJson reads it back with the same
    // format.
    o["time"] = e.time.toUTC().toString(Qt::ISODateWithMs);
    o["serial"] = e.serial;
    o["deviceType"] = e.deviceType;
    o["passport"] = e.passport;
    // The binary image is stored as Base64 text and decoded the same way in eventFromJson.
    o["image"] = QString::fromLatin1(e.image.toBase64());
    o["details"] = e.details;
    o["technician"] = e.technician;
    o["toolVersion"] = e.toolVersion;
    return o;
}

HistoryEvent eventFromJson(const QJsonObject& o) {
    HistoryEvent e;
    e.uid = o["uid"].toString();
    e.kind = o["kind"].toString();
    e.time = QDateTime::fromString(o["time"].toString(), Qt::ISODateWithMs);
    e.serial = o["serial"].toString();
    e.deviceType = o["deviceType"].toString();
    e.passport = o["passport"].toObject();
    e.image = QByteArray::fromBase64(o["image"].toString().toLatin1());
    e.details = o["details"].toObject();
    e.technician = o["technician"].toString();
    e.toolVersion = o["toolVersion"].toString();
    return e;
}

Done Spool::append(const HistoryEvent& event) {
    QByteArray all;
    for (const QByteArray& line : lines(m_path)) all += line + '\n';
    all += QJsonDocument(eventToJson(event)).toJson(QJsonDocument::Compact) + '\n';
    return writeWholeFile(m_path, all);
}

std::vector<HistoryEvent> Spool::read() const {
    std::vector<HistoryEvent> out;
    for (const QByteArray& line : lines(m_path)) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject() || doc.object()["kind"].toString().isEmpty()) continue;
        out.push_back(eventFromJson(doc.object()));
    }
    return out;
}

// count refers to parsed events, and lines that failed to parse are not written back. If count
// covers every event, the file is removed; a file that is already missing counts as success.
Done Spool::dropFirst(std::size_t count) {
    const std::vector<HistoryEvent> all = read();
    if (count >= all.size()) {
        if (QFileInfo::exists(m_path) && !QFile::remove(m_path)) {
            return fail(QString("Файл отложенных событий %1 не удалён.").arg(m_path), m_path);
        }
        return {};
    }
    QByteArray rest;
    for (std::size_t i = count; i < all.size(); ++i) {
        rest += QJsonDocument(eventToJson(all[i])).toJson(QJsonDocument::Compact) + '\n';
    }
    return writeWholeFile(m_path, rest);
}

// Parses the whole file, so a file holding only unparsable lines counts as empty.
bool Spool::empty() const {
    return read().empty();
}

}  // namespace vel::archive
