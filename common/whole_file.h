#pragma once

#include <QByteArrayView>
#include <QString>

namespace vel {

// Writes `data` to `path` whole or not at all: on any failure the previous file stays as it was
// and no temporary file is left. Returns false with the system's reason in `error`.
bool writeWholeFile(const QString& path, QByteArrayView data, QString* error = nullptr);

}  // namespace vel
