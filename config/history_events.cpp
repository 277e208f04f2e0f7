/*
 * Builds history events for loads and writes of a configuration. configEvent fills the common part
 * from a record: the serial, the device type, every passport field as JSON, and the file-image
 * bytes from historyImage. writeEvent builds on configEvent and adds the write's outcome as
 * details. It uses the read-back record in place of the sent one when the report holds one.
 * changesJson and resultName turn diff entries and report results into JSON and fixed strings.
 */
#include "config/history_events.h"

#include <QJsonObject>

#include "config/config_file.h"
#include "device/config_fields.h"
#include "device/field_codecs.h"

namespace vel::config {

QByteArray historyImage(const ConfigRecord& record) {
    ConfigFileImage image;
    // Only the record's blocks go into the image, so the bytes depend on the configuration alone.
    image.store(record);
    return QByteArray(reinterpret_cast<const char*>(image.bytes.data()),
                      static_cast<qsizetype>(image.bytes.size()));
}

HistoryEvent configEvent(const QString& kind, const ConfigRecord& record, const QDateTime& time) {
    HistoryEvent e;
    e.kind = kind;
    e.time = time;
    // trimBlanks drops control characters and spaces, and trimmed then drops any other whitespace
    // Qt counts as space.
    e.serial = trimBlanks(deviceSerial(record.passport)).trimmed();
    QJsonObject passport;
    for (const FieldValue& v : listRecordFields(record)) {
        // Only passport-block fields go into the passport object. The other blocks are kept in the
        // image.
        if (findField(v.field->key)->block != Block::Passport) continue;
        passport[v.field->key] = v.value.trimmed();
        if (v.field->key == QLatin1String("passport.deviceType")) e.deviceType = v.value.trimmed();
    }
    e.passport = passport;
    e.image = historyImage(record);
    return e;
}

QJsonArray changesJson(const std::vector<FieldChange>& changes, BlockLabel block) {
    QJsonArray out;
    for (const FieldChange& c : changes) {
        out.append(
            QJsonObject{{"key", c.key},
                        {"name", c.name},
                        {"block", block == BlockLabel::Name ? QJsonValue(blockName(c.block))
                                                            : QJsonValue(blockNumber(c.block))},
                        {"before", c.before},
                        {"after", c.after}});
    }
    return out;
}

QString resultName(WriteReport::Result result) {
    using R = WriteReport::Result;
    switch (result) {
        case R::Verified:
            return "verified";
        case R::Written:
            return "written";
        case R::BackupFailed:
            return "backup-failed";
        case R::WriteFailed:
            return "write-failed";
        case R::Stopped:
            return "stopped";
        case R::ReadBackFailed:
            return "read-back-failed";
        case R::Differs:
            return "differs";
    }
    // Reached only for a value outside the listed enumerators.
    return "unknown";
}

HistoryEvent writeEvent(const ConfigRecord& sent, const std::vector<FieldChange>& changes,
                        const WriteReport& report, const QDateTime& time) {
    // The read-back record, when present, is what the device holds after the write.
    HistoryEvent e = configEvent("write", report.readBack ? *report.readBack : sent, time);
    QJsonObject d;
    d["result"] = resultName(report.result);
    d["ok"] = report.ok();
    d["changes"] = changesJson(changes);
    d["blocksWritten"] = report.written;
    if (!report.cause.isEmpty()) d["cause"] = report.cause;
    if (!report.fields.isEmpty()) d["differing"] = QJsonArray::fromStringList(report.fields);
    if (!report.backupPath.isEmpty()) d["backup"] = report.backupPath;
    d["message"] = report.message();
    // Without a read-back the image is what was meant, not what the device holds.
    d["image"] = report.readBack ? "read-back" : "sent";
    e.details = d;
    return e;
}

}  // namespace vel::config
