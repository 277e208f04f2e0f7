#pragma once

#include <QPoint>
#include <optional>

class QWidget;

namespace vel::shell {

// Where the window system really has a window's client area, in Qt's coordinates. Qt's own idea
// can lag behind a window manager's reparenting; none when the window system cannot say.
std::optional<QPoint> clientPositionOnScreen(const QWidget* window);

}  // namespace vel::shell
