/*
 * Mirrors command words to an observer program over a TCP connection to the local host, but only
 * while a top-level window titled kObserverTitle exists, and the probe is asked again on every
 * send. A word sent while the window is absent aborts any connection. A word sent while the socket
 * is unconnected only starts a background connection and is itself dropped. Once Qt reports the
 * connection, onConnected sends "WiFiStart" back through send. The WindowProbe implementations
 * below answer the title question per platform, and makePlatformWindowProbe picks one at compile
 * time.
 */
#include "shell/mirror.h"

#include <QHostAddress>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(VEL_HAVE_XCB)
#include <xcb/xcb.h>

#include <cstdlib>
#endif

namespace vel::shell {

DiagnosticMirror::DiagnosticMirror(WindowProbe& probe, quint16 port, QObject* parent)
    : QObject(parent), m_probe(probe), m_port(port) {
    m_socket.setObjectName(QStringLiteral("ClientSocket1"));
    // Only the connected signal is wired, so "WiFiStart" is the first word the observer receives
    // on each new connection.
    connect(&m_socket, &QTcpSocket::connected, this, &DiagnosticMirror::onConnected);
}

void DiagnosticMirror::send(const QByteArray& word) {
    if (!m_probe.exists(kObserverTitle)) {
        // Aborting closes the socket at once and discards any bytes still waiting to be written.
        if (isActive()) m_socket.abort();
        return;
    }
    // Only the unconnected state starts a connection. While the host lookup or the connection is
    // still in progress, the check below fails and the word is dropped as well.
    if (m_socket.state() == QAbstractSocket::UnconnectedState) {
        m_socket.connectToHost(QHostAddress::LocalHost, m_port);
        return;  // connecting in the background; this word is lost
    }
    if (m_socket.state() == QAbstractSocket::ConnectedState) m_socket.write(word);
}

void DiagnosticMirror::onConnected() {
    // The greeting goes through send, so the window is checked once more and the word is written
    // only if the socket is connected.
    send(QByteArrayLiteral("WiFiStart"));
}

namespace {

// Finds no window, so a mirror built on it never opens a connection.
class NoWindowProbe : public WindowProbe {
  public:
    bool exists(const QString&) override { return false; }
};

#if defined(Q_OS_WIN)
class WinWindowProbe : public WindowProbe {
  public:
    bool exists(const QString& title) override {
        // A null class name makes the lookup match top-level windows by title alone; QString's
        // UTF-16 buffer is the wide string the call expects.
        return FindWindowW(nullptr, reinterpret_cast<LPCWSTR>(title.utf16())) != nullptr;
    }
};
#elif defined(VEL_HAVE_XCB)
// Reads _NET_CLIENT_LIST of the root window and each client's title.
class X11WindowProbe : public WindowProbe {
  public:
    // Without DISPLAY no connection is tried. After a failed connect, the connection object is
    // still disconnected and m_conn is set back to null, so exists then answers false.
    X11WindowProbe() {
        if (std::getenv("DISPLAY") == nullptr) return;
        m_conn = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(m_conn)) {
            xcb_disconnect(m_conn);
            m_conn = nullptr;
            return;
        }
        // Only the first screen's root window is searched.
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        // Atoms are interned once, here. A failed reply leaves XCB_ATOM_NONE.
        m_clientList = atom("_NET_CLIENT_LIST");
        m_netWmName = atom("_NET_WM_NAME");
        m_utf8 = atom("UTF8_STRING");
    }
    ~X11WindowProbe() override {
        if (m_conn) xcb_disconnect(m_conn);
    }

    bool exists(const QString& title) override {
        if (!m_conn) return false;
        const QByteArray wanted = title.toUtf8();
        bool found = false;
        // Reads at most 4096 32-bit items of the root's client list.
        auto* list = property(m_root, m_clientList, XCB_ATOM_WINDOW, 4096);
        if (list && xcb_get_property_value_length(list) > 0) {
            const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list));
            // The value length is in bytes, so dividing by 4 gives the number of window ids.
            const int count = xcb_get_property_value_length(list) / 4;
            // The search stops at the first window whose title matches.
            for (int i = 0; i < count && !found; ++i) found = titled(windows[i], wanted);
        } else {
            // No window manager keeps a client list: top-level windows are the root's children.
            auto cookie = xcb_query_tree(m_conn, m_root);
            if (auto* tree = xcb_query_tree_reply(m_conn, cookie, nullptr)) {
                const xcb_window_t* children = xcb_query_tree_children(tree);
                const int count = xcb_query_tree_children_length(tree);
                for (int i = 0; i < count && !found; ++i) found = titled(children[i], wanted);
                free(tree);
            }
        }
        // Called on both paths; freeing a null reply does nothing.
        free(list);
        return found;
    }

  private:
    // Tries the UTF-8 _NET_WM_NAME first, then the older WM_NAME of type STRING. Either must equal
    // the wanted bytes exactly.
    bool titled(xcb_window_t w, const QByteArray& wanted) {
        return titleOf(w, m_netWmName, m_utf8) == wanted ||
               titleOf(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) == wanted;
    }
    // Passing 0 for only_if_exists creates the atom if the server does not know it yet.
    xcb_atom_t atom(const char* name) {
        auto cookie = xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(strlen(name)), name);
        auto* reply = xcb_intern_atom_reply(m_conn, cookie, nullptr);
        const xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        free(reply);
        return a;
    }
    xcb_get_property_reply_t* property(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
                                       uint32_t longs) {
        auto cookie = xcb_get_property(m_conn, 0, w, prop, type, 0, longs);
        return xcb_get_property_reply(m_conn, cookie, nullptr);
    }
    QByteArray titleOf(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        // Asks for at most 256 32-bit units, so only the first 1024 bytes of a title are compared.
        auto* reply = property(w, prop, type, 256);
        if (!reply) return {};
        QByteArray t(static_cast<const char*>(xcb_get_property_value(reply)),
                     xcb_get_property_value_length(reply));
        free(reply);
        return t;
    }

    xcb_connection_t* m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_atom_t m_clientList = XCB_ATOM_NONE, m_netWmName = XCB_ATOM_NONE, m_utf8 = XCB_ATOM_NONE;
};
#endif

}  // namespace

// The probe is chosen when the program is built, not at run time.
std::unique_ptr<WindowProbe> makePlatformWindowProbe() {
#if defined(Q_OS_WIN)
    return std::make_unique<WinWindowProbe>();
#elif defined(VEL_HAVE_XCB)
    return std::make_unique<X11WindowProbe>();
#else
    return std::make_unique<NoWindowProbe>();
#endif
}

}  // namespace vel::shell
