#pragma once

#include <QObject>
#include <QTcpSocket>
#include <memory>

#include "common/mirror_sink.h"

namespace vel::shell {

// Tells whether a top-level window with a given title exists on the desktop.
class WindowProbe {
  public:
    virtual ~WindowProbe() = default;
    virtual bool exists(const QString& title) = 0;
};

// The platform's probe: the window manager's client list on X11, the system call on Windows,
// and a probe that finds nothing elsewhere.
std::unique_ptr<WindowProbe> makePlatformWindowProbe();

// Sends command words to the observer program while its window exists. The first word after
// the window appears only starts the (background) connection; the observer then hears
// "WiFiStart". Words are raw bytes with no separator. Nothing here ever blocks or complains.
class DiagnosticMirror : public QObject, public MirrorSink {
    Q_OBJECT
  public:
    static constexpr quint16 kDefaultPort = 33568;
    static inline const QString kObserverTitle = QStringLiteral("Rudovari");

    explicit DiagnosticMirror(WindowProbe& probe, quint16 port = kDefaultPort,
                              QObject* parent = nullptr);

    void send(const QByteArray& word) override;
    bool isActive() const { return m_socket.state() != QAbstractSocket::UnconnectedState; }

  private:
    void onConnected();

    WindowProbe& m_probe;
    quint16 m_port;
    QTcpSocket m_socket;
};

}  // namespace vel::shell
