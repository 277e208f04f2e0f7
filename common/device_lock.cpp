/*
 * Turns a device address into a lock file name and takes a QLockFile on it without waiting, so
 * only one process writes to a device at a time. The returned object holds the lock for as long as
 * it lives.
 */
#include "common/device_lock.h"

#include <QDir>
#include <QStandardPaths>

namespace vel {

QString DeviceWriteLock::pathFor(const QString& address) {
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty()) folder = QDir::tempPath();
    QString name;
    for (QChar c : address) name += (c.isLetterOrNumber() || c == u'.') ? c : QChar(u'_');
    return QDir(folder).filePath(QStringLiteral("vel-device-%1.lock").arg(name));
}

Outcome<std::unique_ptr<DeviceWriteLock>> DeviceWriteLock::acquire(const QString& address) {
    const QString path = pathFor(address);
    auto lock = std::make_unique<DeviceWriteLock>(path);
    // A write may take long; only a holder that is gone makes the lock stale.
    lock->m_file.setStaleLockTime(0);
    if (lock->m_file.tryLock(0)) return lock;
    // LockFailedError means another process holds the file. Its process id, host and program name
    // are read back from the lock file for the message. Any other error means the lock file could
    // not be made at all.
    if (lock->m_file.error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        lock->m_file.getLockInfo(&pid, &host, &app);
        return fail(QStringLiteral("Прибор %1 уже записывает другая программа (%2, процесс %3); "
                                   "дождитесь окончания её записи")
                        .arg(address, app.isEmpty() ? QStringLiteral("vel") : app)
                        .arg(pid),
                    address);
    }
    return fail(QStringLiteral("Не удалось занять прибор %1 для записи: файл блокировки %2 не "
                               "создан")
                    .arg(address, path),
                address);
}

Outcome<std::unique_ptr<DeviceWriteLock>> DeviceWriteLock::acquireIfKnown(const QString& address) {
    // Success with a null lock: the caller holds nothing and has nothing to release.
    if (address.isEmpty()) return std::unique_ptr<DeviceWriteLock>();
    return acquire(address);
}

}  // namespace vel
