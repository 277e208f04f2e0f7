/*
 * Holds a recorded status run with times rebased to its first row and made non-decreasing. at()
 * scales a request's time by the speed, wraps it when looping, and binary-searches for the last
 * row at or before it.
 */
#include "sim/status_replay.h"

#include <algorithm>
#include <cmath>

namespace vel::sim {

StatusReplay::StatusReplay(std::vector<Frame> frames, double speed, bool loop)
    : m_frames(std::move(frames)), m_speed(speed > 0 ? speed : 1.0), m_loop(loop) {
    // Times from the first row, never going back.
    if (m_frames.empty()) return;
    const std::int64_t first = m_frames.front().atMs;
    std::int64_t last = 0;
    for (Frame& f : m_frames) {
        // For example, times 1000, 1500 and 1400 become 0, 500 and 500.
        f.atMs = std::max(f.atMs - first, last);
        last = f.atMs;
    }
}

const StatusReplay::Frame* StatusReplay::at(std::int64_t sinceFirstMs) const {
    if (m_frames.empty()) return nullptr;
    auto t = static_cast<std::int64_t>(
        std::llround(double(std::max<std::int64_t>(sinceFirstMs, 0)) * m_speed));
    const std::int64_t span = durationMs();
    if (m_loop && span > 0) {
        // One row's interval past the end before the first row comes again.
        const std::int64_t step =
            m_frames.size() > 1
                ? std::max<std::int64_t>(1, span / std::int64_t(m_frames.size() - 1))
                : 1;
        // For example, a span of 1000 over 5 rows gives a step of 250, so t = 1300 wraps to 50.
        t %= span + step;
    }
    auto it = std::upper_bound(m_frames.begin(), m_frames.end(), t,
                               [](std::int64_t v, const Frame& f) { return v < f.atMs; });
    if (it == m_frames.begin()) return &m_frames.front();
    return &*std::prev(it);
}

}  // namespace vel::sim
