#include "TestSender.h"

#include "ndi/NdiRuntime.h"

#include <chrono>
#include <vector>

TestSender::TestSender(const QString &name, int framesPerSecond)
    : m_name(name)
{
    ndi::initialize();
    const QByteArray utf8 = name.toUtf8();
    const ndi::SendSettings settings{utf8.constData(), nullptr, false, false};
    m_sender = ndi::api().send_create(&settings);
    if (m_sender && framesPerSecond > 0) {
        m_running = true;
        m_thread = std::thread([this, framesPerSecond] { run(framesPerSecond); });
    }
}

TestSender::~TestSender()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
    if (m_sender)
        ndi::api().send_destroy(m_sender);
}

void TestSender::run(int framesPerSecond)
{
    constexpr int width = 640, height = 360;
    std::vector<uint8_t> pixels(size_t(width) * height * 2);
    for (size_t i = 0; i < pixels.size(); i += 2) {
        pixels[i] = 128;    // chroma
        pixels[i + 1] = 16; // video black
    }
    ndi::VideoFrame frame{};
    frame.xres = width;
    frame.yres = height;
    frame.FourCC = ndi::FourCC_UYVY;
    frame.frame_rate_N = framesPerSecond;
    frame.frame_rate_D = 1;
    frame.frame_format_type = ndi::Progressive;
    frame.p_data = pixels.data();
    frame.line_stride_in_bytes = width * 2;
    const auto period = std::chrono::microseconds(1000000 / framesPerSecond);
    auto next = std::chrono::steady_clock::now();
    while (m_running) {
        ndi::api().send_send_video_v2(m_sender, &frame);
        next += period;
        std::this_thread::sleep_until(next);
    }
}
