#include "RouterOutput.h"

#include "FallbackPicture.h"
#include "RouterEngine.h"
#include "ndi/NdiRuntime.h"
#include "ndi/VideoFormat.h"
#include "settings/SettingsTable.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdint>
#include <string>
#include <vector>

RouterOutput::RouterOutput(int index, RouterEngine *engine)
    : QObject(engine)
    , m_index(index)
    , m_engine(engine)
{
    ndi::initialize();
    namespace row = settingstable::output;
    const QString n = part();
    m_name = row::name.contains(n) ? row::name.read(n) : defaultName();
    m_source = row::source.read(n);
    m_enabled = row::on.read(n);
    m_fallback = fallbackModeFromWord(row::fbMode.read(n)).value_or(BlackFallback);
    m_fallbackSource = row::fbSource.read(n);
    m_locked = row::locked.read(n);
}

RouterOutput::~RouterOutput()
{
    stopGenerator();
    m_sender.setName(QByteArray());
}

QString RouterOutput::defaultName() const { return QStringLiteral("HLR Out %1").arg(m_index + 1); }

QString RouterOutput::part() const { return QString::number(m_index); }

void RouterOutput::setName(const QString &value)
{
    QString name = value.trimmed();
    if (name.isEmpty())
        name = defaultName();
    if (name == m_name)
        return;
    m_name = name;
    settingstable::output::name.write(m_name, part());
    emit changed();
    m_engine->apply(this);
}

void RouterOutput::setLocked(bool on)
{
    if (on == m_locked)
        return;
    m_locked = on;
    settingstable::output::locked.write(m_locked, part());
    emit changed();
}

void RouterOutput::setSource(const QString &value)
{
    if (m_locked || value == m_source || m_engine->isOwnOutput(value))
        return;
    m_source = value;
    settingstable::output::source.write(m_source, part());
    emit changed();
    m_engine->apply(this);
}

void RouterOutput::setEnabled(bool on)
{
    if (m_locked || on == m_enabled)
        return;
    m_enabled = on;
    settingstable::output::on.write(m_enabled, part());
    emit changed();
    m_engine->apply(this);
}

namespace {
// In the order of RouterOutput::FallbackMode.
const char *const FallbackWords[] = {"none", "black", "bars", "source"};
} // namespace

QString RouterOutput::fallbackModeWord(FallbackMode mode)
{
    return QString::fromLatin1(FallbackWords[std::clamp(int(mode), 0, int(std::size(FallbackWords)) - 1)]);
}

std::optional<RouterOutput::FallbackMode> RouterOutput::fallbackModeFromWord(QStringView word)
{
    for (int i = 0; i < int(std::size(FallbackWords)); ++i) {
        if (word == QLatin1String(FallbackWords[i]))
            return FallbackMode(i);
    }
    return std::nullopt;
}

void RouterOutput::setFallbackMode(const QString &word)
{
    setFallback(fallbackModeFromWord(word).value_or(BlackFallback));
}

void RouterOutput::setFallback(FallbackMode mode)
{
    if (m_locked || mode == m_fallback)
        return;
    m_fallback = mode;
    settingstable::output::fbMode.write(fallbackModeWord(m_fallback), part());
    emit changed();
    m_engine->fallbackConfigChanged(this);
}

void RouterOutput::setFallbackSource(const QString &value)
{
    if (m_locked || value == m_fallbackSource || m_engine->isOwnOutput(value))
        return;
    m_fallbackSource = value;
    settingstable::output::fbSource.write(m_fallbackSource, part());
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

void RouterOutput::setReceiver(NdiReceiver *receiver)
{
    if (receiver == m_receiver)
        return;
    m_receiver = receiver;
    emit receiverChanged();
}

void RouterOutput::syncSender()
{
    m_sender.setName(m_enabled ? m_name.toUtf8() : QByteArray());
    refreshProblem();
}

void RouterOutput::destroySender()
{
    m_sender.setName(QByteArray());
    refreshProblem();
}

void RouterOutput::refreshProblem()
{
    const QString problem = m_sender.problem();
    if (problem == m_problem)
        return;
    m_problem = problem;
    emit stateChanged();
}

bool RouterOutput::hasSender() const { return m_sender.active(); }

void RouterOutput::sendVideo(const ndi::VideoFrame *frame)
{
    m_sender.sendVideoIf(*frame, [this] { return !m_fallbackActive.load(); });
}

void RouterOutput::sendAudio(const ndi::AudioFrame *frame)
{
    m_sender.sendAudioIf(*frame, [this] { return !m_fallbackActive.load(); });
}

void RouterOutput::sendFallbackVideo(const ndi::VideoFrame *frame)
{
    m_sender.sendVideoIf(*frame, [this] { return m_fallbackActive.load(); });
}

void RouterOutput::sendFallbackAudio(const ndi::AudioFrame *frame)
{
    m_sender.sendAudioIf(*frame, [this] { return m_fallbackActive.load(); });
}

void RouterOutput::startGenerator(bool bars, const QString &label)
{
    if (m_generatorThread.joinable()) {
        ++m_generation;
        // Asked, the loop leaves its pause at once: the join waits for one send at most.
        m_generatorThread.requestStop();
        m_generatorThread.join();
    }
    const int ticket = ++m_generation;
    // Painted here, on the GUI thread: text drawing shares Qt's font database, which the
    // GUI and render threads use as well.
    m_generatorThread.start("hlr-out " + std::to_string(m_index + 1),
                            [this, ticket, image = fallback::picture(bars, label)] { runGenerator(ticket, image); });
}

void RouterOutput::endFallback()
{
    m_fallbackActive.exchange(false);
    ++m_generation;
    m_generatorThread.requestStop();
    m_generatorThread.join();
}

void RouterOutput::stopGenerator()
{
    m_fallbackActive.store(false);
    ++m_generation;
    m_generatorThread.requestStop();
    m_generatorThread.join();
}

void RouterOutput::runGenerator(int ticket, QImage image)
{
    const ndi::VideoFormat format{image.width(), image.height(), 25, 1, ndi::FourCC_BGRX, 16.0f / 9.0f};
    // The image stays untouched for the whole loop.
    const ndi::VideoFrame video = format.frame(image.constBits(), static_cast<int>(image.bytesPerLine()));

    constexpr int channels = 2;
    constexpr int samples = 1920;
    std::vector<float> silence(channels * samples, 0.0f);
    ndi::AudioFrame audio{};
    audio.sample_rate = 48000;
    audio.no_channels = channels;
    audio.no_samples = samples;
    audio.timecode = ndi::TimecodeSynthesize;
    audio.FourCC = ndi::FourCC_FLTP;
    audio.p_data = reinterpret_cast<uint8_t *>(silence.data());
    audio.channel_stride_in_bytes = samples * static_cast<int>(sizeof(float));
    audio.p_metadata = nullptr;
    audio.timestamp = 0;

    const auto gate = [this] { return m_fallbackActive.load(); };
    while (m_fallbackActive.load() && m_generation.load() == ticket) {
        // The runtime may read the image until the next send: over the network it copies nothing.
        m_sender.sendVideoAsyncIf(video, gate);
        m_sender.sendAudioIf(audio, gate);
        m_generatorThread.sleepFor(std::chrono::milliseconds(40));
    }
    // The image goes with this call.
    m_sender.flushVideo();
}
