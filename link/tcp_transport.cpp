/*
 * Connects to the device through a QTcpSocket, either blocking (connectTo) or with the event loop
 * running (beginConnect, ended by the socket's connected or errorOccurred signal or by
 * m_connectTimer). It then duplicates the socket's descriptor, aborts the Qt socket and does all
 * further I/O with send, recv and poll on the nonblocking copy. m_connecting guards the three
 * paths that can end an asynchronous connect, so only the first one to run emits a result. Every
 * close bumps m_generation and wakes any nested wait recorded in m_waitLoop and m_waitNotifier, so
 * a read inside waitReadable learns that its connection went away. fail() turns errors into
 * LinkError, telling a closed connection from other I/O errors.
 */
#include "link/tcp_transport.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QHostAddress>
#include <QSocketNotifier>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "link/link_error.h"

namespace vel::link {

namespace {

// Bytes one recv in discardInput takes; a shorter read means the kernel buffer has been emptied.
constexpr std::size_t kDrainChunk = 4096;
// A device flooding the link cannot keep a discard busy for long.
constexpr qint64 kMaxDrainMs = 50;

// Errno values that mean the connection has ended rather than some other I/O error; fail() reports
// them as LinkError::Kind::Closed.
bool isClosedError(int error) {
    return error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == ECONNABORTED;
}

}  // namespace

QString connectFailureReason(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return QStringLiteral("Подключение отклонено (на этом порту никто не ждёт)");
        case QAbstractSocket::SocketTimeoutError:
            return QStringLiteral("Время ожидания подключения истекло");
        case QAbstractSocket::HostNotFoundError:
            return QStringLiteral("Адрес не найден");
        case QAbstractSocket::NetworkError:
            return QStringLiteral("Нет маршрута к прибору (сеть недоступна)");
        case QAbstractSocket::SocketAccessError:
            return QStringLiteral("Нет доступа к сети");
        case QAbstractSocket::RemoteHostClosedError:
            return QStringLiteral("Прибор закрыл соединение");
        default:
            return QStringLiteral("Ошибка сети");
    }
}

// The timer and the connected signal race to end an asynchronous connect; each handler checks and
// clears m_connecting first, so whichever event comes second does nothing.
TcpTransport::TcpTransport(QObject* parent) : QObject(parent) {
    m_connectTimer.setSingleShot(true);
    connect(&m_connectTimer, &QTimer::timeout, this, [this] {
        if (!m_connecting) return;
        m_connecting = false;
        m_socket.abort();
        emit connectFailed(connectFailureReason(QAbstractSocket::SocketTimeoutError));
    });
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        if (!m_connecting) return;
        m_connecting = false;
        m_connectTimer.stop();
        adoptConnectedSocket();
        emit connected();
    });
    // onSocketError acts only while m_connecting is set; any error outside an asynchronous connect
    // is ignored there.
    connect(&m_socket, &QTcpSocket::errorOccurred, this, [this] { onSocketError(); });
}

// m_connecting is cleared before abort, so if abort raises errorOccurred the handlers return early
// instead of emitting connectFailed during destruction.
TcpTransport::~TcpTransport() {
    m_connecting = false;
    m_socket.abort();
    closeDescriptor();
}

void TcpTransport::onSocketError() {
    if (!m_connecting) return;
    m_connecting = false;
    m_connectTimer.stop();
    const auto error = m_socket.error();
    m_socket.abort();
    emit connectFailed(connectFailureReason(error));
}

void TcpTransport::closeDescriptor() {
    if (m_fd >= 0) {
        // Bumped only when a descriptor is really closed; waitReadable compares it after its loop
        // to notice the close.
        ++m_generation;
        // A read waiting on this descriptor ends now rather than at its timeout.
        if (m_waitNotifier) m_waitNotifier->setEnabled(false);
        if (m_waitLoop) m_waitLoop->quit();
        ::close(m_fd);
    }
    // Runs even with no descriptor open, so m_peerClosed is reset as well and isOpen() stays false
    // until the next adopt.
    m_fd = -1;
    m_peerClosed = false;
}

// Takes the descriptor over from Qt so that no notifier of Qt's reads from it any more.
void TcpTransport::adoptConnectedSocket() {
    closeDescriptor();
    // dup gives the transport its own descriptor for the same connection, so aborting the Qt
    // socket leaves the connection reachable through m_fd.
    m_fd = ::dup(static_cast<int>(m_socket.socketDescriptor()));
    m_socket.abort();
    // When dup fails m_fd stays negative and the transport counts as closed.
    if (m_fd < 0) return;
    ++m_generation;
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void TcpTransport::connectTo(const QString& host, quint16 port, int timeoutMs) {
    // Any asynchronous connect and any open connection are dropped first, so the connect starts
    // from a closed transport.
    cancelConnect();
    closeDescriptor();
    m_socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    // Blocks for up to timeoutMs; the error text is taken before abort.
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
    adoptConnectedSocket();
    if (m_fd < 0) throw LinkError(LinkError::Kind::ConnectFailed, "no socket descriptor");
    emit connected();
}

// m_connecting and the timer are set before connectToHost, so any connected or error signal the
// socket raises finds the handlers ready to accept it.
void TcpTransport::beginConnect(const QString& host, quint16 port, int timeoutMs) {
    cancelConnect();
    closeDescriptor();
    m_connecting = true;
    m_connectTimer.start(timeoutMs);
    m_socket.connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
}

void TcpTransport::cancelConnect() {
    if (!m_connecting) return;
    m_connecting = false;
    m_connectTimer.stop();
    m_socket.abort();
}

void TcpTransport::disconnectFromDevice() {
    cancelConnect();
    // disconnected() is emitted only when a descriptor was open; closing an idle transport is
    // silent.
    const bool wasOpen = m_fd >= 0;
    closeDescriptor();
    if (wasOpen) emit disconnected();
}

bool TcpTransport::isOpen() const {
    return m_fd >= 0 && !m_peerClosed;
}

// Reports Closed when there is no descriptor, the peer has already closed, or errno is one of
// isClosedError's codes; error 0 then adds no system text, and ECONNRESET is marked Detail::Reset.
// Every other code becomes Kind::Io. Example: write on a transport never connected calls fail(0,
// "write") and throws "connection closed during write".
void TcpTransport::fail(int error, const char* during) {
    if (m_fd < 0 || m_peerClosed || isClosedError(error)) {
        // The close is recorded only when a descriptor exists, so isOpen() turns false while m_fd
        // is kept for closeDescriptor to release.
        m_peerClosed = m_fd >= 0;
        throw LinkError(LinkError::Kind::Closed,
                        std::string("connection closed during ") + during +
                            (error ? std::string(": ") + std::strerror(error) : std::string()),
                        error == ECONNRESET ? LinkError::Detail::Reset : LinkError::Detail::None);
    }
    throw LinkError(LinkError::Kind::Io,
                    std::string("socket error during ") + during + ": " + std::strerror(error));
}

void TcpTransport::write(std::span<const std::uint8_t> bytes) {
    if (!isOpen()) fail(0, "write");
    // A reply that came after its exchange gave up must not answer this request.
    discardInput();
    if (!isOpen()) fail(0, "write");
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE;
        // partial sends loop until every byte is queued.
        const ssize_t n = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The send buffer is full: wait up to kReadTimeoutMs for room and retry; a poll
        // interrupted by a signal simply retries.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{m_fd, POLLOUT, 0};
            const int r = ::poll(&p, 1, kReadTimeoutMs);
            if (r == 0) throw LinkError(LinkError::Kind::Timeout, "write did not complete in time");
            if (r < 0 && errno != EINTR) fail(errno, "write");
            continue;
        }
        fail(n < 0 ? errno : 0, "write");
    }
}

void TcpTransport::readExact(std::span<std::uint8_t> dest) {
    if (!isOpen()) fail(0, "read");
    // Bytes gather in a scratch buffer and reach dest only once all have arrived, so dest stays
    // untouched on any throw.
    std::vector<std::uint8_t> got(dest.size());
    std::size_t have = 0;
    QElapsedTimer whole;
    whole.start();
    while (have < dest.size()) {
        // Example: with 1800 ms already spent, left is 200, so the next wait is min(1000, 200) =
        // 200 ms.
        const qint64 left = kWholeReadTimeoutMs - whole.elapsed();
        if (left <= 0) {
            throw LinkError(LinkError::Kind::Timeout,
                            "reply not complete within " + std::to_string(kWholeReadTimeoutMs) +
                                " ms (" + std::to_string(have) + " of " +
                                std::to_string(dest.size()) + " bytes)",
                            LinkError::Detail::Incomplete);
        }
        // The wait restarts with every arrival, and the whole read stays bounded.
        const int r = waitReadable(static_cast<int>(std::min<qint64>(kReadTimeoutMs, left)));
        if (r < 0) {
            if (errno == EINTR) continue;
            fail(errno, "read");
        }
        if (r == 0) {
            // A wait cut short by the whole-read budget loops back, so the top of the loop throws
            // the Incomplete timeout rather than the per-wait one.
            if (whole.elapsed() >= kWholeReadTimeoutMs) continue;
            throw LinkError(LinkError::Kind::Timeout, "no reply within " +
                                                          std::to_string(kReadTimeoutMs) + " ms (" +
                                                          std::to_string(have) + " of " +
                                                          std::to_string(dest.size()) + " bytes)");
        }
        // MSG_DONTWAIT keeps recv from blocking if the readiness proves spurious; EAGAIN then just
        // loops back to wait.
        const ssize_t n = ::recv(m_fd, got.data() + have, dest.size() - have, MSG_DONTWAIT);
        if (n > 0) {
            have += static_cast<std::size_t>(n);
        } else if (n == 0) {
            // recv returning 0 is an orderly close by the peer; m_peerClosed makes fail report
            // Closed.
            m_peerClosed = true;
            fail(0, "read");
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            fail(errno, "read");
        }
    }
    std::copy(got.begin(), got.end(), dest.begin());
}

// Polls first for at most kBlockingSliceMs without yielding; if nothing came and time remains, it
// waits the rest in a nested QEventLoop that a QSocketNotifier or a precise single-shot timer
// ends. Example: timeoutMs 1000 polls 5 ms, then runs the loop for up to 995 ms.
int TcpTransport::waitReadable(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    const int slice = std::min(timeoutMs, kBlockingSliceMs);
    const int r = ::poll(&p, 1, slice);
    // Input, an error, or a budget that fits within the slice ends the wait here.
    if (r != 0 || slice >= timeoutMs) return r;
    if (!QAbstractEventDispatcher::instance()) {
        // No event loop on this thread (a plain program or test): a plain wait.
        return ::poll(&p, 1, timeoutMs - slice);
    }
    const quint64 generation = m_generation;
    QEventLoop loop;
    QSocketNotifier readable(static_cast<qintptr>(m_fd), QSocketNotifier::Read);
    QObject::connect(&readable, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
    QTimer timeout;
    timeout.setSingleShot(true);
    timeout.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    timeout.start(timeoutMs - slice);
    // Saves any outer wait's loop and notifier and installs this one for closeDescriptor to wake;
    // restoring them after exec unwinds nested waits in order.
    QEventLoop* outerLoop = std::exchange(m_waitLoop, &loop);
    QSocketNotifier* outerNotifier = std::exchange(m_waitNotifier, &readable);
    loop.exec();
    m_waitLoop = outerLoop;
    m_waitNotifier = outerNotifier;
    if (generation != m_generation) {
        // Closed by a handler that ran during the wait (a disconnect, the program ending).
        throw LinkError(LinkError::Kind::Closed, "connection closed during read");
    }
    readable.setEnabled(false);
    // The loop may have ended on the timer rather than on input, so readiness is checked again
    // with a zero-timeout poll, which gives the result the caller sees.
    p.revents = 0;
    return ::poll(&p, 1, 0);
}

// Reads and throws away kDrainChunk bytes at a time until a short read shows the buffer is empty,
// the peer closes, or kMaxDrainMs passes.
void TcpTransport::discardInput() {
    if (m_fd < 0 || m_peerClosed) return;
    // A late reply is a few dozen bytes; a flood is read in small steps, bounded in time.
    std::array<std::uint8_t, kDrainChunk> sink;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < kMaxDrainMs) {
        const ssize_t n = ::recv(m_fd, sink.data(), sink.size(), MSG_DONTWAIT);
        if (n == 0) {
            m_peerClosed = true;
            return;
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            // Only a closing error marks the connection closed; any other error just ends the
            // discard.
            if (errno != EAGAIN && errno != EWOULDBLOCK && isClosedError(errno))
                m_peerClosed = true;
            return;
        }
        if (static_cast<std::size_t>(n) < sink.size()) return;
    }
}

}  // namespace vel::link
