#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include "link/transport.h"

namespace vel::link {

// The device connection over TCP/IPv4 with TCP_NODELAY (without it every exchange stalls on
// delayed acknowledgements). Qt only makes the connection; once it is up the transport works on
// the socket descriptor itself, so an exchange costs a few system calls, never wakes the event
// loop, and nothing piles up in our memory while no exchange is waiting (the kernel's buffer is
// the only one, and it is bounded).
class TcpTransport : public QObject, public Transport {
    Q_OBJECT
  public:
    static constexpr int kDefaultConnectTimeoutMs = 10000;
    // No read may hold the caller longer than this, however slowly the bytes drip in.
    static constexpr int kWholeReadTimeoutMs = 2000;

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
    [[noreturn]] void fail(int error, const char* during);

    QTcpSocket m_socket;
    QTimer m_connectTimer;
    bool m_connecting = false;
    int m_fd = -1;
    bool m_peerClosed = false;
};

// A Russian reason for a failed connect, from Qt's socket error.
QString connectFailureReason(QAbstractSocket::SocketError error);

}  // namespace vel::link
