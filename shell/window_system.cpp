/*
 * Asks the X server directly where the window's client-area origin lies relative to the root
 * window, then divides by the device pixel ratio to get Qt's logical coordinates. It gives no
 * answer off the xcb platform, in builds without XCB, for a hidden window, or when the server
 * sends no reply.
 */
#include "shell/window_system.h"

#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>

#ifdef VEL_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace vel::shell {

std::optional<QPoint> clientPositionOnScreen(const QWidget* window) {
#ifdef VEL_HAVE_XCB
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return std::nullopt;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window->isVisible()) return std::nullopt;
    xcb_connection_t* conn = x11->connection();
    if (!conn) return std::nullopt;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    const auto cookie =
        xcb_translate_coordinates(conn, static_cast<xcb_window_t>(window->winId()), root, 0, 0);
    xcb_translate_coordinates_reply_t* reply =
        xcb_translate_coordinates_reply(conn, cookie, nullptr);
    if (!reply) return std::nullopt;
    const qreal ratio = window->devicePixelRatioF();
    // With a ratio of 2, a server position of (300, 120) becomes (150, 60).
    const QPoint at(qRound(reply->dst_x / ratio), qRound(reply->dst_y / ratio));
    std::free(reply);
    return at;
#else
    Q_UNUSED(window);
    return std::nullopt;
#endif
}

}  // namespace vel::shell
