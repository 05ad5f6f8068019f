#include "ListenBuffer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>

ListenBuffer::ListenBuffer(int deviceRate, int deviceChannels)
    : m_rate(std::max(1, deviceRate))
    , m_channels(std::max(1, deviceChannels))
    , m_jitterFrames(m_rate * JitterMs / 1000)
    , m_capacity(std::bit_ceil(uint32_t(m_rate * CapacityMs / 1000 * m_channels)))
    , m_limit(uint32_t(m_rate * CapacityMs / 1000 * m_channels))
    , m_ring(m_capacity)
    , m_lowest(INT32_MAX)
{}

int ListenBuffer::buffered() const
{
    return int((m_head.load(std::memory_order_acquire) - m_tail.load(std::memory_order_relaxed)) / m_channels);
}

void ListenBuffer::push(const ndi::AudioFrame &audio)
{
    if (audio.FourCC != ndi::FourCC_FLTP || !audio.p_data || audio.no_samples < 1 || audio.no_channels < 1
        || audio.sample_rate < 1000 || audio.sample_rate > 384000)
        return;
    const std::ptrdiff_t stride = audio.channel_stride_in_bytes / 4;
    if (audio.no_channels > 1 && stride < audio.no_samples)
        return;
    if (audio.sample_rate != m_sourceRate) {
        m_sourceRate = audio.sample_rate;
        m_phase = 0.0;
        m_previous[0] = m_previous[1] = 0.0f;
    }
    const int n = audio.no_samples;
    const float *left = reinterpret_cast<const float *>(audio.p_data);
    const float *right = audio.no_channels > 1 ? left + stride : left;
    // Index 0 is the last sample of the previous frame, 1 the first of this one.
    auto sample = [](const float *channel, float previous, int i) {
        if (i == 0)
            return previous;
        float value;
        std::memcpy(&value, channel + (i - 1), sizeof value);
        return std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f;
    };

    // Linear interpolation between the source's samples at the device's rate.
    const double step = double(m_sourceRate) / m_rate;
    const int most = int(std::ceil((n + 1) / step)) + 1;
    m_scratch.resize(size_t(most) * m_channels);
    int frames = 0;
    double p = m_phase;
    while (p < n && frames < most) {
        const int i = int(p);
        const float t = float(p - i);
        const float l = sample(left, m_previous[0], i) * (1 - t) + sample(left, m_previous[0], i + 1) * t;
        const float r = sample(right, m_previous[1], i) * (1 - t) + sample(right, m_previous[1], i + 1) * t;
        float *out = m_scratch.data() + size_t(frames) * m_channels;
        if (m_channels == 1) {
            out[0] = 0.5f * (l + r);
        } else {
            out[0] = l;
            out[1] = r;
            std::fill(out + 2, out + m_channels, 0.0f);
        }
        ++frames;
        p += step;
    }
    m_phase = p - n;
    m_previous[0] = sample(left, m_previous[0], n);
    m_previous[1] = sample(right, m_previous[1], n);
    write(m_scratch.data(), frames);
}

void ListenBuffer::write(const float *interleaved, int frames)
{
    const uint32_t head = m_head.load(std::memory_order_relaxed);
    const uint32_t tail = m_tail.load(std::memory_order_acquire);
    const uint32_t room = m_limit - std::min(m_limit, head - tail);
    const uint32_t wanted = uint32_t(frames) * m_channels;
    const uint32_t count = std::min(wanted, room - room % m_channels);
    for (uint32_t i = 0; i < count; ++i)
        m_ring[(head + i) & (m_capacity - 1)] = interleaved[i];
    m_head.store(head + count, std::memory_order_release);
    if (count < wanted)
        m_dropped += (wanted - count) / m_channels;
}

void ListenBuffer::pull(float *out, int frames)
{
    const uint32_t tail = m_tail.load(std::memory_order_relaxed);
    const uint32_t head = m_head.load(std::memory_order_acquire);
    int available = int((head - tail) / m_channels);
    if (!m_playing) {
        if (available < m_jitterFrames) {
            std::fill(out, out + size_t(frames) * m_channels, 0.0f);
            return;
        }
        m_playing = true;
        m_lowest = INT32_MAX;
        m_windowFrames = 0;
    }
    const int take = std::min(available, frames);
    const uint32_t count = uint32_t(take) * m_channels;
    for (uint32_t i = 0; i < count; ++i)
        out[i] = m_ring[(tail + i) & (m_capacity - 1)];
    std::fill(out + count, out + size_t(frames) * m_channels, 0.0f);
    uint32_t next = tail + count;
    available -= take;
    if (take < frames) {
        ++m_underruns;
        m_playing = false;
    } else {
        // Over a second of reads, the lowest level above the margin is delay
        // that never drains: skip it.
        m_lowest = std::min(m_lowest, available);
        m_windowFrames += frames;
        if (m_windowFrames >= m_rate) {
            const int excess = m_lowest - m_jitterFrames;
            if (excess > m_rate / 100) {
                next += uint32_t(excess) * m_channels;
                m_dropped += excess;
            }
            m_lowest = INT32_MAX;
            m_windowFrames = 0;
        }
    }
    m_tail.store(next, std::memory_order_release);
}
