#include "TestSender.h"

#include <chrono>
#include <cmath>
#include <cstring>

namespace hlr::test {

TestSender::TestSender(const QString &sourcePart, bool clockVideo)
{
    ndi::initialize();
    const QByteArray name = sourcePart.toUtf8();
    ndi::SendSettings settings{};
    settings.p_ndi_name = name.constData();
    settings.clock_video = clockVideo;
    settings.clock_audio = false;
    m_sender = ndi::api().send_create(&settings);
}

TestSender::~TestSender()
{
    stopRepeating();
    if (m_sender)
        ndi::api().send_destroy(m_sender);
}

QString TestSender::name() const
{
    const auto name = ndi::senderName(m_sender);
    return name ? QString::fromStdString(*name) : QString();
}

int TestSender::connections() const { return ndi::senderConnections(m_sender).value_or(0); }

void TestSender::sendFrame(int width, int height, ndi::VideoFourCC fourcc, int stride,
                           const std::vector<uint8_t> &pixels, int rateN, int rateD)
{
    if (!m_sender)
        return;
    ndi::VideoFrame frame{};
    frame.xres = width;
    frame.yres = height;
    frame.FourCC = fourcc;
    frame.frame_rate_N = rateN;
    frame.frame_rate_D = rateD;
    frame.frame_format_type = ndi::Progressive;
    frame.timecode = m_timecode.load();
    frame.p_data = const_cast<uint8_t *>(pixels.data());
    frame.line_stride_in_bytes = stride;
    std::lock_guard lock(m_sendMutex);
    ndi::api().send_send_video_v2(m_sender, &frame);
}

void TestSender::sendUyvy(int width, int height, uint8_t y, uint8_t cb, uint8_t cr)
{
    const int stride = (width + 1) / 2 * 4;
    std::vector<uint8_t> pixels(size_t(stride) * height);
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        pixels[i] = cb;
        pixels[i + 1] = y;
        pixels[i + 2] = cr;
        pixels[i + 3] = y;
    }
    sendFrame(width, height, ndi::FourCC_UYVY, stride, pixels);
}

void TestSender::sendBgrx(int width, int height, uint8_t b, uint8_t g, uint8_t r, ndi::VideoFourCC fourcc)
{
    const int stride = width * 4;
    std::vector<uint8_t> pixels(size_t(stride) * height);
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        pixels[i] = b;
        pixels[i + 1] = g;
        pixels[i + 2] = r;
        pixels[i + 3] = 255;
    }
    sendFrame(width, height, fourcc, stride, pixels);
}

void TestSender::sendAudio(float peakSample, int channels, int samples, int sampleRate)
{
    if (!m_sender)
        return;
    std::vector<float> data(size_t(channels) * samples, 0.0f);
    data.back() = peakSample;
    sendPlanar(data, channels, samples, sampleRate);
}

void TestSender::sendTone(double dbfs, int channels, int samples, int sampleRate)
{
    if (!m_sender)
        return;
    const double amplitude = std::pow(10.0, dbfs / 20.0);
    std::vector<float> data(size_t(channels) * samples);
    for (int c = 0; c < channels; ++c) {
        for (int s = 0; s < samples; ++s)
            data[size_t(c) * samples + s] = float(amplitude * std::sin(2 * M_PI * 1000.0 * s / sampleRate));
    }
    sendPlanar(data, channels, samples, sampleRate);
}

void TestSender::sendPlanar(std::vector<float> &data, int channels, int samples, int sampleRate)
{
    ndi::AudioFrame frame{};
    frame.sample_rate = sampleRate;
    frame.no_channels = channels;
    frame.no_samples = samples;
    frame.timecode = ndi::TimecodeSynthesize;
    frame.FourCC = ndi::FourCC_FLTP;
    frame.p_data = reinterpret_cast<uint8_t *>(data.data());
    frame.channel_stride_in_bytes = samples * int(sizeof(float));
    std::lock_guard lock(m_sendMutex);
    ndi::api().send_send_audio_v3(m_sender, &frame);
}

void TestSender::repeatUyvy(int width, int height, uint8_t y, int intervalMs, int rateN, int rateD, uint8_t cb,
                            uint8_t cr)
{
    stopRepeating();
    const int stride = (width + 1) / 2 * 4;
    std::vector<uint8_t> pixels(size_t(stride) * height);
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        pixels[i] = cb;
        pixels[i + 1] = y;
        pixels[i + 2] = cr;
        pixels[i + 3] = y;
    }
    m_repeat = true;
    m_repeater = std::thread([this, width, height, stride, pixels = std::move(pixels), intervalMs, rateN, rateD] {
        while (m_repeat) {
            sendFrame(width, height, ndi::FourCC_UYVY, stride, pixels, rateN, rateD);
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
        }
    });
}

void TestSender::stopRepeating()
{
    m_repeat = false;
    if (m_repeater.joinable())
        m_repeater.join();
}

} // namespace hlr::test
