#pragma once

#include "NdiApi.h"

#include <array>
#include <chrono>
#include <cstdint>

// Per-channel peak levels of a source's audio, for the tiles' meters. One bar
// per channel up to eight; a source with more channels shows its first seven
// and an eighth bar for the loudest of the rest. Each bar holds its highest
// peak for two seconds, and a clip (a sample at full scale) marks it as long.
// Used by one thread at a time (the receive thread).
class AudioMeter
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int MaxBars = 8;
    static constexpr Clock::duration HoldTime = std::chrono::seconds(2);
    /// At or below: silence, reported as SilenceDb.
    static constexpr float SilentPeak = 0.00003f;
    static constexpr double SilenceDb = -90.0;

    struct Reading
    {
        /// Channels of the source; 0 when no audio was measured.
        int channels = 0;
        /// Peak of each bar since the previous reading, in dBFS.
        std::array<float, MaxBars> level{};
        /// Held peak of each bar, in dBFS.
        std::array<float, MaxBars> hold{};
        /// Bit per bar: a clip within the hold time.
        uint8_t clips = 0;

        int bars() const { return channels < MaxBars ? channels : MaxBars; }
        bool operator==(const Reading &) const = default;
    };

    /// dBFS of a linear peak, SilenceDb at or below SilentPeak.
    static double decibels(float peak);

    /// Measures one frame and returns its peak over every channel (linear).
    /// Frames other than planar float, and frames whose channels overlap,
    /// measure as silence.
    float add(const ndi::AudioFrame &frame, Clock::time_point now);
    /// The levels since the last reading and the holds as they stand at `now`.
    Reading take(Clock::time_point now);
    void reset();

private:
    int m_channels = 0;
    std::array<float, MaxBars> m_window{};
    std::array<float, MaxBars> m_hold{};
    std::array<Clock::time_point, MaxBars> m_holdSince{};
    std::array<Clock::time_point, MaxBars> m_clipSince{};
    std::array<bool, MaxBars> m_clipped{};
};
