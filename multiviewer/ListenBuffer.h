#pragma once

#include "ndi/NdiApi.h"

#include <atomic>
#include <cstdint>
#include <vector>

// The audio of the tile listened to, on its way from the receive thread to the
// audio device: converted to the device's rate and channels on the way in,
// held in a lock-free ring (one writer, one reader), and played once a small
// jitter margin has gathered. The writer never waits: what does not fit is
// dropped. The reader gets silence while the margin refills after a gap, and
// skips ahead when the margin grows (the source's clock running faster than
// the device's), so the delay added stays near the margin.
class ListenBuffer
{
public:
    /// The margin gathered before playing, and kept: 40 ms.
    static constexpr int JitterMs = 40;
    /// What the ring holds at most: 500 ms.
    static constexpr int CapacityMs = 500;

    /// Samples for a device of this rate and channel count (1 or more).
    ListenBuffer(int deviceRate, int deviceChannels);

    /// Writer (receive thread). Planar float frames; others are ignored.
    /// Mono plays on every device channel; otherwise the first two channels
    /// play left and right.
    void push(const ndi::AudioFrame &frame);

    /// Reader. Fills `frames` device frames of interleaved floats.
    void pull(float *out, int frames);

    int rate() const { return m_rate; }
    int channels() const { return m_channels; }
    /// Device frames waiting (reader's view).
    int buffered() const;
    /// Times the reader found the ring empty while playing.
    int underruns() const { return m_underruns.load(); }
    /// Device frames dropped: the ring full on writing, or skipped to keep the margin.
    int64_t dropped() const { return m_dropped.load(); }

private:
    void write(const float *interleaved, int frames);

    const int m_rate;
    const int m_channels;
    const int m_jitterFrames;
    // In floats: the ring's size (a power of two), and what it may hold.
    const uint32_t m_capacity;
    const uint32_t m_limit;
    std::vector<float> m_ring;
    std::atomic<uint32_t> m_head{0}; // written by the writer
    std::atomic<uint32_t> m_tail{0}; // written by the reader
    std::atomic<int> m_underruns{0};
    std::atomic<int64_t> m_dropped{0};

    // Writer only: resampling state.
    int m_sourceRate = 0;
    double m_phase = 0.0;
    float m_previous[2] = {0.0f, 0.0f};
    std::vector<float> m_scratch;

    // Reader only.
    bool m_playing = false;
    int m_lowest = 0;
    int64_t m_windowFrames = 0;
};
