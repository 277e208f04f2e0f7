#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

#include "common/outcome.h"

namespace vel {

// One writer per device: a lock file per device address ("host:port") in the user's runtime
// folder, held by every process of the tool (vel-service and vel-cli) while it writes to that
// device. Two writes at once would mix their states: the second's backup could hold the first's
// new passport beside the old settings, a state the device never had.
class DeviceWriteLock {
  public:
    // Takes the lock without waiting; a lock already held is refused with a Russian message
    // that names the device and the process holding it. A lock left by a process that ended is
    // taken over.
    static Outcome<std::unique_ptr<DeviceWriteLock>> acquire(const QString& address);
    // The same for the address a window's link was opened to; with none (no device known, as in
    // tests of a window alone) there is nothing to lock and no lock is held.
    static Outcome<std::unique_ptr<DeviceWriteLock>> acquireIfKnown(const QString& address);

    // The lock file of `address` (its name made safe for a file name).
    static QString pathFor(const QString& address);

    explicit DeviceWriteLock(const QString& path) : m_file(path) {}

  private:
    QLockFile m_file;
};

}  // namespace vel
