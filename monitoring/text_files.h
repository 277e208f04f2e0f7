#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "common/whole_file.h"  // the files here are written whole or not at all

namespace vel::monitoring {

// The smallest n from 0 for which `folder/prefix + n + suffix` does not exist.
int firstFreeNumber(const QString& folder, const QString& prefix, const QString& suffix);

// Each line in Windows-1251 followed by CR LF; a character the code page lacks becomes '?'.
QByteArray encodeLines(const QStringList& lines);
// Lines of a Windows-1251 text ended by CR LF or LF; the last line may lack its ending.
QStringList decodeLines(const QByteArray& bytes);
// A multi-line text as the list of its lines: "" has none, a final line break ends the last.
QStringList splitText(const QString& text);

}  // namespace vel::monitoring
