#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <span>

#include "common/outcome.h"

namespace vel {

enum class LinkPolicy {
    Follow,  // a symbolic link at `path` is written through to its target
    Refuse,  // a name the tool made up itself: a link there was planted, so nothing is written
};

// The tool's one file writer. Writes `data` to `path` whole or not at all: on any failure the
// previous file stays as it was and no temporary file is left. The failure's reason is a
// Russian sentence that names the file and the cause ("Недостаточно места на диске", "Нет прав
// на запись", ...); its subject is the path.
Done writeWholeFile(const QString& path, QByteArrayView data,
                    LinkPolicy links = LinkPolicy::Follow);

inline QByteArrayView bytesView(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())};
}

// The Russian cause of a failed write with this errno; `systemText` is kept for causes
// without a text of their own.
QString writeFailureReason(int error, const QString& systemText);

}  // namespace vel
