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
    ndi::FindSettings settings{true, nullptr, nullptr};
    ndi::FindInstance finder = ndi::api().find_create_v2(&settings);
    if (!finder)
        return {};
    QString found;
    bool present = false;
    QDeadlineTimer deadline(timeoutMs);
    do {
        ndi::api().find_wait_for_sources(finder, 100);
        uint32_t count = 0;
        const ndi::Source *sources = ndi::api().find_get_current_sources(finder, &count);
        present = false;
        for (uint32_t i = 0; i < count; ++i) {
            const QString name = QString::fromUtf8(sources[i].p_ndi_name);
            if (match(name)) {
                found = name;
                present = true;
            }
        }
    } while (present != wantPresent && !deadline.hasExpired());
    ndi::api().find_destroy(finder);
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
    ndi::initialize();
    start();
    m_fullName = findSource(name);
}

TestSource::~TestSource() { stop(); }

void TestSource::start()
{
    if (m_thread.joinable())
        return;
    ndi::SendSettings settings{m_name.constData(), nullptr, false, false};
    ndi::SendInstance sender = ndi::api().send_create(&settings);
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

void TestSource::run(ndi::SendInstance sender)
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
        ndi::VideoFrame video{};
        video.xres = m_width;
        video.yres = m_height;
        video.FourCC = ndi::FourCC_BGRX;
        video.frame_rate_N = m_fps;
        video.frame_rate_D = 1;
        video.frame_format_type = ndi::Progressive;
        video.timecode = m_sent.load() + 1;
        video.p_data = pixels.data();
        video.line_stride_in_bytes = m_width * 4;
        ndi::api().send_send_video_v2(sender, &video);
        ++m_sent;

        ndi::AudioFrame audio{};
        audio.sample_rate = 48000;
        audio.no_channels = 2;
        audio.no_samples = samples;
        audio.timecode = ndi::TimecodeSynthesize;
        audio.FourCC = ndi::FourCC_FLTP;
        audio.p_data = reinterpret_cast<uint8_t *>(tone.data());
        audio.channel_stride_in_bytes = samples * int(sizeof(float));
        ndi::api().send_send_audio_v3(sender, &audio);

        next += period;
        std::this_thread::sleep_until(next);
    }
    ndi::api().send_destroy(sender);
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
    ndi::initialize();
    const QByteArray name = fullName.toUtf8();
    ndi::RecvSettings settings{};
    settings.source_to_connect_to.p_ndi_name = name.constData();
    settings.color_format = ndi::ColorBGRX_BGRA;
    settings.bandwidth = ndi::BandwidthHighest;
    ndi::RecvInstance recv = ndi::api().recv_create_v3(&settings);
    if (recv)
        m_thread = std::thread(&TestWatcher::run, this, recv);
}

TestWatcher::~TestWatcher()
{
    m_running = false;
    if (m_thread.joinable())
        m_thread.join();
}

void TestWatcher::run(ndi::RecvInstance recv)
{
    while (m_running.load()) {
        ndi::VideoFrame video{};
        ndi::AudioFrame audio{};
        switch (ndi::api().recv_capture_v3(recv, &video, &audio, nullptr, 50)) {
            case ndi::FrameVideo: {
                Picture picture;
                picture.width = video.xres;
                picture.height = video.yres;
                picture.fourcc = video.FourCC;
                picture.stride = video.line_stride_in_bytes;
                picture.timecode = video.timecode;
                if (video.p_data && video.yres > 0 && video.line_stride_in_bytes > 0)
                    picture.data.assign(video.p_data,
                                        video.p_data + size_t(video.line_stride_in_bytes) * size_t(video.yres));
                ndi::api().recv_free_video_v2(recv, &video);
                std::lock_guard lock(m_mutex);
                m_last = std::move(picture);
                m_timecodes.push_back(m_last.timecode);
                ++m_frames;
                break;
            }
            case ndi::FrameAudio:
                ndi::api().recv_free_audio_v3(recv, &audio);
                ++m_audioFrames;
                break;
            default: break;
        }
    }
    ndi::api().recv_destroy(recv);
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
