#pragma once

#include <cstdint>
#include <span>

namespace vel::link {

// The one connection to the device. All failures throw LinkError. A read may run the calling
// thread's event loop while it waits (see TcpTransport).
class Transport {
  public:
    static constexpr int kReadTimeoutMs = 1000;

    virtual ~Transport() = default;
    virtual void write(std::span<const std::uint8_t> bytes) = 0;
    // Fills all of `dest` or throws; waits at most kReadTimeoutMs at a time while bytes are
    // missing. `dest` is left untouched when the read fails.
    virtual void readExact(std::span<std::uint8_t> dest) = 0;
    // Drops whatever has been received and not yet read.
    virtual void discardInput() = 0;
    virtual bool isOpen() const = 0;
};

}  // namespace vel::link
