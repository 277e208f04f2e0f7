#include "shell/window_manners.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "ui/window_placement.h"

namespace vel::shell {
namespace {

bool closesOnEscape(const QWidget* window) {
    const QString name = window->objectName();
    return name == QLatin1String("TForm9") || name == QLatin1String("TForm11") ||
           name == QLatin1String("TForm10");
}

}  // namespace

WindowManners::WindowManners(QObject* parent) : QObject(parent) {}

bool WindowManners::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (w->isWindow() && w->objectName() != QLatin1String("TfTablo")) {
            fitOnScreen(w);
            // Again once the window's own show handling (centring, sizing) has run.
            QPointer<QWidget> guard(w);
            QTimer::singleShot(0, w, [guard] {
                if (guard && guard->isVisible()) fitOnScreen(guard);
            });
            // A window manager frames the window a little later, and the title bar it adds can
            // push the frame off the screen: once the frame is known it is fitted again. Later
            // moves are the user's.
            for (const int ms : {150, 400, 900, 1800}) {
                QTimer::singleShot(ms, w, [guard] {
                    if (!guard || !guard->isVisible()) return;
                    if (guard->frameGeometry() == guard->geometry()) return;  // not framed yet
                    const QRect avail = guard->screen()->availableGeometry();
                    if (!avail.contains(guard->frameGeometry())) fitOnScreen(guard);
                });
            }
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    QWidget* focus = QApplication::focusWidget();
    if (watched != focus) return false;  // once per key press, at the widget that has it
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        if (auto* button = qobject_cast<QAbstractButton*>(focus);
            button && button->isEnabled() && button->isVisible()) {
            button->animateClick();
            return true;
        }
    } else if (key->key() == Qt::Key_Escape && focus) {
        QWidget* window = focus->window();
        if (closesOnEscape(window)) {
            window->close();
            return true;
        }
    }
    return false;
}

}  // namespace vel::shell
