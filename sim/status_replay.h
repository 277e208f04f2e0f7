#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/device_model.h"

namespace vel::sim {

// A recorded run of statuses that the simulated device answers with instead of its own: the
// status request at time t after the first one gets the row recorded at or before t × speed.
// A row recorded without an answer is answered with silence; a row recorded with a bad CRC is
// sent with it. After the last row the recording starts over (loop) or its last row stays.
class StatusReplay {
  public:
    struct Frame {
        std::int64_t atMs = 0;  // since the recording started; never decreasing
        Status status{};
        bool silent = false;
    };

    StatusReplay(std::vector<Frame> frames, double speed = 1.0, bool loop = false);

    // The row for a request `sinceFirstMs` after the first request; none when the recording is
    // empty.
    const Frame* at(std::int64_t sinceFirstMs) const;
    std::size_t size() const { return m_frames.size(); }
    std::int64_t durationMs() const { return m_frames.empty() ? 0 : m_frames.back().atMs; }

  private:
    std::vector<Frame> m_frames;
    double m_speed;
    bool m_loop;
};

}  // namespace vel::sim
