#include "common/whole_file.h"

#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>

namespace vel {

QString writeFailureReason(int error, const QString& systemText) {
    switch (error) {
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return "Недостаточно места на диске";
        case EFBIG:
            return "Недостаточно места: превышен допустимый размер файла";
        case EACCES:
        case EPERM:
            return "Нет прав на запись";
        case EROFS:
            return "Нет прав на запись: диск только для чтения";
        case ENOENT:
        case ENOTDIR:
            return "Папка не найдена";
        case EISDIR:
            return "На месте файла находится папка";
        case EIO:
            return "Ошибка ввода-вывода диска";
        default:
            break;
    }
    if (systemText.isEmpty()) return "Неизвестная ошибка записи";
    return "Ошибка записи (" + systemText + ")";
}

namespace {

Done cannotWrite(const QString& path, const QString& reason) {
    return fail(QString("Не удалось записать файл %1: %2").arg(path, reason), path);
}

}  // namespace

Done checkWritableName(const QString& path) {
    const QFileInfo info(path);
    if (info.isSymLink()) {
        return cannotWrite(
            path, "На месте файла находится символьная ссылка; запись через неё запрещена");
    }
    // QSaveFile finds a folder itself and leaves no errno to name the cause by.
    if (info.isDir()) return cannotWrite(path, writeFailureReason(EISDIR, {}));
    // A device node, pipe or socket would be replaced by a regular file (as root, /dev/full).
    if (info.exists() && !info.isFile()) {
        return cannotWrite(path,
                           "На месте файла находится устройство, канал или сокет, а не обычный "
                           "файл; запись запрещена");
    }
    return {};
}

Done writeWholeFile(const QString& path, QByteArrayView data) {
    auto report = [&path](const QString& reason) { return cannotWrite(path, reason); };
    if (Done usable = checkWritableName(path); !usable) return usable;
    QSaveFile file(path);
    // errno right after the call that failed: Qt's own text is empty after a short write.
    auto failed = [&](int err) {
        const QString reason = writeFailureReason(err, file.errorString());
        file.cancelWriting();
        return report(reason);
    };
    errno = 0;
    if (!file.open(QIODevice::WriteOnly)) return failed(errno);
    // QSaveFile::commit() may report success after a short write on a full disk, so every step
    // is checked before committing.
    errno = 0;
    if (file.write(data.data(), data.size()) != data.size()) return failed(errno);
    errno = 0;
    if (!file.flush() || file.error() != QFileDevice::NoError) return failed(errno);
    errno = 0;
    if (!file.commit()) return report(writeFailureReason(errno, file.errorString()));
    return {};
}

}  // namespace vel
