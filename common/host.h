#pragma once

#include <QString>

#include "common/history_sink.h"
#include "common/mirror_sink.h"
#include "link/link_lease.h"

namespace vel {

// What the device windows need of the main window: program-wide values from the settings,
// the mirror, and the button lock. The main window implements it; tests pass a fake.
class Host : public MirrorSink {
  public:
    // Confirmation flag: ask before every write to the device.
    virtual bool confirmWrites() const = 0;
    // Poll interval of the monitoring window, 3..10000 ms.
    virtual int pollIntervalMs() const = 0;
    // The folder that holds the program file, with a trailing '/'.
    virtual QString programFolder() const = 0;
    // The data folder "data/" beside the program, with a trailing '/'.
    virtual QString dataFolder() const = 0;
    virtual bool isConnected() const = 0;
    // Disables the main window's button panel.
    virtual void lockButtons() = 0;
    // Starts the 10 s timer that enables the panel again.
    virtual void startLockTimer() = 0;
    // The connect button's click: disconnects while connected, otherwise connects.
    virtual void connectButtonAction() = 0;
    // The technician's name from the settings ("ФИО Специалиста"), trimmed.
    virtual QString technicianName() const { return {}; }
    // Where windows keep their size and layout between runs (an INI file beside the settings);
    // empty: nothing is remembered.
    virtual QString windowStateFile() const { return {}; }
    // The one owner of the device link at a time.
    virtual link::LinkGuard& linkGuard() = 0;
    // "host:port" of the device the link was opened to, for the write lock between processes;
    // empty when there is none.
    virtual QString deviceAddress() const { return {}; }
    // Where the device history goes; none when the tool keeps no history (tests, no archive).
    virtual HistorySink* history() { return nullptr; }
};

}  // namespace vel
