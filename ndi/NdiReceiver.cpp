#include "NdiReceiver.h"

#include "AudioFrameCheck.h"
#include "NdiLog.h"
#include "NdiRuntime.h"
#include "NdiVideoBuffer.h"

#include "threads/LoopThread.h"

#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kCaptureTimeoutMs = 100;
constexpr int kBlackAfterDarkFrames = 5;
constexpr double kSilenceDb = AudioMeter::SilenceDb;
// -60 dBFS: what counts as sound for the silence watch.
constexpr float kSoundPeak = 0.001f;
// Meters fall back to nothing when audio stops for this long.
constexpr auto kMeterTimeout = 500ms;
// A source whose pictures stop for longer than this is lost.
constexpr auto kLossAfter = 1s;

// Frames whose pixels can be read: data, both sizes above 0, every line long
// enough for its width, and a size a mapped plane can express.
bool hasPicture(const ndi::VideoFrame &frame)
{
    const qsizetype line = ndi::minimumLineBytes(frame);
    return frame.p_data && line > 0 && frame.line_stride_in_bytes >= line
           && qint64(frame.line_stride_in_bytes) * frame.yres <= INT_MAX;
}

// About 32 × 16 samples, read in place: luma for UYVY, the colour bytes otherwise.
bool hasBrightSample(const ndi::VideoFrame &frame)
{
    const int width = frame.xres;
    const int height = frame.yres;
    const int colStep = width < 96 ? 2 : width / 32;
    const int rowStep = std::max(1, height / 16);
    const bool uyvy = frame.FourCC == ndi::FourCC_UYVY;
    for (int y = 0; y < height; y += rowStep) {
        const uint8_t *row = frame.p_data + qsizetype(y) * frame.line_stride_in_bytes;
        for (int x = 0; x < width - 1; x += colStep) {
            if (uyvy) {
                if (row[(2 * x & ~3) + 1] > 32)
                    return true;
            } else {
                const uint8_t *pixel = row + 4 * qsizetype(x);
                if (pixel[0] > 24 || pixel[1] > 24 || pixel[2] > 24)
                    return true;
            }
        }
    }
    return false;
}

// A digest of about 64 × 64 words sampled across the picture: enough to tell a
// picture that moves from one that repeats, at a small share of a frame's bytes.
uint64_t pictureDigest(const ndi::VideoFrame &frame)
{
    const qsizetype line = ndi::minimumLineBytes(frame);
    const qsizetype words = line / 4;
    const int rowStep = std::max(1, frame.yres / 64);
    const qsizetype wordStep = std::max<qsizetype>(1, words / 64);
    uint64_t digest = 1469598103934665603ull;
    for (int y = 0; y < frame.yres; y += rowStep) {
        const uint8_t *row = frame.p_data + qsizetype(y) * frame.line_stride_in_bytes;
        for (qsizetype w = 0; w < words; w += wordStep) {
            uint32_t word;
            std::memcpy(&word, row + 4 * w, sizeof word);
            digest = (digest ^ word) * 1099511628211ull;
        }
    }
    return digest ^ (uint64_t(frame.xres) << 32) ^ uint64_t(frame.yres);
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace

NdiReceiver::NdiReceiver(QObject *parent)
    : QObject(parent)
{
    ndi::initialize();
}

NdiReceiver::~NdiReceiver()
{
    stop();
    {
        std::lock_guard lock(m_runMutex);
        m_quit = true;
    }
    m_runChanged.notify_all();
    if (m_thread.joinable())
        m_thread.join();
}

void NdiReceiver::signalStop()
{
    ++m_generation;
    setActive(false);
    m_deliveryPending = false;
    // Frames let go before the join leave the receive loop holding the
    // instance's last share: it is destroyed there, in parallel with the other
    // receivers being stopped, rather than here on the GUI thread.
    releaseFrames();
    // A raw sink call of the ended run may be going on: wait for that call
    // (not for the loop's capture wait).
    std::lock_guard calls(m_callMutex);
}

void NdiReceiver::cancelRequest()
{
    std::lock_guard lock(m_runMutex);
    m_request.reset();
}

void NdiReceiver::releaseFrames()
{
    // Posts of earlier runs would be dropped anyway; those of this run stay.
    std::deque<Post> dropped;
    QVideoFrame previous;
    {
        std::lock_guard lock(m_postMutex);
        std::deque<Post> kept;
        for (Post &p : m_posts) {
            if (p.generation == m_generation.load())
                kept.push_back(std::move(p));
        }
        dropped.swap(m_posts);
        m_posts.swap(kept);
    }
    {
        std::lock_guard lock(m_frameMutex);
        previous = std::exchange(m_latestFrame, QVideoFrame());
    }
    for (const QPointer<QVideoSink> &sink : std::as_const(m_sinks)) {
        if (sink && sink->videoFrame().isValid())
            sink->setVideoFrame(QVideoFrame());
    }
}

void NdiReceiver::waitAndReset()
{
    {
        std::unique_lock lock(m_runMutex);
        m_request.reset();
        m_runChanged.wait(lock, [this] { return !m_running; });
    }
    publishLost();
}

void NdiReceiver::stop()
{
    signalStop();
    waitAndReset();
}

void NdiReceiver::stopAll(const QList<NdiReceiver *> &receivers)
{
    // Every loop sees its stop before the first wait, so they all wind down in
    // one capture time-out instead of one after another.
    for (NdiReceiver *receiver : receivers) {
        if (receiver)
            receiver->signalStop();
    }
    for (NdiReceiver *receiver : receivers) {
        if (receiver)
            receiver->waitAndReset();
    }
}

void NdiReceiver::requestStop()
{
    signalStop();
    cancelRequest();
    publishLost();
}

void NdiReceiver::requestStopAll(const QList<NdiReceiver *> &receivers)
{
    for (NdiReceiver *receiver : receivers) {
        if (receiver)
            receiver->requestStop();
    }
}

void NdiReceiver::start(const QString &name, bool full)
{
    // The run in progress, if any, ends on its own: the receive loop sees the
    // next generation, and takes the request below once it is out.
    requestStop();
    if (name.isEmpty())
        return;
    setActive(true);
    if (qEnvironmentVariableIsSet("HLR_DEBUG") || lcNdi().isDebugEnabled())
        qCInfo(lcNdi).noquote() << "réception démarrée :" << QLatin1Char('"') + name + QLatin1Char('"')
                                << (full ? "Full" : "Proxy");
    const int generation = ++m_generation;
    m_deliveryPending = false;
    {
        std::lock_guard lock(m_runMutex);
        m_request = RunRequest{name.toUtf8(), full, generation};
    }
    m_runChanged.notify_all();
    if (!m_thread.joinable())
        m_thread = std::thread([this] {
            // Numbered in the order receivers first start: "hlr-rx 3" in top -H.
            static std::atomic<int> started{0};
            LoopThread::nameCurrent("hlr-rx " + std::to_string(++started));
            serve();
        });
}

void NdiReceiver::serve()
{
    std::unique_lock lock(m_runMutex);
    for (;;) {
        m_runChanged.wait(lock, [this] { return m_request.has_value() || m_quit; });
        if (m_quit)
            return;
        RunRequest request = std::move(*m_request);
        m_request.reset();
        m_running = true;
        lock.unlock();
        std::shared_ptr<ndi::RecvHandle> handle = run(std::move(request.name), request.full, request.generation);
        lock.lock();
        m_running = false;
        m_runChanged.notify_all();
        lock.unlock();
        // The run is over for whoever waits in stop(): the instance goes now
        // (or with the last frame lent out), without holding up the GUI thread.
        handle.reset();
        lock.lock();
    }
}

std::shared_ptr<ndi::RecvHandle> NdiReceiver::run(QByteArray name, bool full, int generation)
{
    if (m_generation.load() != generation)
        return {};
    ndi::RecvSettings settings{};
    settings.source_to_connect_to.p_ndi_name = name.constData();
    settings.source_to_connect_to.p_url_address = nullptr;
    settings.color_format = ndi::ColorUYVY_BGRA;
    settings.bandwidth = full ? ndi::BandwidthHighest : ndi::BandwidthLowest;
    settings.allow_video_fields = false;
    settings.p_ndi_recv_name = nullptr;
    ndi::RecvInstance instance = ndi::api().recv_create_v3(&settings);
    if (!instance)
        return {};
    auto handle = std::make_shared<ndi::RecvHandle>(instance);
    int toldTally = -1;

    const Clock::time_point start = Clock::now();
    Clock::time_point windowStart = start;
    Clock::time_point lastVideo = start;
    Clock::time_point lastLevel = start;
    int darkFrames = 0;
    int frames = 0;
    float heldPeak = 0.0f;
    AudioMeter meter;
    Clock::time_point lastAudio = start;
    bool meterShown = false;
    // The freeze and silence watches, measured from the first picture after a loss.
    Clock::time_point pictureChanged = start;
    Clock::time_point soundHeard = start;
    uint64_t digest = 0;
    bool haveDigest = false;
    bool postedFrozen = false;
    bool postedSilent = false;
    QString postedResolution;
    double postedRate = 0.0;
    bool postedBlack = false;
    bool statusPosted = false;
    // Nothing counts as lost before the first picture.
    bool lossReported = true;
    std::vector<RawAudioCallback> audioCalls;

    while (m_generation.load() == generation) {
        if (const int tally = m_tally.load(); tally != toldTally) {
            const ndi::Tally state{(tally & 1) != 0, (tally & 2) != 0};
            ndi::api().recv_set_tally(instance, &state);
            toldTally = tally;
        }
        ndi::VideoFrame video{};
        ndi::AudioFrame audio{};
        const ndi::FrameType type = ndi::api().recv_capture_v3(instance, &video, &audio, nullptr, kCaptureTimeoutMs);
        if (type == ndi::FrameAudio && !ndi::audiocheck::acceptable(audio)) {
            // Neither measured nor passed on: nothing downstream follows an absurd claim.
            ndi::api().recv_free_audio_v3(instance, &audio);
            m_refusedAudio.fetch_add(1, std::memory_order_relaxed);
        } else if (type == ndi::FrameAudio) {
            const Clock::time_point heard = Clock::now();
            const float peak = meter.add(audio, heard);
            lastAudio = heard;
            if (peak >= kSoundPeak)
                soundHeard = heard;
            {
                std::lock_guard calls(m_callMutex);
                if (m_generation.load() == generation) {
                    m_rawSinks->audioCallbacks(audioCalls);
                    for (const RawAudioCallback &call : audioCalls)
                        call(&audio);
                }
            }
            audioCalls.clear();
            ndi::api().recv_free_audio_v3(instance, &audio);
            heldPeak = std::max(heldPeak, peak);
            const Clock::time_point now = Clock::now();
            if (now - lastLevel >= 80ms) {
                post({Post::Level, generation, AudioMeter::decibels(heldPeak)});
                Post bars{Post::Meter, generation};
                bars.meter = meter.take(now);
                post(std::move(bars));
                meterShown = true;
                lastLevel = now;
                heldPeak = 0.0f;
            }
        } else if (type == ndi::FrameVideo) {
            lastVideo = Clock::now();
            if (lossReported) {
                // The first picture since a loss starts both watches afresh.
                pictureChanged = lastVideo;
                soundHeard = std::max(soundHeard, lastVideo);
                haveDigest = false;
            }
            if (hasPicture(video)) {
                darkFrames = hasBrightSample(video) ? 0 : darkFrames + 1;
                if (m_frozenAfterMs.load() > 0) {
                    const uint64_t sampled = pictureDigest(video);
                    // A black picture is black, not also frozen: the freeze is
                    // measured from the last dark picture.
                    if (!haveDigest || sampled != digest || darkFrames > 0)
                        pictureChanged = lastVideo;
                    digest = sampled;
                    haveDigest = true;
                }
            }
            const int width = video.xres;
            const int height = video.yres;
            handleVideo(handle, video, generation);
            QString resolution = QStringLiteral("%1×%2").arg(width).arg(height);
            const bool black = darkFrames >= kBlackAfterDarkFrames;
            const double rate = video.frame_rate_N > 0 && video.frame_rate_D > 0
                                    ? double(video.frame_rate_N) / video.frame_rate_D
                                    : 0.0;
            if (resolution != postedResolution || !statusPosted || black != postedBlack || rate != postedRate) {
                // This thread is done with the text before handing it over, so
                // that whatever the GUI thread frees later comes after its last use here.
                postedResolution = resolution;
                postedBlack = black;
                postedRate = rate;
                Post status{Post::Status, generation, 0.0, std::move(resolution), black};
                status.frameRate = rate;
                post(std::move(status));
            }
            ++frames;
            statusPosted = true;
            lossReported = false;
        }

        const Clock::time_point now = Clock::now();
        // Lost once no picture came for the loss time, whatever the connection
        // says: a sender that stalls mid-frame, or is dropped and reconnects only
        // to stall again, keeps a connection up without ever sending a picture.
        if (!lossReported && now - lastVideo > kLossAfter) {
            postedResolution.clear();
            post({Post::Loss, generation});
            postedBlack = false;
            statusPosted = false;
            lossReported = true;
            darkFrames = 0;
            // The loss resets the meters and the watches on the GUI side.
            meter.reset();
            meterShown = false;
            postedFrozen = false;
            postedSilent = false;
            haveDigest = false;
        }
        if (meterShown && now - lastAudio >= kMeterTimeout) {
            meter.reset();
            post({Post::Meter, generation});
            meterShown = false;
        }
        const int frozenAfter = m_frozenAfterMs.load();
        const int silentAfter = m_silentAfterMs.load();
        if (frozenAfter <= 0)
            haveDigest = false;
        const bool frozen = frozenAfter > 0 && !lossReported && haveDigest
                            && now - pictureChanged >= std::chrono::milliseconds(frozenAfter);
        const bool silent =
            silentAfter > 0 && !lossReported && now - soundHeard >= std::chrono::milliseconds(silentAfter);
        if (frozen != postedFrozen || silent != postedSilent) {
            Post watch{Post::Watch, generation};
            watch.frozen = frozen;
            watch.silent = silent;
            post(std::move(watch));
            postedFrozen = frozen;
            postedSilent = silent;
        }
        if (now - windowStart >= 1s) {
            post({Post::Rate, generation, frames / seconds(now - windowStart)});
            frames = 0;
            windowStart = now;
        }
    }
    return handle;
}

void NdiReceiver::setWatch(int frozenAfterMs, int silentAfterMs)
{
    m_frozenAfterMs.store(std::max(0, frozenAfterMs));
    m_silentAfterMs.store(std::max(0, silentAfterMs));
}

void NdiReceiver::setTally(bool program, bool preview) { m_tally.store((program ? 1 : 0) | (preview ? 2 : 0)); }

void NdiReceiver::handleVideo(const std::shared_ptr<ndi::RecvHandle> &handle, ndi::VideoFrame &video, int generation)
{
    thread_local std::vector<RawVideoCallback> videoCalls;
    {
        std::lock_guard calls(m_callMutex);
        if (m_generation.load() == generation) {
            m_rawSinks->videoCallbacks(videoCalls);
            for (const RawVideoCallback &call : videoCalls)
                call(&video);
        }
    }
    videoCalls.clear();

    // A run being stopped keeps no frame: its last share of the instance is its own.
    const bool current = m_generation.load() == generation;
    const bool deliverNow = current && m_hasSinks.load() && !m_deliveryPending.load();
    if (!hasPicture(video) || !current || (m_frameTaps.load() <= 0 && !deliverNow)) {
        ndi::api().recv_free_video_v2(handle->get(), &video);
        return;
    }
    const ndi::Timecode timecode{video.timecode, video.frame_rate_N, video.frame_rate_D};
    QVideoFrame frame = ndi::wrapVideoFrame(handle, video);
    if (m_frameTaps.load() > 0) {
        QVideoFrame previous;
        std::lock_guard lock(m_frameMutex);
        // Checked under the lock: a tap released or a run stopped meanwhile has
        // already emptied the frame.
        if (m_frameTaps.load() > 0 && m_generation.load() == generation) {
            previous = std::exchange(m_latestFrame, frame);
            m_latestTimecode = timecode;
        }
    }
    if (deliverNow) {
        m_deliveryPending = true;
        post({Post::Delivery, generation, 0.0, {}, false, std::move(frame), timecode});
    }
}

void NdiReceiver::post(Post post)
{
    bool wake = false;
    Post replaced{post.kind, 0};
    {
        std::lock_guard lock(m_postMutex);
        wake = m_posts.empty();
        // Only the newest post of a kind matters to the GUI thread: it replaces
        // an older one still waiting and goes last, behind whatever came between
        // (a loss, then a new status). However fast a source changes its format,
        // at most one post per kind waits here.
        const auto same =
            std::find_if(m_posts.begin(), m_posts.end(), [&post](const Post &p) { return p.kind == post.kind; });
        if (same != m_posts.end()) {
            replaced = std::move(*same);
            m_posts.erase(same);
        }
        m_posts.push_back(std::move(post));
    }
    if (wake)
        m_waker.wake();
}

void NdiReceiver::takePosts()
{
    std::deque<Post> posts;
    {
        std::lock_guard lock(m_postMutex);
        posts.swap(m_posts);
    }
    for (const Post &p : posts)
        apply(p);
}

void NdiReceiver::apply(const Post &p)
{
    if (p.kind == Post::Delivery) {
        deliver(p.generation, p.frame, p.timecode);
        return;
    }
    if (p.generation != m_generation.load())
        return;
    switch (p.kind) {
        case Post::Status:
            setResolution(p.resolution, p.frameRate);
            setConnected(true);
            setIsBlack(p.black);
            break;
        case Post::Level: setLevelDb(p.value); break;
        case Post::Rate:
            if (std::abs(p.value - m_fps) >= 0.5)
                setFps(p.value);
            break;
        case Post::Loss: publishLost(); break;
        case Post::Meter: setMeter(p.meter); break;
        case Post::Watch: setWatched(p.frozen, p.silent); break;
        case Post::Delivery: break;
    }
}

void NdiReceiver::deliver(int generation, const QVideoFrame &frame, const ndi::Timecode &timecode)
{
    m_deliveryPending = false;
    if (generation != m_generation.load())
        return;
    for (const QPointer<QVideoSink> &sink : std::as_const(m_sinks)) {
        if (sink)
            sink->setVideoFrame(frame);
    }
    setTimecode(timecode);
}

void NdiReceiver::setTimecode(const ndi::Timecode &value)
{
    const bool changed = value.text() != m_timecode.text();
    m_timecode = value;
    if (changed)
        emit timecodeChanged();
}

void NdiReceiver::publishLost()
{
    releaseFrames();
    setConnected(false);
    setIsBlack(false);
    setResolution(QString(), 0.0);
    setFps(0.0);
    setLevelDb(kSilenceDb);
    setTimecode({});
    setMeter(AudioMeter::Reading());
    setWatched(false, false);
}

void NdiReceiver::setActive(bool value)
{
    if (value == m_active)
        return;
    m_active = value;
    emit activeChanged();
}

void NdiReceiver::setMeter(const AudioMeter::Reading &value)
{
    if (value == m_meter)
        return;
    m_meter = value;
    emit metersChanged();
}

void NdiReceiver::setWatched(bool frozen, bool silent)
{
    if (frozen == m_frozen && silent == m_silent)
        return;
    m_frozen = frozen;
    m_silent = silent;
    emit watchChanged();
}

QList<qreal> NdiReceiver::channelLevels() const
{
    return QList<qreal>(m_meter.level.begin(), m_meter.level.begin() + m_meter.bars());
}

QList<qreal> NdiReceiver::channelPeaks() const
{
    return QList<qreal>(m_meter.hold.begin(), m_meter.hold.begin() + m_meter.bars());
}

void NdiReceiver::setConnected(bool value)
{
    if (value == m_connected)
        return;
    m_connected = value;
    emit connectedChanged();
}

void NdiReceiver::setIsBlack(bool value)
{
    if (value == m_isBlack)
        return;
    m_isBlack = value;
    emit isBlackChanged();
}

void NdiReceiver::setResolution(const QString &value, double frameRate)
{
    if (value == m_resolution && frameRate == m_frameRate)
        return;
    m_resolution = value;
    m_frameRate = frameRate;
    emit resolutionChanged();
}

void NdiReceiver::setFps(double value)
{
    if (value == m_fps)
        return;
    m_fps = value;
    emit fpsChanged();
}

void NdiReceiver::setLevelDb(double value)
{
    if (value == m_levelDb)
        return;
    m_levelDb = value;
    emit levelDbChanged();
}

void NdiReceiver::attachSink(QVideoSink *sink)
{
    if (!sink)
        return;
    for (const QPointer<QVideoSink> &entry : std::as_const(m_sinks)) {
        if (entry == sink)
            return;
    }
    m_sinks.append(sink);
    m_hasSinks = true;
    m_deliveryPending = false;
}

void NdiReceiver::detachSink(QVideoSink *sink)
{
    m_sinks.removeIf([sink](const QPointer<QVideoSink> &entry) { return !entry || entry == sink; });
    if (sink)
        sink->setVideoFrame(QVideoFrame());
    m_hasSinks = !m_sinks.isEmpty();
}

RawSubscription NdiReceiver::subscribeRaw(RawVideoCallback video, RawAudioCallback audio)
{
    return RawSubscription(m_rawSinks, m_rawSinks->add(std::move(video), std::move(audio)));
}

int NdiReceiver::rawSinkCount() const { return m_rawSinks->count(); }

void NdiReceiver::addFrameTap() { ++m_frameTaps; }

void NdiReceiver::releaseFrameTap()
{
    int now = --m_frameTaps;
    if (now > 0)
        return;
    m_frameTaps.compare_exchange_strong(now, 0);
    QVideoFrame previous;
    std::lock_guard lock(m_frameMutex);
    previous = std::exchange(m_latestFrame, QVideoFrame());
}

QVideoFrame NdiReceiver::latestFrame(ndi::Timecode *timecode) const
{
    std::lock_guard lock(m_frameMutex);
    if (timecode)
        *timecode = m_latestTimecode;
    return m_latestFrame;
}
