#pragma once

#include <QObject>
#include <QString>
#include <QTcpSocket>

#include "link/transport.h"

namespace vel::link {

// The device connection over TCP/IPv4 with TCP_NODELAY (without it every exchange stalls on
// delayed acknowledgements). Reads wait on the socket itself and never run the event loop.
class TcpTransport : public QObject, public Transport {
    Q_OBJECT
  public:
    static constexpr int kDefaultConnectTimeoutMs = 10000;

    explicit TcpTransport(QObject* parent = nullptr);
    ~TcpTransport() override;

    // Blocks until the connection is up or has failed; throws LinkError::ConnectFailed.
    void connectTo(const QString& host, quint16 port, int timeoutMs = kDefaultConnectTimeoutMs);
    // Closes the connection and raises disconnected() if it had been opened by connectTo().
    void disconnectFromDevice();

    void write(std::span<const std::uint8_t> bytes) override;
    void readExact(std::span<std::uint8_t> dest) override;
    void discardInput() override;
    bool isOpen() const override;

  signals:
    void connected();
    void disconnected();

  private:
    [[noreturn]] void throwForState(const char* during);

    QTcpSocket m_socket;
    bool m_open = false;
};

}  // namespace vel::link
