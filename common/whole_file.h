#pragma once

#include <QByteArrayView>
#include <QString>

namespace vel {

enum class LinkPolicy {
    Follow,  // a symbolic link at `path` is written through to its target
    Refuse,  // a name the tool made up itself: a link there was planted, so nothing is written
};

// Writes `data` to `path` whole or not at all: on any failure the previous file stays as it was
// and no temporary file is left. Returns false with a Russian message in `error` that names the
// file and the cause ("Недостаточно места на диске", "Нет прав на запись", ...).
bool writeWholeFile(const QString& path, QByteArrayView data, QString* error = nullptr,
                    LinkPolicy links = LinkPolicy::Follow);

// The Russian cause of a failed write with this errno; `systemText` is kept for causes
// without a text of their own.
QString writeFailureReason(int error, const QString& systemText);

}  // namespace vel
