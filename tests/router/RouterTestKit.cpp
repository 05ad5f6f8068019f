#include "RouterTestKit.h"

#include <QDeadlineTimer>

#include <chrono>
#include <cstring>
#include <vector>

namespace hlr::test {

namespace {

template<typename Match>
QString pollSources(const Match &match, int timeoutMs, bool wantPresent)
{
    NDIlib_find_create_t settings{true, nullptr, nullptr};
    NDIlib_find_instance_t finder = NDIlib_find_create_v2(&settings);
    if (!finder)
        return {};
    QString found;
    bool present = false;
    QDeadlineTimer deadline(timeoutMs);
    do {
        NDIlib_find_wait_for_sources(finder, 100);
        uint32_t count = 0;
        const NDIlib_source_t *sources = NDIlib_find_get_current_sources(finder, &count);
        present = false;
        for (uint32_t i = 0; i < count; ++i) {
            const QString name = QString::fromUtf8(sources[i].p_ndi_name);
            if (match(name)) {
                found = name;
                present = true;
            }
        }
    } while (present != wantPresent && !deadline.hasExpired());
    NDIlib_find_destroy(finder);
    if (present != wantPresent)
        return wantPresent ? QString() : QStringLiteral("!");
    return wantPresent ? found : QString();
}

} // namespace

QString findSource(const QString &shortName, int timeoutMs)
{
    const QString suffix = QLatin1Char('(') + shortName + QLatin1Char(')');
    return pollSources([&](const QString &n) { return n.endsWith(suffix); }, timeoutMs, true);
}

bool waitSourceGone(const QString &shortName, int timeoutMs)
{
    const QString suffix = QLatin1Char('(') + shortName + QLatin1Char(')');
    return pollSources([&](const QString &n) { return n.endsWith(suffix); }, timeoutMs, false).isEmpty();
}

TestSource::TestSource(const QString &name, QRgb colour, int width, int height, int fps)
    : m_name(name.toUtf8())
    , m_width(width)
    , m_height(height)
    , m_fps(fps)
    , m_colour(colour)
{
    NDIlib_initialize();
    start();
    m_fullName = findSource(name);
}

TestSource::~TestSource()
{
    stop();
}

void TestSource::start()
{
    if (m_thread.joinable())
        return;
    NDIlib_send_create_t settings{m_name.constData(), nullptr, false, false};
    NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
    if (!sender)
        return;
    m_running = true;
    m_thread = std::thread(&TestSource::run, this, sender);
}

void TestSource::stop()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
}

void TestSource::run(NDIlib_send_instance_t sender)
{
    std::vector<uint8_t> pixels(size_t(m_width) * m_height * 4);
    constexpr int samples = 1920;
    std::vector<float> tone(samples * 2, 0.25f);
    const auto period = std::chrono::microseconds(1000000 / m_fps);
    auto next = std::chrono::steady_clock::now();
    while (m_running.load()) {
        const QRgb c = m_colour.load();
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = uint8_t(qBlue(c));
            pixels[i + 1] = uint8_t(qGreen(c));
            pixels[i + 2] = uint8_t(qRed(c));
            pixels[i + 3] = 255;
        }
        NDIlib_video_frame_v2_t video{};
        video.xres = m_width;
        video.yres = m_height;
        video.FourCC = NDIlib_FourCC_video_type_BGRX;
        video.frame_rate_N = m_fps;
        video.frame_rate_D = 1;
        video.frame_format_type = NDIlib_frame_format_type_progressive;
        video.timecode = m_sent.load() + 1;
        video.p_data = pixels.data();
        video.line_stride_in_bytes = m_width * 4;
        NDIlib_send_send_video_v2(sender, &video);
        ++m_sent;

        NDIlib_audio_frame_v3_t audio{};
        audio.sample_rate = 48000;
        audio.no_channels = 2;
        audio.no_samples = samples;
        audio.timecode = NDIlib_send_timecode_synthesize;
        audio.FourCC = NDIlib_FourCC_audio_type_FLTP;
        audio.p_data = reinterpret_cast<uint8_t *>(tone.data());
        audio.channel_stride_in_bytes = samples * int(sizeof(float));
        NDIlib_send_send_audio_v3(sender, &audio);

        next += period;
        std::this_thread::sleep_until(next);
    }
    NDIlib_send_destroy(sender);
}

QRgb Picture::bgrx(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return 0;
    const size_t at = size_t(y) * size_t(stride) + size_t(x) * 4;
    if (at + 3 > data.size())
        return 0;
    const uint8_t *p = data.data() + at;
    return qRgb(p[2], p[1], p[0]);
}

TestWatcher::TestWatcher(const QString &fullName)
{
    NDIlib_initialize();
    const QByteArray name = fullName.toUtf8();
    NDIlib_recv_create_v3_t settings{};
    settings.source_to_connect_to.p_ndi_name = name.constData();
    settings.color_format = NDIlib_recv_color_format_BGRX_BGRA;
    settings.bandwidth = NDIlib_recv_bandwidth_highest;
    NDIlib_recv_instance_t recv = NDIlib_recv_create_v3(&settings);
    if (recv)
        m_thread = std::thread(&TestWatcher::run, this, recv);
}

TestWatcher::~TestWatcher()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
}

void TestWatcher::run(NDIlib_recv_instance_t recv)
{
    while (m_running.load()) {
        NDIlib_video_frame_v2_t video{};
        NDIlib_audio_frame_v3_t audio{};
        switch (NDIlib_recv_capture_v3(recv, &video, &audio, nullptr, 50)) {
        case NDIlib_frame_type_video: {
            Picture picture;
            picture.width = video.xres;
            picture.height = video.yres;
            picture.fourcc = video.FourCC;
            picture.stride = video.line_stride_in_bytes;
            picture.timecode = video.timecode;
            if (video.p_data && video.yres > 0 && video.line_stride_in_bytes > 0)
                picture.data.assign(video.p_data,
                                    video.p_data + size_t(video.line_stride_in_bytes) * size_t(video.yres));
            NDIlib_recv_free_video_v2(recv, &video);
            std::lock_guard lock(m_mutex);
            m_last = std::move(picture);
            m_timecodes.push_back(m_last.timecode);
            ++m_frames;
            break;
        }
        case NDIlib_frame_type_audio:
            NDIlib_recv_free_audio_v3(recv, &audio);
            ++m_audioFrames;
            break;
        default:
            break;
        }
    }
    NDIlib_recv_destroy(recv);
}

Picture TestWatcher::last() const
{
    std::lock_guard lock(m_mutex);
    return m_last;
}

std::vector<int64_t> TestWatcher::timecodes() const
{
    std::lock_guard lock(m_mutex);
    return m_timecodes;
}

void TestWatcher::reset()
{
    std::lock_guard lock(m_mutex);
    m_last = Picture();
    m_timecodes.clear();
    m_frames = 0;
    m_audioFrames = 0;
}

} // namespace hlr::test
