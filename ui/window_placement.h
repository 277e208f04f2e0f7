#pragma once

#include <QPoint>
#include <QRect>

class QWidget;

namespace vel {

// Where a window of `frame` goes so that all of it lies within `available` (its top-left corner
// wins where it cannot fit).
QPoint placedOnScreen(const QRect& frame, const QRect& available);

// Centres `window` over `over` (or on its screen when there is none) and keeps all of it on the
// available area of that screen.
void centreWindow(QWidget* window, const QWidget* over = nullptr);

}  // namespace vel
