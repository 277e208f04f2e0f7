#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include "link/transport.h"

namespace vel::link {

// The device connection over TCP/IPv4 with TCP_NODELAY (without it every exchange stalls on
// delayed acknowledgements). Qt only makes the connection; once it is up the transport works on
// the socket descriptor itself, so an exchange costs a few system calls, and nothing piles up in
// our memory while no exchange is waiting (the kernel's buffer is the only one, and it is
// bounded).
//
// A reply that is not there within kBlockingSliceMs is waited for in a nested event loop, so the
// window never stands still for a slow device: its timers, input and repaints go on while the
// bytes drip in. A prompt reply (the usual case) costs exactly the system calls it needs. The
// bytes, their order and the timeouts are the same either way. Code that runs during that wait
// must not start another exchange: Exchanges refuses one (see Exchanges::busy()).
class TcpTransport : public QObject, public Transport {
    Q_OBJECT
  public:
    static constexpr int kDefaultConnectTimeoutMs = 10000;
    // No read may hold the caller longer than this, however slowly the bytes drip in.
    static constexpr int kWholeReadTimeoutMs = 2000;
    // How long a read may hold the thread before it waits with the event loop running.
    static constexpr int kBlockingSliceMs = 5;

    explicit TcpTransport(QObject* parent = nullptr);
    ~TcpTransport() override;

    // Blocks until the connection is up or has failed; throws LinkError::ConnectFailed.
    void connectTo(const QString& host, quint16 port, int timeoutMs = kDefaultConnectTimeoutMs);
    // Starts a connect while the event loop keeps running; ends in connected() or connectFailed().
    void beginConnect(const QString& host, quint16 port, int timeoutMs = kDefaultConnectTimeoutMs);
    // Ends a connect in progress at once; raises nothing.
    void cancelConnect();
    bool isConnecting() const { return m_connecting; }
    // Closes the connection and raises disconnected() if it had been opened.
    void disconnectFromDevice();

    void write(std::span<const std::uint8_t> bytes) override;
    void readExact(std::span<std::uint8_t> dest) override;
    void discardInput() override;
    bool isOpen() const override;

  signals:
    void connected();
    // `reason` is the system's reason in Russian: refused, timed out, no route, ...
    void connectFailed(const QString& reason);
    void disconnected();

  private:
    void adoptConnectedSocket();
    void onSocketError();
    void closeDescriptor();
    // poll() for input within `timeoutMs`, the event loop running after the first slice when the
    // thread has one. Throws LinkError::Closed when the connection was closed meanwhile.
    int waitReadable(int timeoutMs);
    [[noreturn]] void fail(int error, const char* during);

    QTcpSocket m_socket;
    QTimer m_connectTimer;
    bool m_connecting = false;
    int m_fd = -1;
    bool m_peerClosed = false;
    // Counts every open and close, so a wait can tell that its connection went away under it.
    quint64 m_generation = 0;
    // The nested wait in progress, woken when the connection closes.
    QEventLoop* m_waitLoop = nullptr;
    QSocketNotifier* m_waitNotifier = nullptr;
};

// A Russian reason for a failed connect, from Qt's socket error.
QString connectFailureReason(QAbstractSocket::SocketError error);

}  // namespace vel::link
