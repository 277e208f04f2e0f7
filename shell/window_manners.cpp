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

void WindowManners::fitOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    // Before the window manager has framed the window the margins are unknown; allow for a
    // title bar and borders all the same.
    QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                   window->geometry().top() - window->frameGeometry().top(),
                   window->frameGeometry().right() - window->geometry().right(),
                   window->frameGeometry().bottom() - window->geometry().bottom());
    if (frame.isNull() && !window->windowFlags().testFlag(Qt::FramelessWindowHint) &&
        QGuiApplication::platformName() != QLatin1String("offscreen")) {
        frame = QMargins(1, 30, 1, 1);
    }
    const int maxW = avail.width() - frame.left() - frame.right();
    const int maxH = avail.height() - frame.top() - frame.bottom();
    if (window->minimumWidth() > maxW) window->setMinimumWidth(maxW);
    if (window->minimumHeight() > maxH) window->setMinimumHeight(maxH);
    if (window->width() > maxW || window->height() > maxH) {
        window->resize(std::min(window->width(), maxW), std::min(window->height(), maxH));
    }
    const QSize outer(window->width() + frame.left() + frame.right(),
                      window->height() + frame.top() + frame.bottom());
    const QPoint p = placedOnScreen(QRect(window->pos(), outer), avail);
    if (p != window->pos()) window->move(p);
}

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
