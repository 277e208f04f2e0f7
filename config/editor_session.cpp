#include "config/editor_session.h"

#include "config/config_file.h"
#include "config/history_events.h"

namespace vel::config {

EditorSession::EditorSession(link::Exchanges& exchanges, ConfigRecord& record,
                             const FieldTable& table)
    : m_exchanges(exchanges), m_record(record), m_table(table) {}

void EditorSession::loaded(bool complete, const FieldValues& shown) {
    if (complete) {
        m_deviceHeld = m_record;
        m_baselineRecord = m_record;
        m_baselineValues = shown;
    } else {
        m_deviceHeld.reset();
        m_baselineRecord.reset();
        m_baselineValues.reset();
    }
}

void EditorSession::fileOpened(const FieldValues& shown) {
    if (m_deviceHeld) return;
    m_baselineRecord = m_record;
    m_baselineValues = shown;
}

std::vector<FieldChange> EditorSession::edits(const FieldValues& now) const {
    if (!m_baselineValues) return {};
    auto changes = diff(*m_baselineValues, now);
    // A value the write sets itself (sensor 1 after a write) is nothing the user could lose.
    std::erase_if(changes, [this](const FieldChange& c) {
        const FieldSpec* f = findField(c.key, m_table);
        return f && f->collect == Collect::Set;
    });
    return changes;
}

std::vector<InvalidField> EditorSession::check(const FieldValues& now,
                                               const DateTexts& dates) const {
    return checkFields(now, dates, m_baselineValues ? &*m_baselineValues : nullptr);
}

Outcome<EditorSession::Plan> EditorSession::plan(const FieldValues& now) const {
    Plan p{m_record, {}};
    if (Done collected = collectRecord(now, p.blocks); !collected) return collected.failure();
    if (m_baselineRecord) p.changes = writeChanges(*m_baselineRecord, p.blocks, m_table);
    return p;
}

WriteReport EditorSession::write(const Plan& plan, const FieldValues& now,
                                 const WriteSettings& settings, const WriteProgress& progress) {
    VerifiedWrite write;
    write.blocks = plan.blocks;
    write.deviceState = m_deviceHeld;
    write.backupFolder = settings.backupFolder;
    write.time = settings.time;
    write.pauseMs = settings.pauseMs;
    const WriteReport report = writeVerified(m_exchanges, write, progress);
    if (settings.history) recordWrite(*settings.history, plan, report);

    // An unacknowledged block may have been taken too: the device's state is unknown until read.
    const bool mayHaveChanged = report.written > 0 || report.unacknowledged;
    if (mayHaveChanged) m_record = plan.blocks;
    if (report.readBack) {
        m_deviceHeld = *report.readBack;
        m_baselineRecord = *report.readBack;
        FieldValues base = showRecord(*report.readBack, m_table);
        // A value the window does not hold yet (the calibration before it is shown) is not
        // compared; fields the device fills itself keep what the window shows.
        for (const FieldSpec& f : m_table) {
            if (!now.has(f.key))
                base.remove(f.key);
            else if (f.collect == Collect::Device)
                base.set(f.key, now.value(f.key));
        }
        m_baselineValues = base;
    } else if (mayHaveChanged) {
        m_deviceHeld.reset();  // partly written: the next write reads the device for its backup
    }
    return report;
}

void EditorSession::recordWrite(HistorySink& history, const Plan& plan,
                                const WriteReport& report) const {
    // The device's state before the write is what its backup file holds.
    if (!report.backupPath.isEmpty()) {
        ConfigFileImage image;
        if (readFilePrefix(report.backupPath, image.bytes)) {
            ConfigRecord before;
            image.extract(before);
            HistoryEvent backup = configEvent("backup", before);
            backup.details = {{"file", report.backupPath}};
            history.record(backup);
        }
    }
    history.record(writeEvent(plan.blocks, plan.changes, report));
}

}  // namespace vel::config
