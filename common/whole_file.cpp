#include "common/whole_file.h"

#include <QSaveFile>

namespace vel {

bool writeWholeFile(const QString& path, QByteArrayView data, QString* error) {
    QSaveFile file(path);
    auto fail = [&](const QString& reason) {
        if (error) *error = reason;
        file.cancelWriting();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly)) return fail(file.errorString());
    // QSaveFile::commit() may report success after a short write on a full disk, so every step
    // is checked before committing.
    if (file.write(data.data(), data.size()) != data.size()) return fail(file.errorString());
    if (!file.flush() || file.error() != QFileDevice::NoError) return fail(file.errorString());
    if (!file.commit()) {
        if (error) *error = file.errorString();
        return false;
    }
    return true;
}

}  // namespace vel
