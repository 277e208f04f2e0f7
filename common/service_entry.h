#pragma once

namespace vel {

// The service-mode entry as the main window sees it.
class ServiceEntry {
  public:
    virtual ~ServiceEntry() = default;
    // Puts the device into service mode; failures are handled inside (message, lock).
    virtual void enter() = 0;
    // The last entry ended in an exchange failure; the normalization window must not open.
    virtual bool linkLost() const = 0;
    // The device was told to enter service mode and has not been told to leave it.
    virtual bool entered() const = 0;
    // Sends the leave request if the device is in service mode (best effort, bounded by the
    // read timeout); for every way the program ends.
    virtual void leaveIfEntered() = 0;
};

}  // namespace vel
