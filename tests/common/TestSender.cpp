#include "TestSender.h"

#include <chrono>
#include <cstring>

namespace hlr::test {

TestSender::TestSender(const QString &sourcePart, bool clockVideo)
{
    NDIlib_initialize();
    const QByteArray name = sourcePart.toUtf8();
    NDIlib_send_create_t settings{};
    settings.p_ndi_name = name.constData();
    settings.clock_video = clockVideo;
    settings.clock_audio = false;
    m_sender = NDIlib_send_create(&settings);
}

TestSender::~TestSender()
{
    stopRepeating();
    if (m_sender)
        NDIlib_send_destroy(m_sender);
}

QString TestSender::name() const
{
    const char *name = m_sender ? NDIrt_send_get_name(m_sender) : nullptr;
    return name ? QString::fromUtf8(name) : QString();
}

int TestSender::connections() const
{
    return m_sender ? NDIrt_send_get_no_connections(m_sender) : 0;
}

void TestSender::sendFrame(int width, int height, NDIlib_FourCC_video_type_e fourcc, int stride,
                           const std::vector<uint8_t> &pixels, int rateN, int rateD)
{
    if (!m_sender)
        return;
    NDIlib_video_frame_v2_t frame{};
    frame.xres = width;
    frame.yres = height;
    frame.FourCC = fourcc;
    frame.frame_rate_N = rateN;
    frame.frame_rate_D = rateD;
    frame.frame_format_type = NDIlib_frame_format_type_progressive;
    frame.timecode = NDIlib_send_timecode_synthesize;
    frame.p_data = const_cast<uint8_t *>(pixels.data());
    frame.line_stride_in_bytes = stride;
    std::lock_guard lock(m_sendMutex);
    NDIlib_send_send_video_v2(m_sender, &frame);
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
    sendFrame(width, height, NDIlib_FourCC_video_type_UYVY, stride, pixels);
}

void TestSender::sendBgrx(int width, int height, uint8_t b, uint8_t g, uint8_t r,
                          NDIlib_FourCC_video_type_e fourcc)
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

void TestSender::sendAudio(float peakSample, int channels, int samples)
{
    if (!m_sender)
        return;
    std::vector<float> data(size_t(channels) * samples, 0.0f);
    data.back() = peakSample;
    NDIlib_audio_frame_v3_t frame{};
    frame.sample_rate = 48000;
    frame.no_channels = channels;
    frame.no_samples = samples;
    frame.timecode = NDIlib_send_timecode_synthesize;
    frame.FourCC = NDIlib_FourCC_audio_type_FLTP;
    frame.p_data = reinterpret_cast<uint8_t *>(data.data());
    frame.channel_stride_in_bytes = samples * int(sizeof(float));
    std::lock_guard lock(m_sendMutex);
    NDIlib_send_send_audio_v3(m_sender, &frame);
}

void TestSender::repeatUyvy(int width, int height, uint8_t y, int intervalMs, int rateN, int rateD)
{
    stopRepeating();
    const int stride = (width + 1) / 2 * 4;
    std::vector<uint8_t> pixels(size_t(stride) * height);
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
        pixels[i] = 128;
        pixels[i + 1] = y;
        pixels[i + 2] = 128;
        pixels[i + 3] = y;
    }
    m_repeat = true;
    m_repeater = std::thread([this, width, height, stride, pixels = std::move(pixels), intervalMs, rateN, rateD] {
        while (m_repeat) {
            sendFrame(width, height, NDIlib_FourCC_video_type_UYVY, stride, pixels, rateN, rateD);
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
