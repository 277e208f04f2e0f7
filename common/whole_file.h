#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <span>

#include "common/outcome.h"

namespace vel {

// The tool's one file writer. Writes `data` to `path` whole or not at all: on any failure the
// previous file stays as it was and no temporary file is left. The failure's reason is a
// Russian sentence that names the file and the cause ("Недостаточно места на диске", "Нет прав
// на запись", ...); its subject is the path. A symbolic link at `path` is never written
// through: one planted there could point at any file the user (or root) may change.
Done writeWholeFile(const QString& path, QByteArrayView data);

// Whether writeWholeFile may write at `path`: a new name or a regular file. A symbolic link, a
// folder, a device node, a pipe or a socket there is refused with writeWholeFile's message, so a
// caller can refuse before any work.
Done checkWritableName(const QString& path);

inline QByteArrayView bytesView(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

// The Russian cause of a failed write with this errno; `systemText` is kept for causes
// without a text of their own.
QString writeFailureReason(int error, const QString& systemText);

}  // namespace vel
