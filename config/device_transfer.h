#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "common/outcome.h"
#include "device/config_fields.h"
#include "device/config_record.h"
#include "link/exchanges.h"
#include "link/link_error.h"

namespace vel::config {

struct LoadOutcome {
    QString caption;       // the editor's caption when the load ends
    bool beep = false;     // a failed exchange is also announced by the system beep
    int blocksLoaded = 0;  // blocks whose reply arrived with a good CRC, in the order 4, 2, 1
    bool complete() const { return blocksLoaded == 3; }
};

// Reads blocks 4, 2, 1 in turn, each cleared before its request. A block whose CRC holds is
// handed to `show` at once; a CRC mismatch or a failed exchange ends the load.
LoadOutcome loadFromDevice(link::Exchanges& exchanges, ConfigRecord& record,
                           const std::function<void(Block)>& show);

inline constexpr int kWritePauseMs = 50;
inline constexpr int kAckPauseMs = 2;
// How long a late acknowledgement is waited for before the device is read after one went missing.
inline constexpr int kLateAckMs = 1000;

enum class WriteStage { Backup, Writing, Verifying };

// A write of the three blocks that keeps the device's previous configuration and checks the
// result: backup file first (no backup, no write), then blocks 4, 2, 1 with the editor's
// pauses, then the same three reads as a load, compared with what was sent.
struct VerifiedWrite {
    ConfigRecord blocks;  // what to send: already collected and checked
    // The configuration as last read from the device; read afresh for the backup when unknown.
    std::optional<ConfigRecord> deviceState;
    QString backupFolder;  // created when missing
    QString backupPath;    // a backup the caller already wrote: no second one is made
    QDateTime time;        // stamps the backup's name
    int pauseMs = kWritePauseMs;
    bool verify = true;
};

struct WriteReport {
    enum class Result {
        Verified,        // written and read back equal
        Written,         // written, verification not asked for
        BackupFailed,    // nothing sent
        WriteFailed,     // a block was not acknowledged or the link failed: later blocks not sent
        Stopped,         // stopped on request between two blocks
        ReadBackFailed,  // written, but a read-back did not arrive or had a bad CRC
        Differs,         // written, but the device holds something else
    };
    Result result = Result::BackupFailed;
    std::optional<Block> block;  // the block that failed, or the first that differs
    QString cause;               // why, in Russian
    QStringList fields;          // read-back: the fields that differ, "Блок: поле"
    QString backupPath;
    int written = 0;                       // blocks acknowledged, in the order 4, 2, 1
    std::optional<ConfigRecord> readBack;  // complete only after a read-back of all three
    // A block whose acknowledgement did not come may still have been taken: the device is read
    // and these say what it holds. `holding`: blocks that read as sent; `notHolding`: the rest;
    // `unknown`: why the device could not be read (then neither list is filled).
    bool unacknowledged = false;
    QStringList holding, notHolding;
    QString unknown;

    bool ok() const { return result == Result::Verified || result == Result::Written; }
    // The one message for the user: the result, what was and was not written, the backup.
    QString message() const;
};

using WriteProgress = std::function<void(WriteStage, Block)>;

// `stopRequested` is asked before each block: a block under way is finished, no other begins.
WriteReport writeVerified(link::Exchanges& exchanges, const VerifiedWrite& plan,
                          const WriteProgress& progress = {},
                          const std::function<bool()>& stopRequested = {});

// Reads blocks 4, 2, 1 like a load into `into`; returns the block that failed and why.
struct ReadFailure {
    Block block;
    QString cause;
};
std::optional<ReadFailure> readAllBlocks(link::Exchanges& exchanges, ConfigRecord& into,
                                         const WriteProgress& progress = {});

// Writes `state` as a configuration file into `folder`, named after its serial number and the
// time, never over an earlier file or through a link. Returns the path.
Outcome<QString> writeBackup(const ConfigRecord& state, const QString& folder,
                             const QDateTime& time);

QString linkCause(const link::LinkError& e, bool waitingForAcknowledgement);

}  // namespace vel::config
