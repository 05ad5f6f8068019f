/*
 * Receives an NDI source on one long-lived thread and turns what it captures into properties,
 * shown pictures and raw callbacks. start() leaves a request under m_runMutex, serve() takes it,
 * and run() captures until m_generation moves on. Results go through post() into a queue holding
 * one entry per kind, which takePosts() empties on the GUI thread and apply() hands to setters
 * that signal changes only. Raw sinks are called straight from the receive thread under
 * m_callMutex. Every start and stop moves m_generation, so what an ended run still sends is
 * recognised by its number and dropped; a stop must therefore move it before it waits or resets
 * anything.
 */
#include "NdiReceiver.h"

#include "AudioFrameCheck.h"
#include "NdiLog.h"
#include "NdiRuntime.h"
#include "NdiVideoBuffer.h"
#include "SignalAnalysis.h"

#include "threads/LoopThread.h"

#include <QtDebug>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// Bounds how long the loop can block before it looks at the generation again. With no frame
// arriving it still wakes about ten times a second, which is also how a loss or a silence gets
// noticed.
constexpr int kCaptureTimeoutMs = 100;

} // namespace

NdiReceiver::NdiReceiver(QObject *parent)
    : QObject(parent)
{
    // Done before any run, since run() makes its calls through ndi::api().
    ndi::initialize();
}

NdiReceiver::~NdiReceiver()
{
    // The run has to end first: m_quit is read only in serve(), between runs, so joining with a
    // run in progress would never return.
    stop();
    {
        // Set under the lock, so that serve() cannot test its condition, miss the change and then
        // sleep through the notification.
        std::lock_guard lock(m_runMutex);
        m_quit = true;
    }
    m_runChanged.notify_all();
    // There is no thread to join if start() was never given a name.
    if (m_thread.joinable())
        m_thread.join();
}

void NdiReceiver::signalStop()
{
    // Must come before m_callMutex is taken below. A raw call that starts later sees the new
    // number and is skipped, and one already going on is waited for.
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
    // Withdraws a request the receive thread has not taken yet. One already taken ends through its
    // generation instead.
    std::lock_guard lock(m_runMutex);
    m_request.reset();
}

void NdiReceiver::releaseFrames()
{
    // Posts of earlier runs would be dropped anyway; those of this run stay.
    std::deque<Post> dropped;
    // Declared outside the locked blocks, like the dropped posts, so that frames are destroyed
    // after the mutexes are released and the receive thread does not wait for that.
    QVideoFrame previous;
    {
        std::lock_guard lock(m_postMutex);
        std::deque<Post> kept;
        for (Post &p : m_posts) {
            // After signalStop() no waiting post matches and all of them go. On a loss within a
            // run the number is unchanged, so newer posts of that run survive.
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
        // Sinks already blank are left alone. Clearing the others makes them let go of their
        // frame, and with it a share of the instance.
        if (sink && sink->videoFrame().isValid())
            sink->setVideoFrame(QVideoFrame());
    }
}

void NdiReceiver::waitAndReset()
{
    {
        // Withdrawing the request and waiting happen under one lock, so serve() cannot begin that
        // run in between. The generation must have moved on already, or a run in progress would
        // keep this waiting.
        std::unique_lock lock(m_runMutex);
        m_request.reset();
        m_runChanged.wait(lock, [this] { return !m_running; });
    }
    // Comes after the wait, so that posts made while the run wound down are thrown out as well.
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
    // Nothing waits here for the loop: whatever it still posts carries the old generation, and
    // apply() ignores it.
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
    // An empty name amounts to a plain requestStop().
    if (name.isEmpty())
        return;
    setActive(true);
    if (qEnvironmentVariableIsSet("HLR_DEBUG") || lcNdi().isDebugEnabled())
        qCInfo(lcNdi).noquote() << "réception démarrée :" << QLatin1Char('"') + name + QLatin1Char('"')
                                << (full ? "Full" : "Proxy");
    // The stop above has already moved the number once, so a run never shares its number with a
    // stopped period: from 6, the stop makes 7 and the new run gets 8.
    const int generation = ++m_generation;
    // Cleared again, because a run winding down may have raised it after signalStop() cleared it.
    m_deliveryPending = false;
    {
        std::lock_guard lock(m_runMutex);
        m_request = RunRequest{name.toUtf8(), full, generation};
    }
    m_runChanged.notify_all();
    // The thread is created once. It finds the request even though the notification came before it
    // existed, because serve() tests the condition before sleeping.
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
        // Taking the request and raising m_running happen under the same lock, so waitAndReset()
        // never sees a moment with neither a request nor a run and returns too early.
        RunRequest request = std::move(*m_request);
        m_request.reset();
        m_running = true;
        lock.unlock();
        // Called unlocked, so that start() and the stops can take m_runMutex while a run lasts.
        // The handle is returned rather than dropped inside run(), to be let go after m_running is
        // cleared.
        std::shared_ptr<ndi::RecvHandle> handle = run(std::move(request.name), request.full, request.generation);
        lock.lock();
        m_running = false;
        // This condition variable serves both the loop awaiting a request and the GUI thread
        // awaiting the end of a run, hence notifying all.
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
    // A stop may have followed the start before the thread got here; no instance is created then.
    if (m_generation.load() != generation)
        return {};
    ndi::RecvSettings settings{};
    // Points into the name parameter, which is held by value and so outlives the call that reads
    // it.
    settings.source_to_connect_to.p_ndi_name = name.constData();
    settings.source_to_connect_to.p_url_address = nullptr;
    settings.color_format = ndi::ColorUYVY_BGRA;
    settings.bandwidth = full ? ndi::BandwidthHighest : ndi::BandwidthLowest;
    settings.allow_video_fields = false;
    settings.p_ndi_recv_name = nullptr;
    ndi::RecvInstance instance = ndi::api().recv_create_v3(&settings);
    // serve() treats the empty handle as a finished run and waits for the next request.
    if (!instance)
        return {};
    auto handle = std::make_shared<ndi::RecvHandle>(instance);
    // Not a possible tally (0 to 3), so the first pass sends the state to the new instance even
    // when it is 0.
    int toldTally = -1;
    // This run's counts as last added to the receiver's.
    Counts counted{0, 0, 0};
    Clock::time_point nextCount = Clock::now();
    // Converts the instance's running totals into increments of the receiver's sums, which span
    // several runs. If 100 frames were counted last time and the runtime now says 150, 50 are
    // added; the next run starts again from its own zero.
    const auto count = [this, instance, &counted] {
        Counts now{0, 0, -1};
        const std::optional<ndi::RecvStats> stats = ndi::recvStats(instance);
        if (const std::optional<ndi::RecvCounts> c = ndi::recvCounts(instance)) {
            now.framesReceived = c->total.video_frames;
            now.framesDropped = c->dropped.video_frames;
        } else if (stats) {
            now.framesReceived = stats->video_frames;
            now.framesDropped = stats->video_dropped;
        }
        if (stats)
            now.bytes = stats->bytes;
        // Counters only grow: a runtime's count that went back adds nothing.
        m_framesReceived.fetch_add(std::max<qint64>(0, now.framesReceived - counted.framesReceived));
        m_framesDropped.fetch_add(std::max<qint64>(0, now.framesDropped - counted.framesDropped));
        // Keeps the highest value seen, so that readings of 150, 140, then 160 add 0 and then 10,
        // not 20.
        counted.framesReceived = std::max(counted.framesReceived, now.framesReceived);
        counted.framesDropped = std::max(counted.framesDropped, now.framesDropped);
        if (now.bytes >= 0) {
            // The first known byte count turns the "not told" value -1 into 0 before adding;
            // otherwise 1000 bytes would show as 999. Later exchanges fail and change nothing.
            qint64 none = -1;
            m_bytes.compare_exchange_strong(none, 0);
            m_bytes.fetch_add(std::max<qint64>(0, now.bytes - counted.bytes));
            counted.bytes = std::max(counted.bytes, now.bytes);
        }
    };
    SignalAnalysis analysis(Clock::now());
    AudioMeter meter;
    LoudnessMeter loudness;
    int loudnessResets = m_loudnessResets.load();
    SyncMeter sync;
    std::optional<long> toldOffset;

    while (m_generation.load() == generation) {
        // Sent on change only. The wanted state lives in the receiver, which is how it carries
        // over to later runs.
        if (const int tally = m_tally.load(); tally != toldTally) {
            const ndi::Tally state{(tally & 1) != 0, (tally & 2) != 0};
            ndi::api().recv_set_tally(instance, &state);
            toldTally = tally;
        }
        ndi::VideoFrame video{};
        ndi::AudioFrame audio{};
        // Null for the third output: metadata is not asked for. A captured audio or video frame
        // belongs to this loop until it is freed or handed on.
        const ndi::FrameType type = ndi::api().recv_capture_v3(instance, &video, &audio, nullptr, kCaptureTimeoutMs);
        if (type == ndi::FrameAudio && !ndi::audiocheck::acceptable(audio)) {
            // Neither measured nor passed on: nothing downstream follows an absurd claim.
            ndi::api().recv_free_audio_v3(instance, &audio);
            m_refusedAudio.fetch_add(1, std::memory_order_relaxed);
        } else if (type == ndi::FrameAudio) {
            const Clock::time_point heard = Clock::now();
            const std::optional<float> level = analysis.sound(meter.add(audio, heard), heard);
            // A counter rather than a flag: this thread only compares it, so no request is lost to
            // a clearing. Several resets between two frames act as one, and the current frame
            // already counts towards the new measure.
            if (const int resets = m_loudnessResets.load(); resets != loudnessResets) {
                loudness.resetIntegrated();
                loudnessResets = resets;
            }
            loudness.add(audio);
            sync.addAudio(audio);
            // Raw sinks read the runtime's own buffer, which is freed right after, so the pointer
            // they get is valid only during the call.
            handleAudio(audio, generation);
            ndi::api().recv_free_audio_v3(instance, &audio);
            // The meter and loudness readings go out at the pace at which the analysis yields a
            // level, not once per audio frame.
            if (level) {
                post({Post::Level, generation, AudioMeter::decibels(*level)});
                Post bars{Post::Meter, generation};
                bars.meter = meter.take(Clock::now());
                post(std::move(bars));
                Post measured{Post::Loudness, generation};
                measured.loudness = loudness.take();
                post(std::move(measured));
            }
        } else if (type == ndi::FrameVideo) {
            const Clock::time_point came = Clock::now();
            // The picture is examined here and by the sync meter before handleVideo(), which gives
            // the frame up by freeing or wrapping it.
            const std::optional<SignalAnalysis::Status> status =
                analysis.picture(SignalAnalysis::Picture::of(video, m_frozenAfterMs.load() > 0), came);
            sync.addVideo(video);
            handleVideo(handle, video, generation);
            if (status) {
                Post told{Post::Status, generation, 0.0, QStringLiteral("%1×%2").arg(status->width).arg(status->height),
                          status->black};
                told.frameRate = status->rate;
                post(std::move(told));
            }
        }

        // Polled on every turn, time-outs included, because a loss or a silence shows by frames
        // not coming.
        const SignalAnalysis::Changes changes =
            analysis.poll(Clock::now(), m_frozenAfterMs.load(), m_silentAfterMs.load());
        if (changes.lost) {
            // The loss resets the meters and the watches on the GUI side.
            meter.reset();
            sync.reset();
            post({Post::Loss, generation});
        }
        if (type == ndi::FrameAudio || type == ndi::FrameVideo || changes.lost) {
            const std::optional<double> offset = sync.offsetMs();
            // Compared in whole milliseconds, so a move from 40.1 to 40.4 posts nothing. An
            // unknown offset travels as NaN, and apply() turns it back into an empty value.
            const std::optional<long> ms = offset ? std::optional<long>(std::lround(*offset)) : std::nullopt;
            if (ms != toldOffset) {
                toldOffset = ms;
                post({Post::Sync, generation, ms ? double(*ms) : std::nan("")});
            }
        }
        if (changes.metersQuiet) {
            meter.reset();
            post({Post::Meter, generation});
            // Shown as nothing; the measure itself goes on when the sound comes back.
            post({Post::Loudness, generation});
        }
        if (changes.watch) {
            Post watch{Post::Watch, generation};
            watch.frozen = changes.watch->frozen;
            watch.silent = changes.watch->silent;
            post(std::move(watch));
        }
        if (changes.fps)
            post({Post::Rate, generation, *changes.fps});
        if (const Clock::time_point now = Clock::now(); now >= nextCount) {
            count();
            // Counted from now rather than from the previous due time, so a late turn is not
            // followed by a burst of catch-up readings.
            nextCount = now + std::chrono::milliseconds(500);
        }
    }
    // Picks up what came since the last half-second reading, while the instance still exists.
    count();
    return handle;
}

NdiReceiver::Counts NdiReceiver::counts() const
{
    // Three separate loads: the values may stem from slightly different moments.
    return {m_framesReceived.load(), m_framesDropped.load(), m_bytes.load()};
}

void NdiReceiver::handleAudio(const ndi::AudioFrame &audio, int generation)
{
    // Kept between frames to reuse its storage, and emptied after each one so that it does not
    // hold callbacks until the next frame.
    thread_local std::vector<RawAudioCallback> audioCalls;
    {
        std::lock_guard calls(m_callMutex);
        // Tested with m_callMutex held, the counterpart of signalStop(). A callback must therefore
        // not stop this receiver, nor wait for the GUI thread: a stop there would be waiting for
        // the callback.
        if (m_generation.load() == generation) {
            m_rawSinks->audioCallbacks(audioCalls);
            for (const RawAudioCallback &call : audioCalls)
                call(&audio);
        }
    }
    audioCalls.clear();
}

void NdiReceiver::setWatch(int frozenAfterMs, int silentAfterMs)
{
    // A negative time becomes 0, which means not watched.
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
    // At most one picture is under way to the GUI thread. While it waits, newer ones skip the
    // sinks, so a slow GUI loses pictures instead of piling up buffers.
    const bool deliverNow = current && m_hasSinks.load() && !m_deliveryPending.load();
    if (!SignalAnalysis::hasPixels(video) || !current || (m_frameTaps.load() <= 0 && !deliverNow)) {
        ndi::api().recv_free_video_v2(handle->get(), &video);
        return;
    }
    const ndi::Timecode timecode{video.timecode, video.frame_rate_N, video.frame_rate_D};
    // From here on the wrapped frame, not this function, is responsible for the captured buffer,
    // and it keeps a share of the instance for as long as someone holds it.
    QVideoFrame frame = ndi::wrapVideoFrame(handle, video);
    if (m_frameTaps.load() > 0) {
        // Declared before the lock so that it is destroyed after it: the replaced frame is let go
        // without blocking latestFrame().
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
        // Raised before posting. The other way round, the GUI thread could deliver and clear it
        // first, leaving it raised with nothing waiting, and the sinks would get no further
        // pictures.
        m_deliveryPending = true;
        post({Post::Delivery, generation, 0.0, {}, false, std::move(frame), timecode});
    }
}

void NdiReceiver::post(Post post)
{
    bool wake = false;
    // Holds the superseded post until after the unlock, since destroying it may free a frame.
    Post replaced{post.kind, 0};
    {
        std::lock_guard lock(m_postMutex);
        // Read before the older post is erased. A queue that was not empty already has a wake-up
        // on its way, and one takePosts() empties it all.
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
        // The whole queue is taken at once and applied unlocked: a Loss leads to releaseFrames(),
        // which locks m_postMutex itself. If a signal handler stops the receiver midway, the
        // remaining posts fail the generation test.
        posts.swap(m_posts);
    }
    for (const Post &p : posts)
        apply(p);
}

void NdiReceiver::apply(const Post &p)
{
    // Goes ahead of the generation test, because deliver() has to lower m_deliveryPending even for
    // a picture of an ended run.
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
            // Hides jitter: with 25.0 shown, 25.3 is ignored and 25.5 is taken. The comparison is
            // with the shown value, so a slow drift still gets through in the end.
            if (std::abs(p.value - m_fps) >= 0.5)
                setFps(p.value);
            break;
        case Post::Loss: publishLost(); break;
        case Post::Meter: setMeter(p.meter); break;
        case Post::Watch: setWatched(p.frozen, p.silent); break;
        case Post::Loudness: setLoudness(p.loudness); break;
        case Post::Sync: setAvOffset(std::isnan(p.value) ? std::nullopt : std::optional<int>(int(p.value))); break;
        // Handled above; listed so that the switch names every kind.
        case Post::Delivery: break;
    }
}

void NdiReceiver::deliver(int generation, const QVideoFrame &frame, const ndi::Timecode &timecode)
{
    // Lowered before the sinks are served, so the receive thread can already queue the next
    // picture meanwhile.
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
    // The new value is stored in any case, but the signal follows the text, which is what the
    // property exposes.
    const bool changed = value.text() != m_timecode.text();
    m_timecode = value;
    if (changed)
        emit timecodeChanged();
}

void NdiReceiver::publishLost()
{
    // Every setter below signals only a real change, so calling this again on a receiver already
    // reset is silent. The active state is left alone: a lost source is still being received.
    releaseFrames();
    setConnected(false);
    setIsBlack(false);
    setResolution(QString(), 0.0);
    setFps(0.0);
    setLevelDb(AudioMeter::SilenceDb);
    setTimecode({});
    setMeter(AudioMeter::Reading());
    setWatched(false, false);
    setLoudness({});
    setAvOffset(std::nullopt);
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

void NdiReceiver::setLoudness(const LoudnessMeter::Reading &value)
{
    if (value == m_loudness)
        return;
    m_loudness = value;
    emit loudnessChanged();
}

void NdiReceiver::setAvOffset(std::optional<int> ms)
{
    if (ms == m_avOffsetMs)
        return;
    m_avOffsetMs = ms;
    emit syncChanged();
}

QString NdiReceiver::syncText() const
{
    return m_avOffsetMs ? QString::fromStdString(SyncMeter::describe(*m_avOffsetMs)) : QString();
}

QList<qreal> NdiReceiver::channelLevels() const
{
    // Only the bars in use are copied, not the whole array.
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
    // Exact comparison is enough, as the rate is the one declared by the sender, not a
    // measurement. Both properties share one signal.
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
    // The receive thread reads this flag instead of m_sinks, which belongs to the GUI thread.
    m_hasSinks = true;
    // Lets the next captured picture be posted for the new sink even if one is still waiting;
    // post() then replaces the waiting one.
    m_deliveryPending = false;
}

void NdiReceiver::detachSink(QVideoSink *sink)
{
    m_sinks.removeIf([sink](const QPointer<QVideoSink> &entry) { return !entry || entry == sink; });
    // Done even if the sink was not in the list, so that it keeps no frame, nor the share of the
    // instance that comes with it.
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
    // An unmatched release takes the count to -1, and this puts it back to 0. If another thread
    // added a tap meanwhile, the exchange fails and that tap stays counted.
    m_frameTaps.compare_exchange_strong(now, 0);
    QVideoFrame previous;
    std::lock_guard lock(m_frameMutex);
    previous = std::exchange(m_latestFrame, QVideoFrame());
}

QVideoFrame NdiReceiver::latestFrame(ndi::Timecode *timecode) const
{
    // Picture and timecode are copied under one lock, so they belong together. Dropping the
    // picture leaves the timecode as it was, so test the frame for validity before using it.
    std::lock_guard lock(m_frameMutex);
    if (timecode)
        *timecode = m_latestTimecode;
    return m_latestFrame;
}
