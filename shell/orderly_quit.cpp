#include "shell/orderly_quit.h"

#include <QApplication>
#include <QWidget>

namespace vel::shell {
namespace {

bool g_quitRequested = false;

}  // namespace

void orderlyQuit() {
    g_quitRequested = true;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String("TForm1") && w->isVisible()) {
            w->close();
            break;
        }
    }
    // quit() waits for every window to agree to close, and a message box never does; exit()
    // ends every event loop, the box's included.
    QCoreApplication::exit(0);
}

bool quitWasRequested() {
    return g_quitRequested;
}

}  // namespace vel::shell
