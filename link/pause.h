#pragma once

namespace vel::link {

// A wait of `ms` milliseconds during which the user interface keeps processing events, so
// handlers of the open window may run in the middle of a request sequence.
class Pause {
  public:
    virtual ~Pause() = default;
    virtual void pause(int ms) = 0;
};

class ResponsivePause : public Pause {
  public:
    void pause(int ms) override;
};

}  // namespace vel::link
