#include "ui/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace vel {

QPoint placedOnScreen(const QRect& frame, const QRect& available) {
    QPoint p = frame.topLeft();
    p.setX(std::max(available.left(), std::min(p.x(), available.right() + 1 - frame.width())));
    p.setY(std::max(available.top(), std::min(p.y(), available.bottom() + 1 - frame.height())));
    return p;
}

void centreWindow(QWidget* window, const QWidget* over) {
    const QRect target = over && over->isVisible() ? over->frameGeometry() : QRect();
    const QScreen* screen = target.isValid() ? QGuiApplication::screenAt(target.center()) : nullptr;
    if (!screen) screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QPoint centre = target.isValid() ? target.center() : avail.center();
    const QRect centred(QPoint(centre.x() - frame.width() / 2, centre.y() - frame.height() / 2),
                        frame.size());
    window->move(placedOnScreen(centred, avail));
}

}  // namespace vel
