/*
 * Feeds an audio output from a ListenBuffer: each read is cut to whole frames, pulled as floats
 * into a scratch vector, scaled by the atomic gain and written as float or 16-bit samples.
 */
#include "ListenStream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

ListenStream::ListenStream(std::shared_ptr<ListenBuffer> buffer, const QAudioFormat &format, QObject *parent)
    : QIODevice(parent)
    , m_buffer(std::move(buffer))
    , m_format(format)
{}

qint64 ListenStream::bytesAvailable() const
{
    // A live stream: there is always the next moment to play.
    return m_format.bytesForFrames(m_buffer->rate() / 10) + QIODevice::bytesAvailable();
}

qint64 ListenStream::readData(char *data, qint64 maxSize)
{
    const int bytesPerFrame = m_format.bytesPerFrame();
    if (bytesPerFrame <= 0)
        return 0;
    // The cap keeps the conversion to int in range; a maxSize shorter than one frame gives 0
    // frames and a return of 0.
    const int frames = int(std::min<qint64>(maxSize / bytesPerFrame, 1 << 20));
    const int channels = m_buffer->channels();
    m_scratch.resize(size_t(frames) * channels);
    m_buffer->pull(m_scratch.data(), frames);
    const size_t count = m_scratch.size();
    const float gain = m_gain.load();
    if (m_format.sampleFormat() == QAudioFormat::Float) {
        float *out = reinterpret_cast<float *>(data);
        for (size_t i = 0; i < count; ++i) {
            const float value = m_scratch[i] * gain;
            std::memcpy(out + i, &value, sizeof value);
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            // Clamped before scaling, so a loud sample saturates instead of wrapping: 1.5 becomes
            // 1.0, then 32767.
            const int16_t value = int16_t(std::lround(std::clamp(m_scratch[i] * gain, -1.0f, 1.0f) * 32767.0f));
            std::memcpy(data + 2 * i, &value, sizeof value);
        }
    }
    return qint64(frames) * bytesPerFrame;
}
