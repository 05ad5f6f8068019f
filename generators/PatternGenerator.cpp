#include "PatternGenerator.h"

#include "PatternRenderer.h"

#include "ndi/NdiApi.h"
#include "ndi/NdiRuntime.h"
#include "ndi/NdiSender.h"
#include "ndi/VideoFormat.h"
#include "picture/Formats.h"
#include "picture/LocalClock.h"
#include "picture/Patterns.h"

#include <QDateTime>

#include <algorithm>
#include <cstring>

namespace {

// `picture`'s lines into a frame of its size, whatever the frame's stride.
void copyPicture(const QImage &picture, const ndi::VideoFrame &frame)
{
    const size_t line = size_t(picture.width()) * 4;
    for (int y = 0; y < picture.height(); ++y)
        std::memcpy(frame.p_data + size_t(y) * size_t(frame.line_stride_in_bytes), picture.constScanLine(y), line);
}

} // namespace

PatternGenerator::PatternGenerator(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
{
    ndi::initialize();
}

PatternGenerator::~PatternGenerator()
{
    // The loop ends within one frame once asked; it posts to this object, so
    // it must be gone before the object is.
    m_thread.requestStop();
    m_thread.join();
}

void PatternGenerator::setName(const QString &value)
{
    if (m_running || value == m_name)
        return;
    m_name = value;
    emit changed();
}

void PatternGenerator::setPattern(int value)
{
    value = std::clamp(value, 0, patterns::KindCount - 1);
    if (value == m_pattern.load())
        return;
    m_pattern.store(value);
    emit changed();
}

void PatternGenerator::setResolution(int value)
{
    value = formats::clampResolution(value);
    if (m_running || value == m_resolution)
        return;
    m_resolution = value;
    emit changed();
}

void PatternGenerator::setRate(int value)
{
    value = formats::clampRate(value);
    if (m_running || value == m_rate)
        return;
    m_rate = value;
    emit changed();
}

void PatternGenerator::setTone(bool on)
{
    if (on == m_tone.load())
        return;
    m_tone.store(on);
    emit changed();
}

void PatternGenerator::setShowLogos(bool on)
{
    if (m_running || on == m_showLogos)
        return;
    m_showLogos = on;
    emit changed();
}

void PatternGenerator::start(const QImage &companyLogo, const QImage &clientLogo)
{
    if (m_running)
        return;
    const formats::Resolution size = formats::resolutionTable[size_t(m_resolution)];
    const formats::Rate rate = formats::rateTable[size_t(m_rate)];
    m_framesSent.store(0);
    m_running = true;
    const int runId = ++m_runId;
    setProblem(QString());
    emit runningChanged();
    const QImage company = m_showLogos ? companyLogo : QImage();
    const QImage client = m_showLogos ? clientLogo : QImage();
    // Joins the previous run first, which was asked to stop and ends within a frame.
    m_thread.start(
        m_threadName, [this, runId, name = m_name.toUtf8(), size, rate, clock = m_videoClock, company, client] {
            if (!run(name, size.width, size.height, rate.numerator, rate.denominator, clock, company, client)) {
                // The runtime refuses a second sender of one name; say which failure it was.
                const bool taken = ndi::senderNameTaken(name.toStdString()).value_or(false);
                const QString problem =
                    taken ? QStringLiteral("Nom déjà utilisé sur le réseau") : QStringLiteral("Publication impossible");
                QMetaObject::invokeMethod(
                    this, [this, runId, problem] { publishFailed(runId, problem); }, Qt::QueuedConnection);
            }
        });
}

void PatternGenerator::stop()
{
    // Only asks: the next start or the destructor joins the loop.
    m_thread.requestStop();
    if (m_running) {
        m_running = false;
        emit runningChanged();
    }
}

void PatternGenerator::setProblem(const QString &text)
{
    if (text == m_problem)
        return;
    m_problem = text;
    emit problemChanged();
}

void PatternGenerator::publishFailed(int runId, const QString &problem)
{
    if (runId != m_runId || !m_running)
        return;
    stop();
    setProblem(problem);
}

bool PatternGenerator::run(const QByteArray &ndiName, int width, int height, int rateNumerator, int rateDenominator,
                           bool videoClock, const QImage &companyLogo, const QImage &clientLogo)
{
    // Clocked video paces the loop; audio follows each video frame unclocked.
    NdiSender sender(videoClock, false);
    sender.setName(ndiName);
    if (!sender.active())
        return false;
    {
        PatternRenderer renderer(QString::fromUtf8(ndiName), width, height, rateNumerator, rateDenominator, companyLogo,
                                 clientLogo);
        const ndi::VideoFormat format{width, height, rateNumerator, rateDenominator, ndi::FourCC_BGRX};
        ndi::AudioFrame audio{};
        audio.sample_rate = PatternRenderer::SampleRate;
        audio.no_channels = 2;
        audio.FourCC = ndi::FourCC_FLTP;
        audio.timestamp = 0;

        // A frame's picture and sound carry one timecode, from the run's start
        // by whole frames: the flash and the beep that mark a frame then read as
        // simultaneous, however long the picture takes to send.
        const int64_t start = QDateTime::currentMSecsSinceEpoch() * 10'000;
        const auto frameTime = [&](int64_t k) {
            const int64_t units = k * rateDenominator;
            return start + units / rateNumerator * 10'000'000 + units % rateNumerator * 10'000'000 / rateNumerator;
        };

        const LocalClock wallClock;
        for (int64_t k = 0; !m_thread.stopRequested(); ++k) {
            const int pattern = m_pattern.load();
            const QDateTime now = pattern == patterns::RadioClock ? wallClock.now() : QDateTime();
            const ndi::Tally tally = sender.tally();
            renderer.setTally(tally.on_program, tally.on_preview);
            m_tally.store((tally.on_program ? 1 : 0) | (tally.on_preview ? 2 : 0));
            const QImage &picture = renderer.renderVideo(k, pattern, now);
            ndi::VideoFrame frame = format.frame(picture.constBits(), int(picture.bytesPerLine()));
            frame.timecode = audio.timecode = frameTime(k);
            // Without receivers the send copies nothing: neither need the picture be copied.
            if (NdiSender::drawsInPlace() && sender.connections().value_or(0) > 0) {
                // The one copy of the picture goes into the memory that travels; the send makes none.
                sender.drawVideo(frame, [&](const ndi::VideoFrame &lent) { copyPicture(picture, lent); });
            } else {
                sender.sendVideo(frame);
            }
            m_framesSent.fetch_add(1);

            const int n = renderer.renderAudio(k, pattern, m_tone.load());
            audio.no_samples = n;
            audio.channel_stride_in_bytes = 4 * n;
            audio.p_data = n > 0 ? reinterpret_cast<uint8_t *>(const_cast<float *>(renderer.audio())) : nullptr;
            sender.sendAudio(audio);
        }
    }
    m_tally.store(0);
    return true;
}
