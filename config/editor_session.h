#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

#include "common/history_sink.h"
#include "common/outcome.h"
#include "config/device_transfer.h"
#include "device/config_diff.h"
#include "device/field_checks.h"

namespace vel::config {

// The editing session behind the parameter editor, without widgets: what the device holds,
// what the user's edits are compared with, and the verified write with its report.
class EditorSession {
  public:
    EditorSession(link::Exchanges& exchanges, ConfigRecord& record,
                  const FieldTable& table = fieldTable());

    // A load from the device ended. A complete one is what edits and writes compare with
    // (`shown`: the window's values right after showing it); any other forgets the device.
    void loaded(bool complete, const FieldValues& shown);
    // A file was opened: edits compare with the device as last loaded, or with the file when
    // no load succeeded.
    void fileOpened(const FieldValues& shown);

    // What edits are compared with; empty after a failed load until a file is opened.
    const std::optional<FieldValues>& baseline() const { return m_baselineValues; }
    // The user's edits: values that differ from the baseline, except those every write sets.
    std::vector<FieldChange> edits(const FieldValues& now) const;
    std::vector<InvalidField> check(const FieldValues& now, const DateTexts& dates) const;

    // The blocks a write would send, collected once, and every change it makes in the device
    // (also the bits the tool sets itself and values the editor's limits moved).
    struct Plan {
        ConfigRecord blocks;
        std::vector<FieldChange> changes;
    };
    Outcome<Plan> plan(const FieldValues& now) const;

    struct WriteSettings {
        QString backupFolder;
        QDateTime time;
        int pauseMs = kWritePauseMs;
        // Told the backup and the write once they are over; none keeps no history.
        HistorySink* history = nullptr;
    };
    // Sends the plan as a verified write. Afterwards the record holds what was sent when any
    // block was acknowledged, and edits compare with what the device read back (`now`: the
    // window's values when the write began; an edit made during the write stays an edit).
    WriteReport write(const Plan& plan, const FieldValues& now, const WriteSettings& settings,
                      const WriteProgress& progress = {});

  private:
    void recordWrite(HistorySink& history, const Plan& plan, const WriteReport& report) const;

    link::Exchanges& m_exchanges;
    ConfigRecord& m_record;
    const FieldTable& m_table;
    // The three blocks as the device last gave them whole: what a backup keeps.
    std::optional<ConfigRecord> m_deviceHeld;
    // What edits and the write's change list compare with: the device's or the file's record,
    // and the values the window showed for it.
    std::optional<ConfigRecord> m_baselineRecord;
    std::optional<FieldValues> m_baselineValues;
};

}  // namespace vel::config
