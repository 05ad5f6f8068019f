#include "RouterOutput.h"

#include "FallbackPicture.h"
#include "RouterEngine.h"
#include "ndi/NdiRuntime.h"

#include <QSettings>

#include <chrono>
#include <cstdint>
#include <limits>
#include <vector>

RouterOutput::RouterOutput(int index, RouterEngine *engine)
    : QObject(engine)
    , m_index(index)
    , m_engine(engine)
{
    ndi::initialize();
    const QString group = QStringLiteral("router/%1/").arg(m_index);
    QSettings s;
    m_name = s.value(group + QLatin1String("name"), defaultName()).toString();
    m_source = s.value(group + QLatin1String("source")).toString();
    m_enabled = s.value(group + QLatin1String("on"), false).toBool();
    m_fallbackMode = s.value(group + QLatin1String("fbMode"), QStringLiteral("black")).toString();
    m_fallbackSource = s.value(group + QLatin1String("fbSource")).toString();
}

RouterOutput::~RouterOutput()
{
    stopGenerator();
    destroySender();
}

QString RouterOutput::defaultName() const
{
    return QStringLiteral("HLR Out %1").arg(m_index + 1);
}

void RouterOutput::persist(const QString &key, const QVariant &value) const
{
    QSettings().setValue(QStringLiteral("router/%1/%2").arg(m_index).arg(key), value);
}

void RouterOutput::setName(const QString &value)
{
    QString name = value.trimmed();
    if (name.isEmpty())
        name = defaultName();
    if (name == m_name)
        return;
    m_name = name;
    persist(QStringLiteral("name"), m_name);
    emit changed();
    m_engine->apply(this);
}

void RouterOutput::setSource(const QString &value)
{
    if (value == m_source)
        return;
    m_source = value;
    persist(QStringLiteral("source"), m_source);
    emit changed();
    m_engine->apply(this);
}

void RouterOutput::setEnabled(bool on)
{
    if (on == m_enabled)
        return;
    m_enabled = on;
    persist(QStringLiteral("on"), m_enabled);
    emit changed();
    m_engine->apply(this);
}

void RouterOutput::setFallbackMode(const QString &value)
{
    if (value == m_fallbackMode)
        return;
    m_fallbackMode = value;
    persist(QStringLiteral("fbMode"), m_fallbackMode);
    emit changed();
    m_engine->fallbackConfigChanged(this);
}

void RouterOutput::setFallbackSource(const QString &value)
{
    if (value == m_fallbackSource)
        return;
    m_fallbackSource = value;
    persist(QStringLiteral("fbSource"), m_fallbackSource);
    emit changed();
    m_engine->fallbackConfigChanged(this);
}

void RouterOutput::setLive(bool on)
{
    if (on == m_live)
        return;
    m_live = on;
    emit stateChanged();
}

void RouterOutput::setInFallback(bool on)
{
    if (on == m_inFallback)
        return;
    m_inFallback = on;
    emit stateChanged();
}

void RouterOutput::syncSender()
{
    const QByteArray wanted = m_enabled ? m_name.toUtf8() : QByteArray();
    std::lock_guard lock(m_sendMutex);
    // A failed creation leaves the name set and the sender null: the mismatch retries it.
    if (wanted == m_senderName && (m_sender != nullptr) == m_enabled)
        return;
    if (m_sender)
        ndi::api().send_destroy(m_sender);
    m_sender = nullptr;
    m_senderName = wanted;
    if (m_enabled) {
        ndi::SendSettings settings{};
        settings.p_ndi_name = m_senderName.constData();
        settings.p_groups = nullptr;
        settings.clock_video = false;
        settings.clock_audio = false;
        m_sender = ndi::api().send_create(&settings);
    }
}

void RouterOutput::destroySender()
{
    std::lock_guard lock(m_sendMutex);
    if (!m_sender)
        return;
    ndi::api().send_destroy(m_sender);
    m_sender = nullptr;
    m_senderName.clear();
}

bool RouterOutput::hasSender() const
{
    std::lock_guard lock(m_sendMutex);
    return m_sender != nullptr;
}

void RouterOutput::sendVideo(const ndi::VideoFrame *frame)
{
    std::lock_guard lock(m_sendMutex);
    if (!m_fallbackActive.load() && m_sender)
        ndi::api().send_send_video_v2(m_sender, frame);
}

void RouterOutput::sendAudio(const ndi::AudioFrame *frame)
{
    std::lock_guard lock(m_sendMutex);
    if (!m_fallbackActive.load() && m_sender)
        ndi::api().send_send_audio_v3(m_sender, frame);
}

void RouterOutput::sendFallbackVideo(const ndi::VideoFrame *frame)
{
    std::lock_guard lock(m_sendMutex);
    if (m_fallbackActive.load() && m_sender)
        ndi::api().send_send_video_v2(m_sender, frame);
}

void RouterOutput::sendFallbackAudio(const ndi::AudioFrame *frame)
{
    std::lock_guard lock(m_sendMutex);
    if (m_fallbackActive.load() && m_sender)
        ndi::api().send_send_audio_v3(m_sender, frame);
}

void RouterOutput::startGenerator(bool bars, const QString &label)
{
    if (m_generatorThread.joinable()) {
        ++m_generation;
        m_generatorThread.join();
    }
    const int ticket = ++m_generation;
    // Painted here, on the GUI thread: text drawing shares Qt's font database, which the
    // GUI and render threads use as well.
    m_generatorThread = std::thread(&RouterOutput::runGenerator, this, ticket, fallback::picture(bars, label));
}

void RouterOutput::endFallback()
{
    m_fallbackActive.exchange(false);
    ++m_generation;
    if (m_generatorThread.joinable())
        m_generatorThread.join();
}

void RouterOutput::stopGenerator()
{
    m_fallbackActive.store(false);
    ++m_generation;
    if (m_generatorThread.joinable())
        m_generatorThread.join();
}

void RouterOutput::runGenerator(int ticket, QImage image)
{
    ndi::VideoFrame video{};
    video.xres = image.width();
    video.yres = image.height();
    video.FourCC = ndi::FourCC_BGRX;
    video.frame_rate_N = 25;
    video.frame_rate_D = 1;
    video.picture_aspect_ratio = 16.0f / 9.0f;
    video.frame_format_type = ndi::Progressive;
    video.timecode = std::numeric_limits<int64_t>::max();
    // The runtime only reads the pixels; the image stays untouched for the whole loop.
    video.p_data = const_cast<uint8_t *>(image.constBits());
    video.line_stride_in_bytes = static_cast<int>(image.bytesPerLine());
    video.p_metadata = nullptr;
    video.timestamp = 0;

    constexpr int channels = 2;
    constexpr int samples = 1920;
    std::vector<float> silence(channels * samples, 0.0f);
    ndi::AudioFrame audio{};
    audio.sample_rate = 48000;
    audio.no_channels = channels;
    audio.no_samples = samples;
    audio.timecode = std::numeric_limits<int64_t>::max();
    audio.FourCC = ndi::FourCC_FLTP;
    audio.p_data = reinterpret_cast<uint8_t *>(silence.data());
    audio.channel_stride_in_bytes = samples * static_cast<int>(sizeof(float));
    audio.p_metadata = nullptr;
    audio.timestamp = 0;

    while (m_fallbackActive.load() && m_generation.load() == ticket) {
        {
            std::lock_guard lock(m_sendMutex);
            if (m_fallbackActive.load() && m_sender)
                ndi::api().send_send_video_v2(m_sender, &video);
        }
        {
            std::lock_guard lock(m_sendMutex);
            if (m_fallbackActive.load() && m_sender)
                ndi::api().send_send_audio_v3(m_sender, &audio);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
}
