/*
 * Turns an archived configuration image back into a device write. recordFromImage rebuilds a
 * ConfigRecord from the stored bytes. prepareArchivedWrite reads what the device holds and
 * computes the field changes before anything is sent. writeArchived then hands both records to
 * writeVerified and, when a history sink is given, records the backup and the write afterwards.
 */
#include "archive/archived_write.h"

#include "config/config_file.h"
#include "config/history_events.h"
#include "device/config_fields.h"
#include "device/field_table.h"

namespace vel::archive {

Outcome<config::ConfigRecord> recordFromImage(const QByteArray& image) {
    // Only an image of exactly ConfigFileImage::kSize bytes is accepted, so the copy below fills
    // the buffer exactly.
    if (image.size() != qsizetype(config::ConfigFileImage::kSize)) {
        return fail(QString("Конфигурация в архиве повреждена: %1 байт вместо %2.")
                        .arg(image.size())
                        .arg(config::ConfigFileImage::kSize));
    }
    config::ConfigFileImage file;
    std::copy(image.begin(), image.end(), file.bytes.begin());
    config::ConfigRecord r;
    file.extract(r);
    return r;
}

Outcome<ArchivedWrite> prepareArchivedWrite(link::Exchanges& exchanges, const QByteArray& image) {
    const auto record = recordFromImage(image);
    if (!record) return record.failure();
    ArchivedWrite w;
    w.planned = *record;
    config::clearDeviceFilled(w.planned);
    // readAllBlocks yields a value only when a read fails. In that case nothing has been sent, and
    // the failing block is named in the message.
    if (const auto failed = config::readAllBlocks(exchanges, w.held)) {
        return fail(QString("Прибор не прочитан (блок «%1»): %2. В прибор ничего не отправлено.")
                        .arg(config::blockName(failed->block), failed->cause));
    }
    w.changes = config::writeChanges(w.held, w.planned);
    return w;
}

config::WriteReport writeArchived(link::Exchanges& exchanges, const ArchivedWrite& write,
                                  const QString& backupFolder, const QDateTime& time,
                                  HistorySink* history, qint64 eventId) {
    config::VerifiedWrite plan;
    plan.blocks = write.planned;
    plan.deviceState = write.held;
    plan.backupFolder = backupFolder;
    plan.time = time;
    const config::WriteReport report = config::writeVerified(exchanges, plan);
    // History is written only after the write, whatever the report says. The backup event is
    // recorded only when a backup file was made, and the write event carries eventId under
    // fromEvent.
    if (history) {
        if (!report.backupPath.isEmpty()) {
            HistoryEvent backup = config::configEvent("backup", write.held);
            backup.details = {{"file", report.backupPath}};
            history->record(backup);
        }
        HistoryEvent e = config::writeEvent(write.planned, write.changes, report);
        e.details["fromEvent"] = eventId;
        history->record(e);
    }
    return report;
}

}  // namespace vel::archive
