/*
 * Runs the simulated device's network side in the SimulatedDevice's own QThread. SimServer accepts
 * connections and cuts each client's byte stream into 10-byte request frames and the data frames
 * that follow write requests. It records them, gets answers from the DeviceModel, and queues the
 * replies per client with due times, shaped by the first matching Fault. Model, faults, record and
 * counters are shared with callers on other threads and are touched only under the device mutex.
 * start() and stop() block until the device thread has run listen() or shutdown().
 */
#include "sim/simulated_device.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>
#include <stdexcept>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

#include "link/crc8.h"

namespace vel::sim {

// Lives in the device thread: accepts connections, parses frames, schedules replies.
class SimServer : public QObject {
  public:
    // The clock starts with the server, which start() creates, so model times and record
    // timestamps count from start().
    explicit SimServer(SimulatedDevice& device) : m_device(device) { m_clock.start(); }

    // Returns 0 when listening fails, which start() treats as an error; for port 0, serverPort()
    // gives the port actually chosen.
    quint16 listen(quint16 port) {
        m_server = new QTcpServer(this);
        if (!m_server->listen(QHostAddress::LocalHost, port)) return 0;
        connect(m_server, &QTcpServer::newConnection, this, &SimServer::accept);
        return m_server->serverPort();
    }

    void shutdown() {
        // An abort emits disconnected at once, whose handler erases from m_clients: walk a copy.
        const auto clients = std::exchange(m_clients, {});
        for (const auto& c : clients) c->socket->abort();
        if (m_server) m_server->close();
    }

  private:
    struct Chunk {
        std::int64_t dueMs;
        QByteArray bytes;
    };
    // Held by shared_ptr so that the timer and readyRead handlers, which capture only weak_ptrs,
    // do nothing after the disconnected handler has erased the client.
    struct Client {
        QTcpSocket* socket = nullptr;
        QByteArray input;
        int expectData = 0;  // bytes of a data frame still to come after a write request
        std::uint8_t writeBlock = 0;
        // Counts valid request frames on this connection, the current one included; close-after
        // and reset compare it with their param.
        int requests = 0;
        std::deque<Chunk> output;
        QTimer* timer = nullptr;
        bool closing = false;
    };

    std::int64_t nowMs() const { return m_clock.elapsed(); }
    std::int64_t nowUs() const { return m_clock.nsecsElapsed() / 1000; }

    void accept() {
        // Drains every pending connection. LowDelayOption turns off Nagle's algorithm so short
        // replies leave at once, and the timer is the socket's child so it is deleted with it.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            auto client = std::make_shared<Client>();
            client->socket = socket;
            socket->setParent(this);
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            client->timer = new QTimer(socket);
            client->timer->setSingleShot(true);
            client->timer->setTimerType(Qt::PreciseTimer);
            std::weak_ptr<Client> weak = client;
            connect(client->timer, &QTimer::timeout, this, [this, weak] {
                if (auto c = weak.lock()) flush(*c);
            });
            connect(socket, &QTcpSocket::readyRead, this, [this, weak] {
                if (auto c = weak.lock()) onReadable(*c);
            });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                std::erase_if(m_clients, [socket](const auto& c) { return c->socket == socket; });
                socket->deleteLater();
            });
            m_clients.push_back(client);
            std::lock_guard lock(m_device.m_mutex);
            // Nothing here decrements the count, so connectionCount() is the number of connections
            // accepted since start.
            ++m_device.m_connections;
        }
    }

    // With a limit of 0, each frame is only counted as dropped. Otherwise the oldest frames are
    // evicted until there is room: with a limit of 2 and 2 frames held, one is dropped and counted
    // before the new frame is added.
    void record(const QByteArray& bytes, bool isData) {
        std::lock_guard lock(m_device.m_mutex);
        auto& record = m_device.m_received;
        if (m_device.m_recordLimit == 0) {
            ++m_device.m_dropped;
            return;
        }
        while (record.size() >= m_device.m_recordLimit) {
            record.pop_front();
            ++m_device.m_dropped;
        }
        record.push_back(ReceivedFrame{nowUs(), bytes, isData});
    }

    // Returns a copy of the first fault in list order that matches, so the lock is not held while
    // the fault is applied.
    std::optional<Fault> faultFor(int function, int block) {
        std::lock_guard lock(m_device.m_mutex);
        for (const Fault& f : m_device.m_faults) {
            if (f.matches(function, block)) return f;
        }
        return std::nullopt;
    }

    // After a write request, the next expectData bytes are taken as its data frame whatever they
    // hold. Otherwise, bytes before a start byte are discarded. A request frame needs 10 bytes,
    // with CR LF at positions 8 and 9 and the crc8 of the first 7 bytes in byte 7.
    void onReadable(Client& c) {
        c.input += c.socket->readAll();
        while (!c.closing) {
            if (c.expectData > 0) {
                if (c.input.size() < c.expectData) return;
                const QByteArray frame = c.input.left(c.expectData);
                c.input.remove(0, c.expectData);
                c.expectData = 0;
                record(frame, true);
                std::vector<std::uint8_t> ack;
                {
                    std::lock_guard lock(m_device.m_mutex);
                    ack = m_device.m_model.handleData(
                        c.writeBlock, std::span(reinterpret_cast<const std::uint8_t*>(frame.data()),
                                                static_cast<std::size_t>(frame.size())));
                }
                // The acknowledgement goes out as function 2 on the written block, so write and
                // blockN faults also shape it.
                reply(c, ack, 2, c.writeBlock);
                continue;
            }
            const auto start = c.input.indexOf(char(link::kStartByte));
            if (start < 0) {
                c.input.clear();
                return;
            }
            c.input.remove(0, start);
            if (c.input.size() < 10) return;
            link::RequestFrame f{};
            std::copy_n(c.input.constData(), 10, reinterpret_cast<char*>(f.data()));
            const bool valid =
                f[8] == 0x0D && f[9] == 0x0A && link::crc8(std::span(f).first(7)) == f[7];
            if (!valid) {
                c.input.remove(0, 1);  // resynchronise on the next start byte
                continue;
            }
            c.input.remove(0, 10);
            record(QByteArray(reinterpret_cast<const char*>(f.data()), 10), false);
            handleRequest(c, f);
        }
    }

    void handleRequest(Client& c, const link::RequestFrame& f) {
        const int function = f[1];
        // Only read (1) and write (2) carry a block number; other requests use -1, so
        // block-targeted faults never match them.
        const int block = (function == 1 || function == 2) ? f[2] : -1;
        ++c.requests;
        if (auto fault = faultFor(function, block)) {
            // Only the first matching fault is checked. With close-after=2, a matching request
            // that arrives as the connection's third or later request gets no answer and the
            // connection is closed; reset aborts it instead.
            if ((fault->kind == Fault::Kind::CloseAfter || fault->kind == Fault::Kind::Reset) &&
                c.requests > fault->param) {
                c.closing = true;
                if (fault->kind == Fault::Kind::Reset)
                    resetConnection(c);
                else
                    c.socket->disconnectFromHost();
                return;
            }
        }
        std::vector<std::uint8_t> answer;
        {
            std::lock_guard lock(m_device.m_mutex);
            answer = m_device.m_model.handleRequest(f, nowMs());
        }
        // The model's answer to a write request is discarded. The data frame is awaited instead,
        // its size being the little-endian length in bytes 5 and 6 plus two: a length of 256 gives
        // 258.
        if (function == 2) {
            c.writeBlock = f[2];
            c.expectData = (f[5] | (f[6] << 8)) + 2;
            return;
        }
        if (!answer.empty()) reply(c, answer, function, block);
    }

    void reply(Client& c, std::vector<std::uint8_t> bytes, int function, int block) {
        std::int64_t due = nowMs();
        int drip = 0;
        if (auto fault = faultFor(function, block)) {
            switch (fault->kind) {
                case Fault::Kind::Silent:
                    return;
                case Fault::Kind::Delay:
                    due += fault->param;
                    break;
                case Fault::Kind::BadCrc:
                    if (function != 2) bytes.back() ^= 0x5A;
                    break;
                case Fault::Kind::Short:
                    bytes.resize(
                        bytes.size() > std::size_t(fault->param) ? bytes.size() - fault->param : 0);
                    break;
                case Fault::Kind::Drip:
                    drip = std::max(1, fault->param);
                    break;
                case Fault::Kind::Trailing:
                    // Appends alternating CR and LF; for example, trailing=3 adds 0D 0A 0D.
                    for (int i = 0; i < fault->param; ++i) bytes.push_back(i % 2 ? 0x0A : 0x0D);
                    break;
                default:
                    break;
            }
        }
        // Never earlier than the last queued chunk, so replies stay in order: after a reply
        // delayed to 1500 ms, one made at 100 ms also waits until 1500 ms.
        if (!c.output.empty()) due = std::max(due, c.output.back().dueMs);
        // Each byte becomes its own chunk, drip ms after the previous one: drip=200 sends three
        // bytes at +200, +400 and +600 ms.
        if (drip > 0) {
            for (std::uint8_t b : bytes) {
                due += drip;
                c.output.push_back({due, QByteArray(1, char(b))});
            }
        } else if (!bytes.empty()) {
            c.output.push_back({due, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<qsizetype>(bytes.size()))});
        }
        flush(c);
    }

    // Writes every chunk already due, then arms the single-shot timer for the next one. The
    // timer's timeout calls flush again, so the queue drains chunk by chunk on time.
    void flush(Client& c) {
        const std::int64_t now = nowMs();
        bool wrote = false;
        while (!c.output.empty() && c.output.front().dueMs <= now) {
            c.socket->write(c.output.front().bytes);
            c.output.pop_front();
            wrote = true;
        }
        if (wrote) c.socket->flush();
        if (!c.output.empty()) {
            c.timer->start(
                static_cast<int>(std::max<std::int64_t>(0, c.output.front().dueMs - now)));
        }
    }

    // On Unix, a zero-timeout SO_LINGER makes the abort send RST; elsewhere this is a plain abort.
    void resetConnection(Client& c) {
#ifdef Q_OS_UNIX
        linger lg{1, 0};  // close with RST instead of FIN
        ::setsockopt(static_cast<int>(c.socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lg,
                     sizeof lg);
#endif
        c.socket->abort();
    }

    SimulatedDevice& m_device;
    QTcpServer* m_server = nullptr;
    QElapsedTimer m_clock;
    std::vector<std::shared_ptr<Client>> m_clients;
};

SimulatedDevice::SimulatedDevice() = default;

SimulatedDevice::~SimulatedDevice() {
    stop();
}

// A second call returns the existing port. The blocking queued call runs listen() in the device
// thread and waits for it, which is why bound can be captured by reference. On failure, the thread
// is stopped before throwing.
quint16 SimulatedDevice::start(quint16 port) {
    if (m_server) return m_port;
    m_thread.setObjectName("vel-sim");
    m_thread.start();
    m_server = new SimServer(*this);
    m_server->moveToThread(&m_thread);
    quint16 bound = 0;
    QMetaObject::invokeMethod(
        m_server, [this, port, &bound] { bound = m_server->listen(port); },
        Qt::BlockingQueuedConnection);
    if (bound == 0) {
        stop();
        throw std::runtime_error("simulated device cannot listen on port " + std::to_string(port));
    }
    m_port = bound;
    return bound;
}

// Does nothing when the device is not started, so the destructor may follow an explicit stop. The
// blocking call shuts the server down in its own thread before that thread is asked to quit and is
// joined.
void SimulatedDevice::stop() {
    if (!m_server) return;
    QMetaObject::invokeMethod(
        m_server,
        [server = m_server] {
            server->shutdown();
            server->deleteLater();  // runs in the device thread as it finishes
        },
        Qt::BlockingQueuedConnection);
    m_server = nullptr;
    m_thread.quit();
    m_thread.wait();
    m_port = 0;
}

void SimulatedDevice::setFaults(std::vector<Fault> faults) {
    std::lock_guard lock(m_mutex);
    m_faults = std::move(faults);
}

std::vector<ReceivedFrame> SimulatedDevice::received() const {
    std::lock_guard lock(m_mutex);
    return {m_received.begin(), m_received.end()};
}

void SimulatedDevice::clearReceived() {
    std::lock_guard lock(m_mutex);
    m_received.clear();
    m_dropped = 0;
}

// Shrinking the limit drops the oldest frames and counts them: with 10 frames held and a new limit
// of 4, 6 are dropped.
void SimulatedDevice::setRecordLimit(std::size_t frames) {
    std::lock_guard lock(m_mutex);
    m_recordLimit = frames;
    while (m_received.size() > m_recordLimit) {
        m_received.pop_front();
        ++m_dropped;
    }
}

std::size_t SimulatedDevice::recordLimit() const {
    std::lock_guard lock(m_mutex);
    return m_recordLimit;
}

std::uint64_t SimulatedDevice::droppedFrames() const {
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

int SimulatedDevice::connectionCount() const {
    std::lock_guard lock(m_mutex);
    return m_connections;
}

}  // namespace vel::sim
