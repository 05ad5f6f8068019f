#pragma once

#include "AudioMeter.h"
#include "LoudnessMeter.h"
#include "RawSinks.h"
#include "RawSubscription.h"
#include "SyncMeter.h"
#include "ThreadWaker.h"
#include "NdiApi.h"
#include "Timecode.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVideoFrame>
#include <QVideoSink>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ndi {
class RecvHandle;
}

// Receives one NDI source on a worker thread and reports connection, blackness,
// resolution, frame rate and audio level. Frames reach video sinks (GUI thread,
// no pixel copy), raw sinks (receive thread) and the latest-frame tap.
class NdiReceiver : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Créé par Tile")

    Q_PROPERTY(bool connected READ connected NOTIFY connectedChanged)
    Q_PROPERTY(bool isBlack READ isBlack NOTIFY isBlackChanged)
    Q_PROPERTY(QString resolution READ resolution NOTIFY resolutionChanged)
    /// The frame rate the sender declares (29.97 for 30000/1001); 0 while none is known.
    Q_PROPERTY(double frameRate READ frameRate NOTIFY resolutionChanged)
    Q_PROPERTY(double fps READ fps NOTIFY fpsChanged)
    Q_PROPERTY(double levelDb READ levelDb NOTIFY levelDbChanged)
    /// The shown picture's own timecode, "HH:MM:SS:FF"; "" while none is shown.
    Q_PROPERTY(QString timecode READ timecode NOTIFY timecodeChanged)
    /// From a start with a source until the next stop.
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
    /// Audio channels of the source; 0 while no audio comes.
    Q_PROPERTY(int audioChannels READ audioChannels NOTIFY metersChanged)
    /// One entry per meter bar (AudioMeter): peak since the last update and held peak, in dBFS.
    Q_PROPERTY(QList<qreal> channelLevels READ channelLevels NOTIFY metersChanged)
    Q_PROPERTY(QList<qreal> channelPeaks READ channelPeaks NOTIFY metersChanged)
    /// Bit per bar: a clip within the hold time.
    Q_PROPERTY(int channelClips READ channelClips NOTIFY metersChanged)
    /// The picture stayed identical for the watch's time (setWatch); false when not watched.
    Q_PROPERTY(bool frozen READ frozen NOTIFY watchChanged)
    /// Every channel stayed below -60 dBFS (or no audio came) for the watch's time.
    Q_PROPERTY(bool silent READ silent NOTIFY watchChanged)
    /// Loudness (LoudnessMeter) in LUFS and true peaks in dBTP; -Infinity for none.
    Q_PROPERTY(double momentaryLufs READ momentaryLufs NOTIFY loudnessChanged)
    Q_PROPERTY(double shortTermLufs READ shortTermLufs NOTIFY loudnessChanged)
    /// Since the run began or the last resetLoudness().
    Q_PROPERTY(double integratedLufs READ integratedLufs NOTIFY loudnessChanged)
    Q_PROPERTY(double truePeakDb READ truePeakDb NOTIFY loudnessChanged)
    /// The highest true peak since the reading before.
    Q_PROPERTY(double recentTruePeakDb READ recentTruePeakDb NOTIFY loudnessChanged)
    /// The source shows a test pattern's lip-sync marks (SyncMeter) and the offset is known.
    Q_PROPERTY(bool syncKnown READ syncKnown NOTIFY syncChanged)
    /// Sound against picture in whole milliseconds, positive when late; 0 while not known.
    Q_PROPERTY(int avOffsetMs READ avOffsetMs NOTIFY syncChanged)
    /// "son en retard de 40 ms"; "" while not known.
    Q_PROPERTY(QString syncText READ syncText NOTIFY syncChanged)

public:
    explicit NdiReceiver(QObject *parent = nullptr);
    ~NdiReceiver() override;

    /// (Re)starts reception of the source with this full NDI name; full = highest
    /// bandwidth. Returns at once: a run in progress ends on the receive thread
    /// (within one capture wait) before the new one begins.
    void start(const QString &name, bool full);
    /// Ends reception and waits until the run has ended and its runtime instance
    /// is let go (up to one capture wait).
    void stop();
    /// Stops several receivers at once: every receive loop is told to end before any is joined.
    static void stopAll(const QList<NdiReceiver *> &receivers);
    /// Ends reception without waiting for the receive loop, which winds down on
    /// its own thread. As with stop(), every property is reset and no raw sink
    /// or tap hears of the run once this returns.
    void requestStop();
    static void requestStopAll(const QList<NdiReceiver *> &receivers);
    bool active() const { return m_active; }

    bool connected() const { return m_connected; }
    bool isBlack() const { return m_isBlack; }
    QString resolution() const { return m_resolution; }
    double frameRate() const { return m_frameRate; }
    double fps() const { return m_fps; }
    double levelDb() const { return m_levelDb; }
    QString timecode() const { return m_timecode.text(); }
    int audioChannels() const { return m_meter.channels; }
    QList<qreal> channelLevels() const;
    QList<qreal> channelPeaks() const;
    int channelClips() const { return m_meter.clips; }
    bool frozen() const { return m_frozen; }
    bool silent() const { return m_silent; }
    const LoudnessMeter::Reading &loudness() const { return m_loudness; }
    double momentaryLufs() const { return m_loudness.momentary; }
    double shortTermLufs() const { return m_loudness.shortTerm; }
    double integratedLufs() const { return m_loudness.integrated; }
    double truePeakDb() const { return m_loudness.truePeak; }
    double recentTruePeakDb() const { return m_loudness.recentTruePeak; }
    /// Any thread. Starts the integrated loudness and the highest true peak
    /// again, from the next frame the receive thread takes.
    Q_INVOKABLE void resetLoudness() { m_loudnessResets.fetch_add(1); }
    bool syncKnown() const { return m_avOffsetMs.has_value(); }
    int avOffsetMs() const { return m_avOffsetMs.value_or(0); }
    QString syncText() const;

    /// Any thread. Watch the picture for a freeze lasting `frozenAfterMs` and
    /// the sound for a silence lasting `silentAfterMs`; 0 does not watch.
    void setWatch(int frozenAfterMs, int silentAfterMs);
    /// Level below which a channel counts as silent, in dBFS.
    static constexpr double SilenceThresholdDb = -60.0;

    void attachSink(QVideoSink *sink);
    /// Also drops the entries of sinks that went; null drops only those.
    void detachSink(QVideoSink *sink);
    /// Entries in the list of video sinks, those of sinks that went included.
    int videoSinkCount() const { return int(m_sinks.size()); }

    /// Any thread. The callbacks run on the receive thread for every frame
    /// captured, until the subscription returned goes.
    [[nodiscard]] RawSubscription subscribeRaw(RawVideoCallback video, RawAudioCallback audio);
    int rawSinkCount() const;

    /// Latest-frame tap: while at least one user holds a tap, the receiver keeps
    /// its newest picture. The last release drops it.
    void addFrameTap();
    void releaseFrameTap();
    int frameTapCount() const { return m_frameTaps.load(); }
    /// The newest picture, and its own timecode when asked for.
    QVideoFrame latestFrame(ndi::Timecode *timecode = nullptr) const;

    /// Any thread. Audio frames refused on arrival since the receiver was made:
    /// a rate, channel count or size outside ndi::audiocheck's bounds.
    qint64 refusedAudioFrames() const { return m_refusedAudio.load(std::memory_order_relaxed); }

    /// Any thread. What the runtime counted over every run since the receiver
    /// was made, read about twice a second: video frames received and dropped,
    /// and bytes read from the network (-1 while the runtime does not tell).
    struct Counts
    {
        qint64 framesReceived = 0;
        qint64 framesDropped = 0;
        qint64 bytes = -1;
    };
    Counts counts() const;

    /// Any thread. Tells the source it is on programme or preview, through this
    /// run and every later one, until told otherwise.
    void setTally(bool program, bool preview);

    /// Resets to no signal: no picture held or shown, every property at its initial value.
    void publishLost();

signals:
    void connectedChanged();
    void isBlackChanged();
    void resolutionChanged();
    void fpsChanged();
    void levelDbChanged();
    void timecodeChanged();
    void activeChanged();
    void metersChanged();
    void watchChanged();
    void loudnessChanged();
    void syncChanged();

private:
    friend class TestNdiReceiver;

    // What the receive loop hands to the GUI thread, tagged with its run's generation.
    struct Post
    {
        enum Kind {
            Status,
            Level,
            Rate,
            Loss,
            Delivery,
            Meter,
            Watch,
            Loudness,
            Sync
        };
        Kind kind;
        int generation;
        double value = 0.0;             // Level: dBFS; Rate: frames per second; Sync: ms, NaN unknown
        QString resolution = {};        // Status
        bool black = false;             // Status
        QVideoFrame frame = {};         // Delivery
        ndi::Timecode timecode = {};    // Delivery
        AudioMeter::Reading meter = {}; // Meter
        bool frozen = false;            // Watch
        bool silent = false;            // Watch
        double frameRate = 0.0;         // Status: as the sender declares it
        LoudnessMeter::Reading loudness = {}; // Loudness
    };

    // Receive thread.
    void serve();
    std::shared_ptr<ndi::RecvHandle> run(QByteArray name, bool full, int generation);
    void post(Post post);
    void handleVideo(const std::shared_ptr<ndi::RecvHandle> &handle, ndi::VideoFrame &frame, int generation);
    void handleAudio(const ndi::AudioFrame &audio, int generation);

    // GUI thread.
    void takePosts();
    void signalStop();
    void cancelRequest();
    void releaseFrames();
    void waitAndReset();
    void apply(const Post &post);
    void deliver(int generation, const QVideoFrame &frame, const ndi::Timecode &timecode);
    void setTimecode(const ndi::Timecode &value);
    void setConnected(bool value);
    void setIsBlack(bool value);
    void setResolution(const QString &value, double frameRate);
    void setFps(double value);
    void setLevelDb(double value);
    void setActive(bool value);
    void setMeter(const AudioMeter::Reading &value);
    void setWatched(bool frozen, bool silent);
    void setLoudness(const LoudnessMeter::Reading &value);
    void setAvOffset(std::optional<int> ms);

    QList<QPointer<QVideoSink>> m_sinks;
    std::atomic<bool> m_hasSinks{false};
    const std::shared_ptr<RawSinks> m_rawSinks = std::make_shared<RawSinks>();
    std::atomic<qint32> m_frameTaps{0};
    mutable std::mutex m_frameMutex;
    QVideoFrame m_latestFrame;
    ndi::Timecode m_latestTimecode;
    bool m_active = false;
    bool m_connected = false;
    bool m_isBlack = false;
    QString m_resolution;
    double m_frameRate = 0.0;
    double m_fps = 0.0;
    double m_levelDb = -90.0;
    ndi::Timecode m_timecode;
    AudioMeter::Reading m_meter;
    bool m_frozen = false;
    bool m_silent = false;
    LoudnessMeter::Reading m_loudness;
    std::atomic<int> m_loudnessResets{0};
    std::optional<int> m_avOffsetMs;
    std::atomic<int> m_frozenAfterMs{0};
    std::atomic<int> m_silentAfterMs{0};
    std::atomic<qint32> m_generation{0};
    std::atomic<qint64> m_refusedAudio{0};
    // Counts(), summed over the runs; written by the receive thread only.
    std::atomic<qint64> m_framesReceived{0};
    std::atomic<qint64> m_framesDropped{0};
    std::atomic<qint64> m_bytes{-1};
    // Bit 0 programme, bit 1 preview; the receive thread hands it to the runtime.
    std::atomic<int> m_tally{0};
    std::atomic<bool> m_deliveryPending{false};
    // Held by the receive thread while it calls raw sinks, and taken once by a
    // stop after the generation moved on: no call of an ended run starts or is
    // still going once the stop returns, without waiting for the loop to end.
    std::mutex m_callMutex;
    // The receive thread, started by the first start() and kept until the
    // receiver goes: a restart hands it the next run rather than creating a
    // thread on the GUI thread, and a stop waits for the run in progress to end.
    struct RunRequest
    {
        QByteArray name;
        bool full;
        int generation;
    };
    std::mutex m_runMutex;
    std::condition_variable m_runChanged;
    std::optional<RunRequest> m_request;
    bool m_running = false;
    bool m_quit = false;
    std::thread m_thread;
    // Posts cross from the receive thread under this lock, oldest first; the
    // waker runs takePosts() on the GUI thread when the queue was empty.
    std::mutex m_postMutex;
    std::deque<Post> m_posts;
    ThreadWaker m_waker{[this] { takePosts(); }, this};
};
