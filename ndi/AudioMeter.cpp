#include "AudioMeter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

double AudioMeter::decibels(float peak) { return peak > SilentPeak ? 20.0 * std::log10(double(peak)) : SilenceDb; }

float AudioMeter::add(const ndi::AudioFrame &audio, Clock::time_point now)
{
    if (audio.no_channels < 1)
        return 0.0f;
    if (audio.no_channels != m_channels) {
        reset();
        m_channels = audio.no_channels;
    }
    if (audio.FourCC != ndi::FourCC_FLTP || !audio.p_data || audio.no_samples < 1)
        return 0.0f;
    const std::ptrdiff_t stride = audio.channel_stride_in_bytes / 4;
    if (audio.no_channels > 1 && stride < audio.no_samples)
        return 0.0f;
    const int bars = std::min(audio.no_channels, MaxBars);
    float framePeak = 0.0f;
    for (int c = 0; c < audio.no_channels; ++c) {
        const uint8_t *channel = audio.p_data + std::ptrdiff_t(c) * stride * 4;
        float peak = 0.0f;
        for (int s = 0; s < audio.no_samples; ++s) {
            float sample;
            std::memcpy(&sample, channel + std::ptrdiff_t(s) * 4, sizeof sample);
            const float magnitude = std::fabs(sample);
            if (magnitude > peak && std::isfinite(magnitude))
                peak = magnitude;
        }
        framePeak = std::max(framePeak, peak);
        // Beyond eight channels the last bar stands for the loudest of the rest.
        const int bar = std::min(c, bars - 1);
        m_window[bar] = std::max(m_window[bar], peak);
        if (peak >= m_hold[bar]) {
            m_hold[bar] = peak;
            m_holdSince[bar] = now;
        }
        if (peak >= 1.0f) {
            m_clipped[bar] = true;
            m_clipSince[bar] = now;
        }
    }
    return framePeak;
}

AudioMeter::Reading AudioMeter::take(Clock::time_point now)
{
    Reading reading;
    reading.channels = m_channels;
    reading.level.fill(float(SilenceDb));
    reading.hold.fill(float(SilenceDb));
    for (int bar = 0; bar < reading.bars(); ++bar) {
        if (now - m_holdSince[bar] > HoldTime) {
            // The held peak has had its time: it starts again from what plays now.
            m_hold[bar] = m_window[bar];
            m_holdSince[bar] = now;
        }
        if (m_clipped[bar] && now - m_clipSince[bar] > HoldTime)
            m_clipped[bar] = false;
        reading.level[bar] = float(decibels(m_window[bar]));
        reading.hold[bar] = float(decibels(m_hold[bar]));
        if (m_clipped[bar])
            reading.clips |= uint8_t(1u << bar);
        m_window[bar] = 0.0f;
    }
    return reading;
}

void AudioMeter::reset() { *this = AudioMeter(); }
