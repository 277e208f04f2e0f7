#include "ui/window_placement.h"

#include <QGuiApplication>
#include <QMargins>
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

void fitOnScreen(QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) return;
    const QRect avail = screen->availableGeometry();
    // Before the window manager has framed the window the margins are unknown; allow for a
    // title bar and borders all the same.
    QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                   window->geometry().top() - window->frameGeometry().top(),
                   window->frameGeometry().right() - window->geometry().right(),
                   window->frameGeometry().bottom() - window->geometry().bottom());
    // While the window manager reframes a window the frame it reports can be out of all
    // proportion for a moment: such margins are taken for a usual frame, never for a reason to
    // shrink the window to nothing.
    const bool plausible = frame.left() >= 0 && frame.top() >= 0 && frame.right() >= 0 &&
                           frame.bottom() >= 0 && frame.left() + frame.right() < 64 &&
                           frame.top() + frame.bottom() < 96;
    if (!plausible) frame = QMargins();
    if (frame.isNull() && !window->windowFlags().testFlag(Qt::FramelessWindowHint) &&
        QGuiApplication::platformName() != QLatin1String("offscreen")) {
        frame = QMargins(1, 30, 1, 1);
    }
    const int maxW = avail.width() - frame.left() - frame.right();
    const int maxH = avail.height() - frame.top() - frame.bottom();
    if (maxW < 100 || maxH < 100) return;  // no screen to fit to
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

}  // namespace vel
