#pragma once

// Where the tool's windows go: every placement rule in one place.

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

// Shrinks `window` to its screen's available area where needed and moves all of it, frame
// included, onto it.
void fitOnScreen(QWidget* window);

}  // namespace vel
