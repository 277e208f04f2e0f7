#pragma once

#include <QString>
#include <functional>

#include "config/config_fields.h"
#include "config/config_record.h"
#include "link/exchanges.h"

namespace vel::config {

enum class Block { Passport, Settings, Calibration };

struct LoadOutcome {
    QString caption;    // the editor's caption when the load ends
    bool beep = false;  // a failed exchange is also announced by the system beep
};

// Reads blocks 4, 2, 1 in turn, each cleared before its request. A block whose CRC holds is
// handed to `show` at once; a CRC mismatch or a failed exchange ends the load.
LoadOutcome loadFromDevice(link::Exchanges& exchanges, ConfigRecord& record,
                           const std::function<void(Block)>& show);

inline constexpr int kWritePauseMs = 50;
inline constexpr int kAckPauseMs = 2;

enum class WriteOutcome { Written, CollectFailed, LinkFailed };

// Writes blocks 4, 2, 1. Each block is collected from `current()` just before it is sent, so
// an edit made during a pause reaches the later blocks; a failure leaves the earlier blocks
// written.
WriteOutcome writeToDevice(link::Exchanges& exchanges, ConfigRecord& record,
                           const std::function<ConfigFields()>& current,
                           int pauseMs = kWritePauseMs);

}  // namespace vel::config
