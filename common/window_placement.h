#pragma once

class QWidget;

namespace vel {

// Centres `window` over `over` (or on its screen when there is none) and keeps all of it on the
// available area of that screen.
void centreWindow(QWidget* window, const QWidget* over = nullptr);

}  // namespace vel
