#include "MireGenerator.h"

#include "MireRenderer.h"

#include "ndi/NdiApi.h"
#include "ndi/NdiRuntime.h"
#include "ndi/NdiSender.h"
#include "ndi/VideoFormat.h"
#include "picture/Formats.h"
#include "picture/LocalClock.h"
#include "picture/Patterns.h"

#include <QDateTime>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>

namespace {

// Held while a task is handed to the pool, and taken by the task before it
// touches anything: what was written before the hand-off is then visible to
// the worker through this lock alone.
std::mutex g_handoff;

class WorkerTask : public QRunnable
{
public:
    explicit WorkerTask(std::function<void()> body)
        : m_body(std::move(body))
    {}
    void run() override
    {
        {
            std::lock_guard lock(g_handoff);
        }
        m_body();
    }

private:
    std::function<void()> m_body;
};

} // namespace

MireGenerator::MireGenerator(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
{
    ndi::initialize();
}

MireGenerator::~MireGenerator() { stop(); }

void MireGenerator::setName(const QString &value)
{
    if (m_running || value == m_name)
        return;
    m_name = value;
    emit changed();
}

void MireGenerator::setPattern(int value)
{
    value = std::clamp(value, 0, patterns::KindCount - 1);
    if (value == m_pattern.load())
        return;
    m_pattern.store(value);
    emit changed();
}

void MireGenerator::setResolution(int value)
{
    value = formats::clampResolution(value);
    if (m_running || value == m_resolution)
        return;
    m_resolution = value;
    emit changed();
}

void MireGenerator::setRate(int value)
{
    value = formats::clampRate(value);
    if (m_running || value == m_rate)
        return;
    m_rate = value;
    emit changed();
}

void MireGenerator::setTone(bool on)
{
    if (on == m_tone.load())
        return;
    m_tone.store(on);
    emit changed();
}

void MireGenerator::setShowLogos(bool on)
{
    if (m_running || on == m_showLogos)
        return;
    m_showLogos = on;
    emit changed();
}

void MireGenerator::start(const QImage &companyLogo, const QImage &clientLogo)
{
    if (m_running)
        return;
    const formats::Resolution size = formats::resolutionTable[size_t(m_resolution)];
    const formats::Rate rate = formats::rateTable[size_t(m_rate)];
    m_stopRequested.store(false);
    m_framesSent.store(0);
    m_running = true;
    const int runId = ++m_runId;
    setProblem(QString());
    emit runningChanged();
    const QImage company = m_showLogos ? companyLogo : QImage();
    const QImage client = m_showLogos ? clientLogo : QImage();
    auto done = std::make_shared<std::promise<void>>();
    m_workerDone = done->get_future();
    auto *task =
        new WorkerTask([this, done, runId, name = m_name.toUtf8(), size, rate, clock = m_videoClock, company, client] {
            // Set however run() ends, so that stop() never waits forever.
            struct Finished
            {
                std::shared_ptr<std::promise<void>> done;
                ~Finished() { done->set_value(); }
            } finished{done};
            if (!run(name, size.width, size.height, rate.numerator, rate.denominator, clock, company, client)) {
                // The runtime refuses a second sender of one name; say which failure it was.
                const bool taken = ndi::senderNameTaken(name.toStdString()).value_or(false);
                const QString problem =
                    taken ? QStringLiteral("Nom déjà utilisé sur le réseau") : QStringLiteral("Publication impossible");
                QMetaObject::invokeMethod(
                    this, [this, runId, problem] { publishFailed(runId, problem); }, Qt::QueuedConnection);
            }
        });
    // The worker thread is one reserved from Qt's global pool: the painter then
    // paints on it alone instead of spreading large fills over the pool, so a
    // generator stays on one core and never waits on other threads.
    QThreadPool *pool = QThreadPool::globalInstance();
    std::lock_guard lock(g_handoff);
    pool->reserveThread();
    pool->startOnReservedThread(task);
}

void MireGenerator::stop()
{
    m_stopRequested.store(true);
    if (m_workerDone.valid()) {
        m_workerDone.wait();
        m_workerDone = {};
    }
    if (m_running) {
        m_running = false;
        emit runningChanged();
    }
}

void MireGenerator::setProblem(const QString &text)
{
    if (text == m_problem)
        return;
    m_problem = text;
    emit problemChanged();
}

void MireGenerator::publishFailed(int runId, const QString &problem)
{
    if (runId != m_runId || !m_running)
        return;
    stop();
    setProblem(problem);
}

bool MireGenerator::run(const QByteArray &ndiName, int width, int height, int rateNumerator, int rateDenominator,
                        bool videoClock, const QImage &companyLogo, const QImage &clientLogo)
{
    // Clocked video paces the loop; audio follows each video frame unclocked.
    NdiSender sender(videoClock, false);
    sender.setName(ndiName);
    if (!sender.active())
        return false;
    {
        MireRenderer renderer(QString::fromUtf8(ndiName), width, height, rateNumerator, rateDenominator, companyLogo,
                              clientLogo);
        const ndi::VideoFormat format{width, height, rateNumerator, rateDenominator, ndi::FourCC_BGRX};
        ndi::AudioFrame audio{};
        audio.sample_rate = MireRenderer::SampleRate;
        audio.no_channels = 2;
        audio.timecode = ndi::TimecodeSynthesize;
        audio.FourCC = ndi::FourCC_FLTP;
        audio.timestamp = 0;

        const LocalClock wallClock;
        for (int64_t k = 0; !m_stopRequested.load(); ++k) {
            const int pattern = m_pattern.load();
            const QDateTime now = pattern == patterns::RadioClock ? wallClock.now() : QDateTime();
            const ndi::Tally tally = sender.tally();
            renderer.setTally(tally.on_program, tally.on_preview);
            m_tally.store((tally.on_program ? 1 : 0) | (tally.on_preview ? 2 : 0));
            const QImage &picture = renderer.renderVideo(k, pattern, now);
            sender.sendVideo(format.frame(picture.constBits(), int(picture.bytesPerLine())));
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
