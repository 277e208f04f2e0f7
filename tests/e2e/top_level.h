#pragma once

#include <QApplication>
#include <QWidget>

namespace vel::test {

// The tool's window of that object name, shown or not.
inline QWidget* topLevel(const char* name) {
    for (QWidget* w : QApplication::allWidgets()) {
        if (w->objectName() == QLatin1String(name) && w->isWindow()) return w;
    }
    return nullptr;
}

}  // namespace vel::test
