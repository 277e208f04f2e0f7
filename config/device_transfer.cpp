/*
 * Runs the device exchanges that move the three configuration blocks: a load, a verified write
 * guarded by a backup, and the report text shown to the user. Each read and write loop walks
 * `kSteps` in the order passport, settings, calibration. `writeVerified` first secures a backup,
 * either the caller's path, the known device state or a fresh `readAllBlocks`, and writes it
 * through `writeBackup`. `writeBlocks` then sends each block. On a missing acknowledgement it
 * reads the device to learn what it holds; otherwise it may read everything back and compare it
 * through `differingBytes`. `WriteReport::message` turns the filled report into the single user
 * message.
 */
#include "config/device_transfer.h"

#include <QDir>
#include <QFileInfo>

#include "common/whole_file.h"
#include "config/config_file.h"
#include "config/editor_texts.h"
#include "device/config_diff.h"
#include "link/link_error.h"

namespace vel::config {
namespace {

// Pairs the editor's block with the link's block id, so one table drives both sides of every
// exchange.
struct Step {
    Block block;
    link::BlockId id;
};
// Indices 0 to 2 of this array are relied on by the timing table in `writeBlocks` and by the
// ranges passed to `blockList`.
constexpr Step kSteps[] = {
    {Block::Passport, link::kPassportBlock},
    {Block::Settings, link::kSettingsBlock},
    {Block::Calibration, link::kCalibrationBlock},
};

QString crcText(const link::CrcCheck& crc) {
    // Puts the computed CRC first and the received one second, each through `hex2`, joined by
    // `text::kCrcJoin`.
    return QString::fromStdString(link::hex2(crc.computed)) + text::kCrcJoin +
           QString::fromStdString(link::hex2(crc.received));
}

QString quoted(Block block) {
    // Gives text like «name» (блок N), used inside every report sentence that names a block.
    return QString("«%1» (блок %2)").arg(blockName(block)).arg(blockNumber(block));
}

// Covers the half-open range [from, to) of `kSteps`; for example, 0 to 2 names the passport and
// the settings.
QString blockList(int from, int to) {
    QStringList names;
    for (int i = from; i < to; ++i) names << blockName(kSteps[i].block);
    return names.join(", ");
}

// A name from the device must not leave the folder; an odd character becomes '_'.
QString safePart(const QString& serial) {
    QString out;
    // Each character is tested on its own, so "A/1" becomes "A_1" instead of being refused as a
    // whole.
    for (QChar c : serial) out += isSafeFileNamePart(QString(c)) ? c : QChar(u'_');
    // A name made only of dots passes the character test but would name the folder itself or its
    // parent.
    if (out == "." || out == "..") out = "_";
    return out;
}

}  // namespace

LoadOutcome loadFromDevice(link::Exchanges& exchanges, ConfigRecord& record,
                           const std::function<void(Block)>& show) {
    LoadOutcome outcome;
    try {
        for (const Step& step : kSteps) {
            // `Destination::Clear` empties the block before the request, so a failed block does
            // not keep stale bytes that look like a reply.
            const link::CrcCheck crc = exchanges.blockRead(step.id, blockBytes(record, step.block),
                                                           link::Destination::Clear);
            if (!crc.ok()) {
                // A CRC mismatch ends the load without a beep. Blocks read before it stay in the
                // record, have already been shown, and are counted in `blocksLoaded`.
                outcome.caption = QString(text::kCaptionCrcPrefix) + crcText(crc);
                return outcome;
            }
            ++outcome.blocksLoaded;
            // The caption is reset after every good block, so a later CRC or link failure replaces
            // it.
            outcome.caption = text::kCaptionLoaded;
            if (show) show(step.block);
        }
    } catch (const link::LinkError&) {
        outcome.caption = text::kCaptionLinkFailed;
        outcome.beep = true;
    }
    return outcome;
}

QString linkCause(const link::LinkError& e, bool waitingForAcknowledgement) {
    using Detail = link::LinkError::Detail;
    switch (e.kind()) {
        case link::LinkError::Kind::Timeout:
            // An `Incomplete` timeout means part of the reply came; the 2 s text is kept apart
            // from the 1 s text for no reply at all.
            if (e.detail() == Detail::Incomplete) return "ответ прибора не пришёл целиком за 2 с";
            return waitingForAcknowledgement ? "прибор не подтвердил запись (нет ответа за 1 с)"
                                             : "нет ответа прибора за 1 с";
        case link::LinkError::Kind::Closed:
            return e.detail() == Detail::Reset ? "связь потеряна: прибор сбросил соединение"
                                               : "связь потеряна: прибор закрыл соединение";
        case link::LinkError::Kind::ConnectFailed:
            return "нет соединения с прибором";
        case link::LinkError::Kind::Io:
            return "связь потеряна: ошибка сети";
        case link::LinkError::Kind::Busy:
            return "связь занята другим обменом с прибором";
    }
    // Reached only for a kind value outside the cases listed.
    return "ошибка связи";
}

std::optional<ReadFailure> readAllBlocks(link::Exchanges& exchanges, ConfigRecord& into,
                                         const WriteProgress& progress) {
    for (const Step& step : kSteps) {
        // Progress is reported before each read. The first failure returns at once, so later
        // blocks are not read and `into` is only partly filled.
        if (progress) progress(WriteStage::Verifying, step.block);
        try {
            const link::CrcCheck crc = exchanges.blockRead(step.id, blockBytes(into, step.block),
                                                           link::Destination::Clear);
            if (!crc.ok()) return ReadFailure{step.block, "ошибка CRC " + crcText(crc)};
        } catch (const link::LinkError& e) {
            // The argument is false because a read never waits for a write's acknowledgement.
            return ReadFailure{step.block, linkCause(e, false)};
        }
    }
    return std::nullopt;
}

Outcome<QString> writeBackup(const ConfigRecord& state, const QString& folder,
                             const QDateTime& time) {
    // `mkpath` also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        return fail(QString("Не удалось создать папку %1").arg(folder), folder);
    // Unlike the editor's save, this stamp includes seconds, which makes name clashes rarer; the
    // loop below handles the ones that remain.
    const QString stem = "Configfile_" + safePart(deviceSerial(state.passport)) +
                         time.toString(" hh.mm.ss_dd.MM.yyyy");
    QString path = QDir(folder).filePath(stem + ".zra");
    // Never replace an earlier backup, nor anything planted under the next name.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n) {
        path = QDir(folder).filePath(QString("%1 (%2).zra").arg(stem).arg(n));
    }
    // A fresh, zeroed image, so any bytes outside the three blocks are written as zeros.
    ConfigFileImage image;
    image.store(state);
    if (Done written = writeWholeFile(path, bytesView(image.bytes)); !written)
        return written.failure();
    return path;
}

namespace {
WriteReport writeBlocks(link::Exchanges& exchanges, const VerifiedWrite& plan, WriteReport& report,
                        const WriteProgress& progress, const std::function<bool()>& stopRequested);
}  // namespace

WriteReport writeVerified(link::Exchanges& exchanges, const VerifiedWrite& plan,
                          const WriteProgress& progress,
                          const std::function<bool()>& stopRequested) {
    WriteReport report;
    // The Backup stage is announced before any decision, even when the caller already holds a
    // backup.
    if (progress) progress(WriteStage::Backup, Block::Passport);
    // With the caller's backup path, no device read and no file write happen here.
    if (!plan.backupPath.isEmpty()) {
        report.backupPath = plan.backupPath;
        return writeBlocks(exchanges, plan, report, progress, stopRequested);
    }
    ConfigRecord before;
    // A known device state spares a second read of the device before the backup.
    if (plan.deviceState) {
        before = *plan.deviceState;
    } else if (auto failed = readAllBlocks(exchanges, before)) {
        report.result = WriteReport::Result::BackupFailed;
        report.block = failed->block;
        report.cause = "текущая конфигурация прибора не прочитана: блок " + quoted(failed->block) +
                       " — " + failed->cause;
        return report;
    }
    const auto backup = writeBackup(before, plan.backupFolder, plan.time);
    // A failed backup returns before any block is sent, and `report.block` stays empty.
    if (!backup) {
        report.result = WriteReport::Result::BackupFailed;
        report.cause = backup.reason();
        return report;
    }
    report.backupPath = *backup;
    return writeBlocks(exchanges, plan, report, progress, stopRequested);
}

namespace {

// Whether `got` holds `sent` in `block`, leaving out the bytes the device fills itself.
QStringList differingBytes(Block block, std::span<const std::uint8_t> sent,
                           std::span<const std::uint8_t> got) {
    // Works on copies, so masking the device-filled bytes does not alter the caller's blocks.
    std::vector<std::uint8_t> a(sent.begin(), sent.end()), b(got.begin(), got.end());
    // The tool always sends zeros there.
    for (const FieldSpec& f : fieldTable()) {
        if (f.block != block || f.collect != Collect::Device) continue;
        // Zeroing the same range on both sides hides those fields from `differingFields`.
        std::fill_n(a.begin() + f.offset, f.size, 0);
        std::fill_n(b.begin() + f.offset, f.size, 0);
    }
    return differingFields(block, a, b);
}

void readAfterMissingAck(link::Exchanges& exchanges, const ConfigRecord& sent,
                         WriteReport& report) {
    // Set before the read, so the message knows the acknowledgement was missing even when the read
    // then fails.
    report.unacknowledged = true;
    // A late acknowledgement must not be taken for the start of the first reply.
    exchanges.pause().pause(kLateAckMs);
    // After the pause, whatever late bytes arrived are dropped before the first read request goes
    // out.
    exchanges.transport().discardInput();
    ConfigRecord held;
    // On failure only `unknown` is filled: `holding` and `notHolding` stay empty and `readBack`
    // stays unset.
    if (auto failed = readAllBlocks(exchanges, held)) {
        report.unknown = "чтение блока " + quoted(failed->block) + " — " + failed->cause;
        return;
    }
    report.readBack = held;
    // Every block is compared, including the ones acknowledged earlier, so each one lands in
    // exactly one of the two lists.
    for (const Step& step : kSteps) {
        const bool same =
            differingBytes(step.block, blockBytes(sent, step.block), blockBytes(held, step.block))
                .isEmpty();
        (same ? report.holding : report.notHolding) << blockName(step.block);
    }
}

WriteReport writeBlocks(link::Exchanges& exchanges, const VerifiedWrite& plan, WriteReport& report,
                        const WriteProgress& progress, const std::function<bool()>& stopRequested) {
    // Indexed by `i` in step with `kSteps`. The second value is `kAckPauseMs` for the passport and
    // the calibration and 0 for the settings.
    const link::BlockWriteTiming timing[] = {
        {plan.pauseMs, kAckPauseMs, true},
        {plan.pauseMs, 0, true},
        {plan.pauseMs, kAckPauseMs, true},
    };
    for (int i = 0; i < 3; ++i) {
        const Step& step = kSteps[i];
        // Checked before each block, so a stop before the first one reports Stopped on the
        // passport with `written` at 0.
        if (stopRequested && stopRequested()) {
            report.result = WriteReport::Result::Stopped;
            report.block = step.block;
            return report;
        }
        if (progress) progress(WriteStage::Writing, step.block);
        try {
            // The pause comes only between blocks; with the default 50 ms, a full write spends two
            // such pauses, 100 ms.
            if (i > 0) exchanges.pause().pause(plan.pauseMs);
            exchanges.blockWrite(step.id, 0, blockBytes(plan.blocks, step.block), timing[i]);
        } catch (const link::LinkError& e) {
            report.result = WriteReport::Result::WriteFailed;
            report.block = step.block;
            // Only a timeout counts as a possibly lost acknowledgement. Closed, Io, ConnectFailed
            // and Busy errors end the write without reading the device.
            const bool ackMissing = e.kind() == link::LinkError::Kind::Timeout;
            report.cause = linkCause(e, ackMissing);
            // The data went out; only its acknowledgement is missing or late, so the tool does
            // not know what the device took. It asks the device.
            if (ackMissing) readAfterMissingAck(exchanges, plan.blocks, report);
            return report;
        }
        // Counts acknowledged blocks: a failure on the settings leaves `written` at 1.
        report.written = i + 1;
    }
    if (!plan.verify) {
        report.result = WriteReport::Result::Written;
        return report;
    }

    ConfigRecord readBack;
    // This read passes `progress`, so the window shows the Verifying stage for each block.
    if (auto failed = readAllBlocks(exchanges, readBack, progress)) {
        report.result = WriteReport::Result::ReadBackFailed;
        report.block = failed->block;
        report.cause = failed->cause;
        return report;
    }
    report.readBack = readBack;
    for (const Step& step : kSteps) {
        // Bytes the device fills itself are not compared.
        for (const QString& name : differingBytes(step.block, blockBytes(plan.blocks, step.block),
                                                  blockBytes(readBack, step.block))) {
            // `report.block` ends up as the first block in `kSteps` order that has any differing
            // field.
            if (!report.block) report.block = step.block;
            report.fields << blockName(step.block) + ": " + name;
        }
    }
    // Any listed field turns the result into Differs; an empty list means Verified.
    report.result =
        report.fields.isEmpty() ? WriteReport::Result::Verified : WriteReport::Result::Differs;
    return report;
}

}  // namespace

QString WriteReport::message() const {
    using R = Result;
    QString m;
    switch (result) {
        case R::Verified:
            m = "Записано и проверено.";
            break;
        case R::Written:
            m = "Записано (проверка чтением не выполнялась).";
            break;
        case R::BackupFailed:
            // Returns early, so no backup line is added, since no backup file exists.
            return "Резервная копия конфигурации прибора не записана: " + cause +
                   ".\nЗапись в прибор не начата, ничего не отправлено.";
        case R::WriteFailed:
            // `block` is set on every path that yields WriteFailed, Stopped or ReadBackFailed, and
            // these cases dereference it.
            m = "Запись прервана на блоке " + quoted(*block) + ": " + cause + ".";
            break;
        case R::Stopped:
            m = "Запись остановлена перед блоком " + quoted(*block) + ".";
            break;
        case R::ReadBackFailed:
            m = "Записано, но проверка не удалась: чтение блока " + quoted(*block) + " — " + cause +
                ".";
            break;
        case R::Differs:
            m = "Записано, но прочитанное из прибора отличается от отправленного: " +
                fields.join(", ") + ".";
            break;
    }
    // `unacknowledged` arises only from a WriteFailed timeout; a non-empty `unknown` means the
    // device could not be read afterwards.
    if (unacknowledged && !unknown.isEmpty()) {
        if (written > 0) m += "\nЗаписаны: " + blockList(0, written) + ".";
        // For example, a lost acknowledgement on the settings with `written` at 1 lists the
        // passport as written and says the settings' fate is unknown.
        m += "\nПринят ли прибором блок " + quoted(*block) + ", неизвестно: прибор не прочитан (" +
             unknown + ").";
    } else if (unacknowledged) {
        m += "\nПрибор прочитан после записи.";
        if (!holding.isEmpty()) m += " Совпадают с отправленным: " + holding.join(", ") + ".";
        if (!notHolding.isEmpty()) m += " Не записаны: " + notHolding.join(", ") + ".";
    } else if (result == R::WriteFailed || result == R::Stopped) {
        // For example, with `written` at 2, the passport and settings are listed as written and
        // the calibration as not written.
        m += written > 0 ? "\nЗаписаны: " + blockList(0, written) + "." : "\nНичего не записано.";
        m += "\nНе записаны: " + blockList(written, 3) + ".";
    }
    // Native separators show the path the way the user's system writes it.
    m += "\nРезервная копия прежней конфигурации: " + QDir::toNativeSeparators(backupPath);
    return m;
}

}  // namespace vel::config
