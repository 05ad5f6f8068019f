/*
 * Feeds audio frames to libebur128 and reads loudness and peaks back in LUFS and dBTP. add() opens
 * a library state for the frame's format when needed, interleaves the planar samples and keeps the
 * highest recent peak; take() converts what has gathered and clears that recent peak, so each
 * reading starts a new interval for it. The state, channel count and rate change together, in
 * open() and reset().
 */
#include "LoudnessMeter.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Mode S brings the momentary loudness with it. The histogram keeps the integrated loudness in
// fixed memory, instead of a list of blocks that grows with running time.
constexpr int kMode = EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;

// One of the library's loudness readings; None below the gate or on an error.
double lufs(int (*read)(ebur128_state *, double *), ebur128_state *st)
{
    double value = 0.0;
    return read(st, &value) == EBUR128_SUCCESS && std::isfinite(value) ? value : LoudnessMeter::None;
}

// Full scale, 1.0, gives 0 dBTP and 0.5 about −6.02; zero has no logarithm and gives None.
double dbtp(double linear)
{
    return linear > 0.0 && std::isfinite(linear) ? 20.0 * std::log10(linear) : LoudnessMeter::None;
}

} // namespace

struct LoudnessMeter::State
{
    ebur128_state *st;
};

void LoudnessMeter::StateDeleter::operator()(State *state) const
{
    ebur128_destroy(&state->st);
    delete state;
}

LoudnessMeter::LoudnessMeter() = default;

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const ndi::AudioFrame &audio)
{
    if (audio.no_channels < 1 || audio.sample_rate < 1)
        return;
    const int channels = std::min(audio.no_channels, MaxChannels);
    // A new format discards the measure so far. After a failed open() m_state is empty, so the
    // next frame tries again.
    if ((!m_state || channels != m_channels || audio.sample_rate != m_rate) && !open(channels, audio.sample_rate))
        return;
    if (audio.FourCC != ndi::FourCC_FLTP || !audio.p_data || audio.no_samples < 1)
        return;
    const std::ptrdiff_t stride = audio.channel_stride_in_bytes;
    // At 480 samples a channel fills 1920 bytes. A lone channel starts at offset 0 whatever the
    // stride, so mono is exempt.
    if (audio.no_channels > 1 && stride < std::ptrdiff_t(audio.no_samples) * 4)
        return;
    const size_t samples = size_t(audio.no_samples);
    m_interleaved.resize(samples * size_t(channels));
    for (int c = 0; c < channels; ++c) {
        const uint8_t *channel = audio.p_data + std::ptrdiff_t(c) * stride;
        float *out = m_interleaved.data() + c;
        for (size_t s = 0; s < samples; ++s) {
            float sample;
            // Copied bytewise because the data may not be aligned for a float.
            std::memcpy(&sample, channel + s * 4, sizeof sample);
            // One NaN would stay in the filters for good.
            out[s * size_t(channels)] = std::isfinite(sample) ? sample : 0.0f;
        }
    }
    if (ebur128_add_frames_float(m_state->st, m_interleaved.data(), samples) != EBUR128_SUCCESS)
        return;
    // The library gives the peak of the last call alone, so the highest is gathered here until
    // take().
    for (int c = 0; c < channels; ++c) {
        double peak = 0.0;
        if (ebur128_prev_true_peak(m_state->st, unsigned(c), &peak) == EBUR128_SUCCESS)
            m_recentPeak = std::max(m_recentPeak, peak);
    }
}

LoudnessMeter::Reading LoudnessMeter::take()
{
    Reading reading;
    if (!m_state)
        return reading;
    ebur128_state *st = m_state->st;
    reading.channels = m_channels;
    reading.momentary = lufs(ebur128_loudness_momentary, st);
    reading.shortTerm = lufs(ebur128_loudness_shortterm, st);
    reading.integrated = lufs(ebur128_loudness_global, st);
    double peak = 0.0;
    for (int c = 0; c < m_channels; ++c) {
        double channel = 0.0;
        if (ebur128_true_peak(st, unsigned(c), &channel) == EBUR128_SUCCESS)
            peak = std::max(peak, channel);
    }
    reading.truePeak = dbtp(peak);
    reading.recentTruePeak = dbtp(m_recentPeak);
    m_recentPeak = 0.0;
    return reading;
}

void LoudnessMeter::resetIntegrated()
{
    // The library keeps no reset of its own: a new state of the same format.
    if (m_state)
        open(m_channels, m_rate);
}

bool LoudnessMeter::open(int channels, int rate)
{
    ebur128_state *st = ebur128_init(unsigned(channels), unsigned(rate), kMode);
    m_state.reset(st ? new State{st} : nullptr);
    m_channels = m_state ? channels : 0;
    m_rate = m_state ? rate : 0;
    m_recentPeak = 0.0;
    // Counts the one channel twice, which adds about 3 LU.
    if (st && channels == 1)
        ebur128_set_channel(st, 0, EBUR128_DUAL_MONO);
    return m_state != nullptr;
}

void LoudnessMeter::reset()
{
    m_state.reset();
    m_channels = 0;
    m_rate = 0;
    m_recentPeak = 0.0;
}
