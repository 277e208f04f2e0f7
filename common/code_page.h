#pragma once

#include <QByteArray>
#include <QString>

namespace vel {

// Text in files and on the wire is Windows-1251. A character the code page lacks becomes one
// '?', and never spoils the characters after it.
QByteArray toWindows1251(QStringView text);
QString fromWindows1251(QByteArrayView bytes);

}  // namespace vel
