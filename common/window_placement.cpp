/*
 * Moves a window so it is centred over a visible parent's frame, or else over its screen's
 * available area, then clamps it inside that area.
 */
#include "common/window_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace vel {

void centreWindow(QWidget* window, const QWidget* over) {
    const QRect target = over && over->isVisible() ? over->frameGeometry() : QRect();
    const QScreen* screen = target.isValid() ? QGuiApplication::screenAt(target.center()) : nullptr;
    if (!screen) screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QPoint centre = target.isValid() ? target.center() : avail.center();
    QPoint p(centre.x() - frame.width() / 2, centre.y() - frame.height() / 2);
    // right() is left+width−1, hence the +1: right 1919 and width 800 cap x at 1120. The max runs
    // last, so a frame wider than the area stays left-aligned.
    p.setX(std::max(avail.left(), std::min(p.x(), avail.right() + 1 - frame.width())));
    p.setY(std::max(avail.top(), std::min(p.y(), avail.bottom() + 1 - frame.height())));
    window->move(p);
}

}  // namespace vel
