#include "link/tcp_transport.h"

#include <QHostAddress>

#include "link/link_error.h"

namespace vel::link {

TcpTransport::TcpTransport(QObject* parent) : QObject(parent) {}

TcpTransport::~TcpTransport() {
    m_socket.abort();
}

void TcpTransport::connectTo(const QString& host, quint16 port, int timeoutMs) {
    m_socket.abort();
    m_open = false;
    m_socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    if (!m_socket.waitForConnected(timeoutMs)) {
        const QString reason = m_socket.errorString();
        m_socket.abort();
        throw LinkError(LinkError::Kind::ConnectFailed,
                        QStringLiteral("connect to %1:%2 failed: %3")
                            .arg(host)
                            .arg(port)
                            .arg(reason)
                            .toStdString());
    }
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_open = true;
    emit connected();
}

void TcpTransport::disconnectFromDevice() {
    const bool wasOpen = m_open;
    m_open = false;
    m_socket.abort();
    if (wasOpen) emit disconnected();
}

bool TcpTransport::isOpen() const {
    return m_open && m_socket.state() == QAbstractSocket::ConnectedState;
}

void TcpTransport::throwForState(const char* during) {
    const std::string reason = m_socket.errorString().toStdString();
    if (!m_open || m_socket.state() != QAbstractSocket::ConnectedState ||
        m_socket.error() == QAbstractSocket::RemoteHostClosedError) {
        throw LinkError(LinkError::Kind::Closed,
                        std::string("connection closed during ") + during + ": " + reason);
    }
    throw LinkError(LinkError::Kind::Io,
                    std::string("socket error during ") + during + ": " + reason);
}

void TcpTransport::write(std::span<const std::uint8_t> bytes) {
    if (!isOpen()) throwForState("write");
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    if (m_socket.write(data, static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        throwForState("write");
    }
    m_socket.flush();
    while (m_socket.bytesToWrite() > 0) {
        if (!m_socket.waitForBytesWritten(kReadTimeoutMs)) {
            if (m_socket.state() != QAbstractSocket::ConnectedState) throwForState("write");
            throw LinkError(LinkError::Kind::Timeout, "write did not complete in time");
        }
    }
}

void TcpTransport::readExact(std::span<std::uint8_t> dest) {
    if (!isOpen() && m_socket.bytesAvailable() == 0) throwForState("read");
    QByteArray got;
    got.reserve(static_cast<qsizetype>(dest.size()));
    const auto wanted = static_cast<qsizetype>(dest.size());
    while (got.size() < wanted) {
        if (m_socket.bytesAvailable() > 0) {
            got += m_socket.read(wanted - got.size());
            continue;
        }
        if (m_socket.state() != QAbstractSocket::ConnectedState) throwForState("read");
        // The wait restarts with every arrival, so a slow trickle still completes.
        if (!m_socket.waitForReadyRead(kReadTimeoutMs) && m_socket.bytesAvailable() == 0) {
            if (m_socket.state() != QAbstractSocket::ConnectedState ||
                m_socket.error() != QAbstractSocket::SocketTimeoutError) {
                throwForState("read");
            }
            throw LinkError(LinkError::Kind::Timeout, "no reply within " +
                                                          std::to_string(kReadTimeoutMs) + " ms (" +
                                                          std::to_string(got.size()) + " of " +
                                                          std::to_string(wanted) + " bytes)");
        }
    }
    std::copy(got.cbegin(), got.cend(), reinterpret_cast<char*>(dest.data()));
}

void TcpTransport::discardInput() {
    m_socket.readAll();
    // Also drain what the kernel holds but Qt has not fetched yet.
    while (m_socket.state() == QAbstractSocket::ConnectedState && m_socket.waitForReadyRead(0)) {
        m_socket.readAll();
    }
}

}  // namespace vel::link
