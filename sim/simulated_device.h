#pragma once

#include <QByteArray>
#include <QThread>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "sim/device_model.h"
#include "sim/fault.h"

namespace vel::sim {

struct ReceivedFrame {
    std::int64_t atUs = 0;  // microseconds since the device started
    QByteArray bytes;
    bool isData = false;  // a block-write data frame rather than a request frame
    double atMs() const { return static_cast<double>(atUs) / 1000.0; }
};

class SimServer;

// The simulated device: a TCP server on 127.0.0.1 running in its own thread, so that a tool in
// the same process can block on a read while the device answers. Every public method is
// thread-safe.
class SimulatedDevice {
  public:
    SimulatedDevice();
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Listens on 127.0.0.1:port (0 picks a free port) and returns the port; throws on failure.
    quint16 start(quint16 port = 0);
    void stop();
    quint16 port() const { return m_port; }

    void setFaults(std::vector<Fault> faults);
    void clearFaults() { setFaults({}); }

    // The newest frames received, oldest first. The record is a ring of recordLimit() frames so
    // that a long session (the demo, vel-sim) does not grow with it; older frames are dropped and
    // counted. A limit of 0 records nothing.
    static constexpr std::size_t kDefaultRecordLimit = 16384;
    std::vector<ReceivedFrame> received() const;
    void clearReceived();
    void setRecordLimit(std::size_t frames);
    std::size_t recordLimit() const;
    // Frames dropped from the record since the last clearReceived().
    std::uint64_t droppedFrames() const;
    int connectionCount() const;

    // Runs `fn` on the model under the device's lock.
    template <typename Fn>
    auto withModel(Fn&& fn) {
        std::lock_guard lock(m_mutex);
        return fn(m_model);
    }

  private:
    friend class SimServer;

    mutable std::mutex m_mutex;
    DeviceModel m_model;
    std::vector<Fault> m_faults;
    std::deque<ReceivedFrame> m_received;
    std::size_t m_recordLimit = kDefaultRecordLimit;
    std::uint64_t m_dropped = 0;
    int m_connections = 0;
    quint16 m_port = 0;
    QThread m_thread;
    SimServer* m_server = nullptr;
};

}  // namespace vel::sim
