#pragma once

#include <QByteArray>
#include <QThread>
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
    double atMs() const { return atUs / 1000.0; }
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

    std::vector<ReceivedFrame> received() const;
    void clearReceived();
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
    std::vector<ReceivedFrame> m_received;
    int m_connections = 0;
    quint16 m_port = 0;
    QThread m_thread;
    SimServer* m_server = nullptr;
};

}  // namespace vel::sim
