#pragma once

#include <chrono>
#include <cstdint>

namespace ndirt {

// Paces a stream of units (video frames, audio samples) to a rate given as a
// fraction of units per second. Due times count from the start of the run, so
// late wake-ups never add up to drift; a rate change or a long stall starts a
// new run.
//
// The rate and the units come from whoever made the frame, a peer on the
// network included, so no call waits longer than kMaxWait: a frame that claims
// to last longer (one frame an hour, audio at 1 Hz) is paced as lasting kMaxWait.
class Clock
{
public:
    // Blocks until `units` more units may leave at `rateN / rateD` per second.
    // The first call of a run returns at once.
    void pace(int64_t units, int64_t rateN, int64_t rateD);
    void reset() { m_running = false; }

    static constexpr std::chrono::milliseconds kMaxWait{250};

private:
    using clock = std::chrono::steady_clock;
    clock::time_point m_start;
    int64_t m_sent = 0;
    int64_t m_rateN = 0;
    int64_t m_rateD = 0;
    bool m_running = false;
};

} // namespace ndirt
