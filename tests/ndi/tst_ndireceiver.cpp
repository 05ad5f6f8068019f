/*
 * Drives NdiReceiver with senders in this process (TestSender) and in others (ProbeProcess), and
 * checks what reaches its properties, video sinks, raw sinks and frame taps. Frames arrive on a
 * receive thread, which calls the raw sinks itself and leaves posts for the test's thread; the
 * properties follow only when that thread runs events. Cases therefore wait with the QTRY macros,
 * sendUntil() or settle() before they look. Where exact values or stale runs matter, posts are
 * made up and applied directly, without a network.
 */
#include "TestEnvironment.h"
#include "TestSender.h"
#include "../ndiruntime/ProbeProcess.h"

#include "ndi/NdiReceiver.h"
#include "ndi/NdiVideoBuffer.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using hlr::test::TestSender;

namespace {

// Counts what reaches a raw sink, from the receive thread.
struct RawCounter
{
    // Atomic, as the receive thread counts while the test thread reads.
    std::atomic<int> video{0};
    std::atomic<int> audio{0};
    std::mutex mutex;
    // Addresses to compare with, not to read through: the buffers may be freed once the callback
    // has returned. Guarded by `mutex`.
    std::vector<const uint8_t *> pixels;
    // Declared last and so destroyed first, before the counters and the mutex that its callbacks
    // use.
    RawSubscription subscription;

    // The callbacks hold `this`, so the counter must stay where it is for as long as it is
    // subscribed.
    void attach(NdiReceiver &receiver)
    {
        subscription = receiver.subscribeRaw(
            [this](const ndi::VideoFrame *frame) {
                {
                    std::lock_guard lock(mutex);
                    pixels.push_back(frame->p_data);
                }
                // Raised after the address is stored, so a test that sees the count also finds the
                // pointer with saw().
                ++video;
            },
            [this](const ndi::AudioFrame *) { ++audio; });
    }
    bool saw(const uint8_t *data)
    {
        std::lock_guard lock(mutex);
        return std::find(pixels.begin(), pixels.end(), data) != pixels.end();
    }
};

// qInstallMessageHandler() takes a plain function that can carry no state, so the list to fill is
// handed over here; while it is null, collect() drops messages.
QStringList *g_messages = nullptr;
void collect(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (g_messages)
        g_messages->append(message);
}

// Repeats `send` every 20 ms until `done` holds or 10 s passed.
template<typename Send, typename Done>
bool sendUntil(Send send, Done done, int timeoutMs = 10000)
{
    // The condition is tested before each send, so nothing is sent when it already holds. qWait()
    // also runs the event loop, without which the receiver's properties would never change.
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        send();
        QTest::qWait(20);
    }
    return true;
}

// A luma of 200 lies far above the limit for dark pictures, so the receiver connects without being
// black.
bool connectBright(NdiReceiver &receiver, TestSender &sender, int width = 64, int height = 48)
{
    return sendUntil([&] { sender.sendUyvy(width, height, 200); }, [&] { return receiver.connected(); });
}

// Lets frames still on their way arrive, so that counts are stable afterwards.
void settle() { QTest::qWait(250); }

} // namespace

// The private helpers below reach into the receiver's inner state, so a change to its posts,
// generations or sink list shows up here first.
class TestNdiReceiver : public QObject
{
    Q_OBJECT

private:
    using Post = NdiReceiver::Post;
    // Applies the post on the calling thread, past the queue, so its effect can be checked as soon
    // as the call returns.
    static void post(NdiReceiver &receiver, const Post &p) { receiver.apply(p); }
    // The number of the current run; posts carry the number of the run that made them, and apply()
    // ignores those of another.
    static int generation(const NdiReceiver &receiver) { return receiver.m_generation.load(); }
    static qsizetype sinkEntries(const NdiReceiver &receiver) { return receiver.m_sinks.size(); }
    // Locked because the receive thread may be adding posts at the same moment.
    static qsizetype waitingPosts(NdiReceiver &receiver)
    {
        std::lock_guard lock(receiver.m_postMutex);
        return qsizetype(receiver.m_posts.size());
    }

private slots:
    // The start line is a diagnostic: written under HLR_DEBUG, or when the logging
    // rules (QT_LOGGING_RULES) turn on hlr.ndi's debug; the rules can also silence it.
    void startWritesDebugLine_data()
    {
        // An empty `line` expects no message at all; `active` tells whether start() leaves the
        // receiver running.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("debugVariable");
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("active");
        // clang-format off
        QTest::newRow("full") << "PC (Caméra 1)" << true << true << "" << "réception démarrée : \"PC (Caméra 1)\" Full" << true;
        QTest::newRow("proxy") << "PC (Cam 2)" << false << true << "" << "réception démarrée : \"PC (Cam 2)\" Proxy" << true;
        // The receiver is already running on another source by then, so an empty name has to end
        // that run.
        QTest::newRow("empty name stops") << "" << true << true << "" << "" << false;
        QTest::newRow("off by default") << "PC (Cam 2)" << false << false << "" << "" << true;
        QTest::newRow("rules turn it on") << "PC (Cam 2)" << false << false << "hlr.ndi.debug=true"
                                          << "réception démarrée : \"PC (Cam 2)\" Proxy" << true;
        QTest::newRow("another category's rule") << "PC (Cam 2)" << false << false << "hlr.app.debug=true" << ""
                                                 << true;
        // The line is written at info level, which is why this rule stops it even with the
        // variable set.
        QTest::newRow("rules silence it") << "PC (Cam 2)" << false << true << "hlr.ndi.info=false" << "" << true;
        // clang-format on
    }
    void startWritesDebugLine()
    {
        QFETCH(QString, name);
        QFETCH(bool, full);
        QFETCH(bool, debugVariable);
        QFETCH(QString, rules);
        QFETCH(QString, line);
        QFETCH(bool, active);
        NdiReceiver receiver;
        // Started before the handler is installed, so the line of this first run is not collected.
        receiver.start(QStringLiteral("PC (Other)"), true);
        QStringList messages;
        g_messages = &messages;
        if (debugVariable)
            qputenv("HLR_DEBUG", "");
        QLoggingCategory::setFilterRules(rules);
        const auto previous = qInstallMessageHandler(collect);
        receiver.start(name, full);
        // Handler, rules, variable and list are all put back before the first QCOMPARE, which
        // returns from the function when it fails and would leave them changed for later cases.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
        qunsetenv("HLR_DEBUG");
        g_messages = nullptr;
        QCOMPARE(messages, line.isEmpty() ? QStringList() : QStringList{line});
        QCOMPARE(receiver.active(), active);
        receiver.stop();
        QVERIFY(!receiver.active());
    }

    // A source in another process: what the tile shows, at either bandwidth.
    void receivesFromAnotherProcess_data()
    {
        // `size` goes to the probe with a plain x, while `resolution` is the receiver's own text
        // with a multiplication sign.
        QTest::addColumn<QString>("size");
        QTest::addColumn<bool>("full");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<bool>("checkRate");
        // clang-format off
        QTest::newRow("full") << "320x240" << true << "320×240" << true;
        // The sender scales proxies itself: too slow for the rate under the sanitizers.
        QTest::newRow("proxy halves wider than 640") << "800x448" << false << "400×224" << false;
        // clang-format on
    }
    void receivesFromAnotherProcess()
    {
        QFETCH(QString, size);
        QFETCH(bool, full);
        QFETCH(QString, resolution);
        QFETCH(bool, checkRate);
        ProbeProcess probe;
        const QString name = probe.startSender(QStringLiteral("Remote"), {"--size", size, "--rate", "25/1"});
        QVERIFY(!name.isEmpty());
        NdiReceiver receiver;
        // Created before start(), so that the one change from empty to the first size is counted.
        QSignalSpy resolutions(&receiver, &NdiReceiver::resolutionChanged);
        receiver.start(name, full);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.connected(), 10000);
        QCOMPARE(receiver.resolution(), resolution);
        QVERIFY(!receiver.isBlack());
        if (checkRate)
            QTRY_VERIFY2_WITH_TIMEOUT(std::abs(receiver.fps() - 25.0) <= 1.0,
                                      qPrintable(QString::number(receiver.fps())), 10000);
        // Many frames of the same size have arrived, yet only the first may announce a resolution.
        QCOMPARE(resolutions.count(), 1);
    }

    // The rate the sender declares, exact, beside the one measured; gone with the signal.
    void declaredRate()
    {
        TestSender sender(QStringLiteral("Declared rate"));
        sender.repeatUyvy(64, 48, 200, 33, 30000, 1001);
        NdiReceiver receiver;
        receiver.start(sender.name(), true);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.connected(), 10000);
        // 30000/1001 is about 29.97; a measured rate would hardly hit the fraction.
        QCOMPARE(receiver.frameRate(), 30000.0 / 1001);
        receiver.stop();
        // stop() resets the property itself, so no events need to run in between.
        QCOMPARE(receiver.frameRate(), 0.0);
    }

    void restartPassesThroughReset()
    {
        TestSender sender(QStringLiteral("Restart"));
        sender.repeatUyvy(64, 48, 200);
        NdiReceiver receiver;
        receiver.start(sender.name(), true);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.connected(), 10000);
        QSignalSpy spy(&receiver, &NdiReceiver::connectedChanged);
        receiver.start(sender.name(), true);
        // start() on a running receiver resets the state before it returns; no event has run since
        // the call.
        QVERIFY(!receiver.connected());
        QVERIFY(receiver.resolution().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(receiver.connected(), 10000);
        // One change to false inside start() and one back to true with the first picture of the
        // new run.
        QCOMPARE(spy.count(), 2);
    }

    void blackOnFifthDarkFrame_data()
    {
        // The values sit on either side of each limit: 32 and 24 still count as dark, 33 and 25
        // are bright.
        QTest::addColumn<int>("fourcc");
        QTest::addColumn<int>("dark");
        QTest::addColumn<int>("bright");
        // The thresholds: luma above 32, or any colour byte above 24, is bright.
        // clang-format off
        QTest::newRow("UYVY") << int(NdiUyvy) << 32 << 33;
        QTest::newRow("BGRX") << int(NdiBgrx) << 24 << 25;
        // clang-format on
    }
    void blackOnFifthDarkFrame()
    {
        QFETCH(int, fourcc);
        QFETCH(int, dark);
        QFETCH(int, bright);
        TestSender sender(QStringLiteral("Dark"));
        // For BGRX only one colour byte takes the value and the other two stay dark, so a single
        // byte over the limit has to make the picture bright.
        auto send = [&](int value) {
            if (fourcc == NdiUyvy)
                sender.sendUyvy(256, 144, uint8_t(value));
            else
                sender.sendBgrx(256, 144, uint8_t(dark), uint8_t(dark), uint8_t(value));
        };
        RawCounter counter; // outlives the receiver, whose thread calls it
        NdiReceiver receiver;
        counter.attach(receiver);
        receiver.start(sender.name(), true);
        QVERIFY(sendUntil([&] { send(bright); }, [&] { return receiver.connected(); }));
        // Several bright frames may still be under way; they have to arrive before `base` is read,
        // or the counts below would be off.
        settle();
        QVERIFY(!receiver.isBlack());
        const int base = counter.video;
        // Each dark frame is seen to arrive before the next is sent, so exactly four have been
        // handled after the loop.
        for (int i = 1; i <= 4; ++i) {
            send(dark);
            QTRY_COMPARE_WITH_TIMEOUT(counter.video.load(), base + i, 5000);
        }
        // Gives a wrong verdict on the fourth frame time to reach the property.
        settle();
        QVERIFY(!receiver.isBlack());
        QVERIFY(receiver.connected());
        send(dark);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.isBlack(), 5000);
        // A single bright frame ends the black state; there is no count of five in this direction.
        send(bright);
        QTRY_VERIFY_WITH_TIMEOUT(!receiver.isBlack(), 5000);
    }

    // A luma of 235 would be bright at a normal width, where 33 already is, so here the width
    // alone makes the picture count as dark.
    void onePixelWideCountsAsDark()
    {
        TestSender sender(QStringLiteral("Narrow"));
        NdiReceiver receiver;
        receiver.start(sender.name(), true);
        QVERIFY(sendUntil([&] { sender.sendUyvy(1, 48, 235); }, [&] { return receiver.isBlack(); }));
        QCOMPARE(receiver.resolution(), QStringLiteral("1×48"));
    }

    void audioPeakLevel_data()
    {
        QTest::addColumn<float>("sample");
        QTest::addColumn<double>("db");
        // clang-format off
        QTest::newRow("full scale") << 1.0f << 0.0;
        QTest::newRow("negative full scale") << -1.0f << 0.0;
        // About -6.02 dB.
        QTest::newRow("half") << 0.5f << 20.0 * std::log10(0.5);
        QTest::newRow("silence") << 0.0f << -90.0;
        // 20 × log10(0.00003) is about -90.5 dB, which is held at the floor of -90.
        QTest::newRow("at the floor") << 0.00003f << -90.0;
        // A sample that is not a number reads as silence instead of spreading into the level.
        QTest::newRow("not a number") << std::nanf("") << -90.0;
        // clang-format on
    }
    void audioPeakLevel()
    {
        QFETCH(float, sample);
        QFETCH(double, db);
        TestSender sender(QStringLiteral("Tone"));
        NdiReceiver receiver;
        receiver.start(sender.name(), true);
        // Start from a level that differs from the expected one.
        const float other = db > -50.0 ? 0.001f : 1.0f;
        // `other` is 0.001, or -60 dB, for the rows near full scale and 1.0, or 0 dB, for the rows
        // at the floor. A receiver that never changed from its initial -90 dB could otherwise pass
        // the silent rows.
        QVERIFY(sendUntil([&] { sender.sendAudio(other); },
                          [&] { return receiver.levelDb() > -90.0 && receiver.levelDb() != db; }));
        // Of the three channels only the last carries the sample, so the level has to be the
        // highest over the channels, not that of the first.
        QVERIFY(
            sendUntil([&] { sender.sendAudio(sample, 3); }, [&] { return std::abs(receiver.levelDb() - db) < 1e-4; }));
        // Audio alone never marks the source connected.
        QVERIFY(!receiver.connected());
    }

    // A peer's audio frame may claim any rate and length the wire carries:
    // frames outside the plausible bounds are refused on arrival, counted,
    // and reach neither the meters nor a raw sink.
    void implausibleAudioIsRefused_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("samples");
        QTest::addColumn<bool>("refused");
        // clang-format off
        QTest::newRow("48 kHz stereo") << 48000 << 2 << 480 << false;
        // Exactly one second at the lowest rate accepted: both limits are inclusive.
        QTest::newRow("8 kHz, a second") << 8000 << 1 << 8000 << false;
        QTest::newRow("192 kHz, 64 channels") << 192000 << 64 << 1920 << false;
        // One sample at 1 Hz lasts just a second, so the rate alone is what refuses this frame.
        QTest::newRow("1 Hz") << 1 << 2 << 1 << true;
        QTest::newRow("just below 8 kHz") << 7999 << 2 << 80 << true;
        // Only 10 ms long and small, so again the rate decides; the highest rate accepted in these
        // rows is 192 kHz.
        QTest::newRow("384 kHz") << 384000 << 2 << 3840 << true;
        // One sample more than the 48000 that make up a second.
        QTest::newRow("over a second") << 48000 << 1 << 48001 << true;
        // Samples are 4-byte floats: 64 × 16400 × 4 = 4,198,400 bytes, just over the 4,194,304 of
        // 4 MiB, though the frame lasts only about a third of a second.
        QTest::newRow("over 4 MiB") << 48000 << 64 << 16400 << true;
        // clang-format on
    }
    void implausibleAudioIsRefused()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, samples);
        QFETCH(bool, refused);
        TestSender sender(QStringLiteral("Claims"));
        NdiReceiver receiver;
        RawCounter raw;
        raw.attach(receiver);
        receiver.start(sender.name(), true);
        // Ends on either outcome, so a wrong verdict fails at the check that names it rather than
        // by timeout.
        QVERIFY(sendUntil([&] { sender.sendAudio(0.5f, channels, samples, rate); },
                          [&] { return raw.audio > 0 || receiver.refusedAudioFrames() > 0; }));
        settle();
        if (refused) {
            QCOMPARE(raw.audio.load(), 0);
            QCOMPARE(receiver.levelDb(), -90.0);
            QCOMPARE(receiver.audioChannels(), 0);
        } else {
            QCOMPARE(receiver.refusedAudioFrames(), 0);
            // The meters may follow later than the raw sink, so sending goes on until they show
            // the channels.
            QVERIFY(sendUntil([&] { sender.sendAudio(0.5f, channels, samples, rate); },
                              [&] { return receiver.audioChannels() == channels; }));
        }
    }

    // The meters per channel, measured on the way; they empty when audio stops,
    // while the level stays as the router and the API know it.
    void channelMeters()
    {
        TestSender sender(QStringLiteral("Channels"));
        NdiReceiver receiver;
        receiver.start(sender.name(), true);
        QSignalSpy meters(&receiver, &NdiReceiver::metersChanged);
        // sendAudio() puts the sample in the last channel and leaves the others silent, as the
        // levels below show.
        QVERIFY(sendUntil([&] { sender.sendAudio(0.5f, 3); }, [&] { return receiver.audioChannels() == 3; }));
        const QList<qreal> levels = receiver.channelLevels();
        QCOMPARE(levels.size(), 3);
        QCOMPARE(levels.at(0), -90.0);
        QCOMPARE(levels.at(1), -90.0);
        QVERIFY(std::abs(levels.at(2) - 20.0 * std::log10(0.5)) < 1e-3);
        QVERIFY(std::abs(receiver.channelPeaks().at(2) - 20.0 * std::log10(0.5)) < 1e-3);
        QCOMPARE(receiver.channelClips(), 0);
        // channelClips() is a set of bits, one per channel: the third channel at full scale gives
        // 1 << 2 = 4.
        QVERIFY(sendUntil([&] { sender.sendAudio(1.0f, 3); }, [&] { return receiver.channelClips() == 4; }));
        // Nothing is sent from here on, and the channel count falls to 0 by itself.
        QTRY_COMPARE_WITH_TIMEOUT(receiver.audioChannels(), 0, 3000);
        QVERIFY(receiver.channelLevels().isEmpty());
        // The last sample was 1.0, so the level still reads 0 dB after the meters have emptied.
        QCOMPARE(receiver.levelDb(), 0.0);
        QVERIFY(meters.count() < 100);
    }

    // Loudness is measured on the way, and the reset starts the integrated
    // loudness and the highest true peak again; they show nothing once audio stops.
    void loudness()
    {
        TestSender sender(QStringLiteral("Loudness"));
        NdiReceiver receiver;
        receiver.start(sender.name(), true);
        const auto near = [](double value, double lufs) { return std::abs(value - lufs) <= 0.1; };
        // The tone goes on until both the short-term and the integrated value have settled, as
        // each covers a different stretch of time.
        QVERIFY(
            sendUntil([&] { sender.sendTone(-13.0); },
                      [&] { return near(receiver.shortTermLufs(), -13.0) && near(receiver.integratedLufs(), -13.0); }));
        QVERIFY(near(receiver.momentaryLufs(), -13.0));
        // For this tone the true peak has the same figure as the loudness; it is allowed a
        // slightly wider margin.
        QVERIFY(std::abs(receiver.truePeakDb() - -13.0) <= 0.2);
        // Integrated loudness leaves out passages far below the average, so without the reset the
        // quieter tone would barely count and the value would stay near -13.
        receiver.resetLoudness();
        QVERIFY(sendUntil([&] { sender.sendTone(-33.0); }, [&] { return near(receiver.shortTermLufs(), -33.0); }));
        QVERIFY2(near(receiver.integratedLufs(), -33.0), qPrintable(QString::number(receiver.integratedLufs())));
        QVERIFY2(std::abs(receiver.truePeakDb() - -33.0) <= 0.2, qPrintable(QString::number(receiver.truePeakDb())));
        // LoudnessMeter::None is the value that stands for nothing to show.
        QTRY_COMPARE_WITH_TIMEOUT(receiver.shortTermLufs(), LoudnessMeter::None, 3000);
        QCOMPARE(receiver.integratedLufs(), LoudnessMeter::None);
    }

    void rateMovesByHalfFrameOrMore_data()
    {
        QTest::addColumn<QList<double>>("posted");
        QTest::addColumn<double>("fps");
        // clang-format off
        QTest::newRow("25 then 25.4 stays") << QList<double>{25.0, 25.4} << 25.0;
        // 25.4 is ignored, and 25.5 is exactly half a frame from the 25.0 still shown, which is
        // enough.
        QTest::newRow("25 then 25.5 moves") << QList<double>{25.0, 25.4, 25.5} << 25.5;
        QTest::newRow("down by 0.4 stays") << QList<double>{25.0, 24.6} << 25.0;
        // 25.6 is only 0.3 above the last posted rate, but 0.6 above the 25.0 that is shown, so it
        // moves.
        QTest::newRow("steps measured from the shown value") << QList<double>{25.0, 25.3, 25.6} << 25.6;
        // The shown rate starts at 0, and 0.4 is less than half a frame away from it.
        QTest::newRow("first rate below 0.5") << QList<double>{0.4} << 0.0;
        // clang-format on
    }
    void rateMovesByHalfFrameOrMore()
    {
        QFETCH(QList<double>, posted);
        QFETCH(double, fps);
        // No source has this name, so the posted values are the only rates that arrive.
        NdiReceiver receiver;
        receiver.start(QStringLiteral("PC (Nobody)"), true);
        for (double value : posted)
            post(receiver, {Post::Rate, generation(receiver), value});
        QCOMPARE(receiver.fps(), fps);
    }

    void postsOfEarlierRunDropped()
    {
        NdiReceiver receiver;
        QVideoSink sink;
        receiver.attachSink(&sink);
        receiver.start(QStringLiteral("PC (Nobody)"), true);
        // A number below the current one marks a post as left over from a run that has ended.
        const int earlier = generation(receiver) - 1;
        QSignalSpy frames(&sink, &QVideoSink::videoFrameChanged);
        QVideoFrame frame(QVideoFrameFormat(QSize(16, 16), QVideoFrameFormat::Format_BGRX8888));
        // In a Status post the text is the resolution and the flag means black; both reach the
        // properties further down, once the generation is the current one.
        post(receiver, {Post::Status, earlier, 0.0, QStringLiteral("1920×1080"), true});
        post(receiver, {Post::Level, earlier, 0.0});
        post(receiver, {Post::Rate, earlier, 50.0});
        post(receiver, {Post::Delivery, earlier, 0.0, {}, false, frame});
        // One post of each of the five kinds is tried, since each could change the state by a path
        // of its own.
        post(receiver, {Post::Loss, earlier});
        QVERIFY(!receiver.connected());
        QVERIFY(!receiver.isBlack());
        QVERIFY(receiver.resolution().isEmpty());
        QCOMPARE(receiver.fps(), 0.0);
        QCOMPARE(receiver.levelDb(), -90.0);
        QCOMPARE(frames.count(), 0);
        QVERIFY(!sink.videoFrame().isValid());
        // The same posts of the current run do reach the properties.
        post(receiver, {Post::Status, generation(receiver), 0.0, QStringLiteral("1920×1080"), true});
        post(receiver, {Post::Delivery, generation(receiver), 0.0, {}, false, frame});
        QVERIFY(receiver.connected());
        QVERIFY(receiver.isBlack());
        // Only the delivery of the current run is counted; the earlier one left the sink
        // untouched.
        QCOMPARE(frames.count(), 1);
    }

    // A hostile source changes its frame size on every frame while the GUI
    // thread is busy elsewhere: what waits for the GUI thread stays one post of
    // each kind, and the newest state still gets through afterwards.
    void formatFlipsQueueBoundedWork()
    {
        TestSender sender(QStringLiteral("Flipper"));
        RawCounter counter;
        NdiReceiver receiver;
        QVideoSink sink;
        receiver.attachSink(&sink);
        counter.attach(receiver);
        receiver.start(sender.name(), true);
        QVERIFY(connectBright(receiver, sender));
        // Counted from here, so the frames that made the connection are not taken for flips.
        const int before = counter.video;
        // Atomic, as this thread clears it while the flipper tests it on each pass.
        std::atomic<bool> flipping{true};
        std::thread flipper([&] {
            for (int i = 0; flipping; ++i)
                sender.sendBgrx(i % 2 ? 4 : 2, 2, 200, 200, 200, ndi::FourCC_BGRA);
        });
        // No event processing on this thread meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        // Read while frames are still pouring in and before this thread runs any event, when the
        // queue is at its fullest.
        const qsizetype waiting = waitingPosts(receiver);
        flipping = false;
        flipper.join();
        const int flips = counter.video - before;
        QVERIFY2(flips > 100, qPrintable(QString::number(flips)));
        // At most one post for each of the five kinds, however many frames came in.
        QVERIFY2(waiting <= 5, qPrintable(QStringLiteral("%1 posts after %2 frames").arg(waiting).arg(flips)));
        // The last frame may be 2×2 or 4×2, depending on where the flipper stopped, so only the
        // height is compared.
        QTRY_VERIFY_WITH_TIMEOUT(receiver.connected() && receiver.resolution().endsWith(QStringLiteral("×2")), 5000);
        QVERIFY(sink.videoFrame().isValid());
    }

    // The source's process dies: lost a little over a second after its last
    // picture, all properties reset in one go.
    void lostAfterOneSecondWithoutPictureOrConnection()
    {
        ProbeProcess probe;
        const QString name = probe.startSender(QStringLiteral("Vanishing"), {"--size", "160x120", "--rate", "30/1"});
        QVERIFY(!name.isEmpty());
        NdiReceiver receiver;
        receiver.start(name, true);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.connected(), 10000);
        // Waits for a measured rate, so that its return to 0 at the end is a real change.
        QTRY_VERIFY_WITH_TIMEOUT(receiver.fps() > 0.0, 10000);
        QElapsedTimer sinceKill;
        probe.kill();
        sinceKill.start();
        QTRY_VERIFY_WITH_TIMEOUT(!receiver.connected(), 10000);
        // The second runs from the last picture, which can precede the kill by a frame, about 33
        // ms at this rate; hence 900 ms as the lower bound rather than 1000.
        QVERIFY2(sinceKill.elapsed() >= 900, qPrintable(QString::number(sinceKill.elapsed())));
        QVERIFY(receiver.resolution().isEmpty());
        QCOMPARE(receiver.levelDb(), -90.0);
        // Lost is not stopped: the receiver stays on its source.
        QVERIFY(receiver.active());
        // A rate window that closed in the same pass as the loss may still show
        // its last frames until the next window.
        QTRY_COMPARE_WITH_TIMEOUT(receiver.fps(), 0.0, 3000);
    }

    // A connection that stays up is no sign of life: a sender that stops its
    // pictures (paused, stalled mid-frame, or sending sound alone) is lost a
    // little over a second after its last picture, and found again with the next.
    void connectionWithoutPicturesIsLost_data()
    {
        QTest::addColumn<bool>("withAudio");
        QTest::newRow("nothing") << false;
        QTest::newRow("audio only") << true;
    }

    void connectionWithoutPicturesIsLost()
    {
        QFETCH(bool, withAudio);
        TestSender sender(QStringLiteral("Paused"));
        NdiReceiver receiver;
        receiver.start(sender.name(), true);
        QVERIFY(connectBright(receiver, sender));
        QElapsedTimer sincePicture;
        sincePicture.start();
        // In the row without audio the sender callback does nothing, and sendUntil() merely runs
        // events until the loss shows.
        const bool lost = sendUntil(
            [&] {
                if (withAudio)
                    sender.sendAudio(0.5f);
            },
            [&] { return !receiver.connected(); }, 5000);
        QVERIFY2(lost, "a connected sender without pictures was never lost");
        QVERIFY2(sincePicture.elapsed() >= 900, qPrintable(QString::number(sincePicture.elapsed())));
        // The connection itself is still up, so the loss can only come from the missing pictures.
        QCOMPARE(sender.connections(), 1);
        QVERIFY(receiver.resolution().isEmpty());
        // Pictures alone bring the source back, without another start().
        QVERIFY(connectBright(receiver, sender));
    }

    void sinkAttachedTwiceIsOneEntry()
    {
        TestSender sender(QStringLiteral("Sinks"));
        sender.repeatUyvy(64, 48, 200);
        NdiReceiver receiver;
        QVideoSink sink;
        receiver.m_deliveryPending = true;
        receiver.attachSink(&sink);
        receiver.attachSink(&sink);
        // A null sink adds no entry.
        receiver.attachSink(nullptr);
        QCOMPARE(sinkEntries(receiver), 1);
        QSignalSpy frames(&sink, &QVideoSink::videoFrameChanged);
        receiver.start(sender.name(), true);
        QTRY_VERIFY_WITH_TIMEOUT(sink.videoFrame().isValid(), 10000);
        QCOMPARE(sink.videoFrame().size(), QSize(64, 48));
        QCOMPARE(sink.videoFrame().pixelFormat(), QVideoFrameFormat::Format_UYVY);

        receiver.detachSink(&sink);
        // Detaching empties the sink at once, so it does not go on showing the last picture.
        QVERIFY(!sink.videoFrame().isValid());
        QCOMPARE(sinkEntries(receiver), 0);
        // Taken after the detach, so that the change which emptied the sink is included and only
        // later deliveries would raise it.
        const int shown = frames.count();
        settle();
        QCOMPARE(frames.count(), shown);
    }

    void destroyedSinkSkippedAndDropped()
    {
        TestSender sender(QStringLiteral("Dead sink"));
        sender.repeatUyvy(64, 48, 200);
        NdiReceiver receiver;
        auto gone = std::make_unique<QVideoSink>();
        QVideoSink kept;
        receiver.attachSink(gone.get());
        receiver.attachSink(&kept);
        receiver.start(sender.name(), true);
        QTRY_VERIFY_WITH_TIMEOUT(kept.videoFrame().isValid(), 10000);
        // This sink was attached first, so a delivery has to get past its dead entry to reach the
        // one that is kept.
        gone.reset();
        QSignalSpy frames(&kept, &QVideoSink::videoFrameChanged);
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 3, 10000);
        // The entry of the destroyed sink is still in the list; delivery only passes over it.
        QCOMPARE(sinkEntries(receiver), 2);
        // Any detach sweeps out dead entries, even one that names no sink.
        receiver.detachSink(nullptr);
        QCOMPARE(sinkEntries(receiver), 1);
        frames.clear();
        QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 3, 10000);
    }

    void rawSubscriptionsEndWhenTheyGo()
    {
        TestSender sender(QStringLiteral("Raw"));
        RawCounter first, second, forward;
        auto receiver = std::make_unique<NdiReceiver>();
        first.attach(*receiver);
        second.attach(*receiver);
        forward.attach(*receiver);
        QCOMPARE(receiver->rawSinkCount(), 3);
        // A subscription assigned over ends the one it held.
        first.subscription = RawSubscription();
        QCOMPARE(receiver->rawSinkCount(), 2);
        receiver->start(sender.name(), true);
        QVERIFY(sendUntil(
            [&] {
                sender.sendUyvy(64, 48, 200);
                sender.sendAudio(0.5f);
            },
            [&] { return second.video >= 3 && second.audio >= 3; }));
        QVERIFY(forward.video >= 1 && forward.audio >= 1);
        QCOMPARE(first.video.load(), 0);
        QCOMPARE(first.audio.load(), 0);
        second.subscription.reset();
        // Ending a subscription twice has no further effect: the receiver still counts one sink.
        second.subscription.reset();
        QCOMPARE(receiver->rawSinkCount(), 1);
        // A frame already being dispatched may still reach it once.
        settle();
        const int seen = second.video;
        const int forwarded = forward.video;
        // The third sink shows that frames keep flowing, so the unchanged count of the second is
        // not just a silent sender.
        QVERIFY(sendUntil([&] { sender.sendUyvy(64, 48, 200); }, [&] { return forward.video >= forwarded + 3; }));
        QCOMPARE(second.video.load(), seen);
        // A subscription may outlive its receiver.
        receiver.reset();
        // active() says only that the subscription has not been reset, not that a receiver is
        // still behind it.
        QVERIFY(forward.subscription.active());
        forward.subscription.reset();
        QVERIFY(!forward.subscription.active());
    }

    // Once stop() returns, the receive thread calls nobody; a later start receives again.
    void stopEndsCallbacksAndStartResumes()
    {
        TestSender sender(QStringLiteral("Again"));
        sender.repeatUyvy(64, 48, 200, 10);
        RawCounter counter;
        NdiReceiver receiver;
        counter.attach(receiver);
        for (int run = 0; run < 3; ++run) {
            const int before = counter.video;
            // Full bandwidth in the first and third run, proxy in the second, so both are stopped
            // and taken up again.
            receiver.start(sender.name(), run % 2 == 0);
            QTRY_VERIFY_WITH_TIMEOUT(counter.video >= before + 5, 10000);
            receiver.stop();
            // Read right after stop() returns; one more callback during settle() would make the
            // counts differ.
            const int stopped = counter.video;
            settle();
            QCOMPARE(counter.video.load(), stopped);
        }
        receiver.start(sender.name(), true);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.connected(), 10000);
    }

    void framesFreedWhenNobodyWantsThem()
    {
        TestSender sender(QStringLiteral("Unwatched"));
        sender.repeatUyvy(64, 48, 200, 10);
        RawCounter counter; // outlives the receiver, whose thread calls it
        NdiReceiver receiver;
        counter.attach(receiver);
        receiver.start(sender.name(), true);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.connected(), 10000);
        const int before = counter.video;
        int64_t most = 0;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 1000) {
            // On a runtime that does not count frames there is no value, and -1 then never raises
            // `most` above 0.
            most = std::max(most, ndi::liveFrameCount().value_or(-1));
            QTest::qWait(2);
        }
        // Shows that frames really passed during the sampled second; with none, the limit below
        // would prove nothing.
        QVERIFY(counter.video - before >= 10);
        // Only the frame being handled on the receive thread is ever out.
        QVERIFY2(most <= 1, qPrintable(QString::number(most)));
    }

    void sinkAndTapFramesAreFreedWhenReleased()
    {
        TestSender sender(QStringLiteral("Watched"));
        sender.repeatUyvy(128, 72, 200);
        RawCounter counter; // outlives the receiver, whose thread calls it
        NdiReceiver receiver;
        counter.attach(receiver);
        QVideoSink sink;
        receiver.attachSink(&sink);
        // latestFrame() holds a picture only while at least one tap is registered.
        receiver.addFrameTap();
        receiver.start(sender.name(), true);
        QTRY_VERIFY_WITH_TIMEOUT(sink.videoFrame().isValid(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.latestFrame().isValid(), 10000);
        QCOMPARE(receiver.latestFrame().size(), QSize(128, 72));

        // The block also ends the life of `shown`, which holds on to the frame and would keep the
        // count at the end above 0.
        if (ndi::zeroCopyVideo()) {
            // Shown in place: the frame maps the very buffer the raw sink was handed.
            QVideoFrame shown = sink.videoFrame();
            QVERIFY(shown.map(QVideoFrame::ReadOnly));
            QVERIFY(counter.saw(shown.bits(0)));
            // 128 pixels × 2 bytes for UYVY.
            QCOMPARE(shown.bytesPerLine(0), 256);
            // UYVY begins with a colour byte, so the luma of the first pixel is at index 1.
            QCOMPARE(shown.bits(0)[1], uchar(200));
            shown.unmap();
        }
        // The sender stops before the frames are let go, so no new one takes their place.
        sender.stopRepeating();
        receiver.releaseFrameTap();
        QVERIFY(!receiver.latestFrame().isValid());
        receiver.detachSink(&sink);
        receiver.stop();
        // Tap, sink and receiver each held frames of their own, and all have to let go for the
        // count to reach 0.
        QTRY_COMPARE_WITH_TIMEOUT(ndi::liveFrameCount().value_or(-1), int64_t(0), 5000);
    }

    // The picture's own timecode reaches what shows it and the mosaic's tap,
    // and goes with the signal.
    void timecodeOfTheShownPicture()
    {
        TestSender sender(QStringLiteral("Stamped"));
        // 10:20:30 and 12 frames at 25 frames per second, in 100 ns units.
        const int64_t stamp = (10 * 3600 + 20 * 60 + 30) * int64_t(10'000'000) + 12 * 400'000;
        // The stamp is 37,230 s × 10,000,000 + 4,800,000 = 372,304,800,000, too large for an int,
        // hence the int64_t factor.
        sender.setTimecode(stamp);
        sender.repeatUyvy(64, 36, 200, 20, 25, 1);
        NdiReceiver receiver;
        QVideoSink sink;
        receiver.attachSink(&sink);
        receiver.addFrameTap();
        receiver.start(sender.name(), true);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.timecode(), QStringLiteral("10:20:30:12"), 10000);
        ndi::Timecode tapped;
        QTRY_VERIFY_WITH_TIMEOUT(receiver.latestFrame(&tapped).isValid(), 10000);
        // The tap gets the raw stamp with the rate as a fraction, not the formatted text.
        QCOMPARE(tapped.ticks, stamp);
        QCOMPARE(tapped.rateN, 25);
        QCOMPARE(tapped.rateD, 1);

        QSignalSpy changed(&receiver, &NdiReceiver::timecodeChanged);
        // 400,000 units are 40 ms, one frame at 25 per second, so the last field goes from 12 to
        // 13.
        sender.setTimecode(stamp + 400'000);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.timecode(), QStringLiteral("10:20:30:13"), 10000);
        QVERIFY(changed.count() >= 1);
        sender.stopRepeating();
        receiver.stop();
        QCOMPARE(receiver.timecode(), QString());
        receiver.releaseFrameTap();
        receiver.detachSink(&sink);
    }

    void tapCountsUsers()
    {
        TestSender sender(QStringLiteral("Tap"));
        sender.repeatUyvy(64, 48, 200);
        NdiReceiver receiver;
        receiver.addFrameTap();
        receiver.addFrameTap();
        receiver.start(sender.name(), true);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.latestFrame().isValid(), 10000);
        receiver.releaseFrameTap();
        QCOMPARE(receiver.frameTapCount(), 1);
        // One user is left, so the picture stays.
        QVERIFY(receiver.latestFrame().isValid());
        receiver.releaseFrameTap();
        QCOMPARE(receiver.frameTapCount(), 0);
        QVERIFY(!receiver.latestFrame().isValid());
        // One release too many leaves the count at 0; below zero, the next user's tap would not
        // count as the first.
        receiver.releaseFrameTap();
        QCOMPARE(receiver.frameTapCount(), 0);
        // Pictures keep arriving, and without a tap none of them may be stored again.
        settle();
        QVERIFY(!receiver.latestFrame().isValid());
    }

    // A frame lent to the display keeps the receive instance after the receiver is gone.
    void shownFrameOutlivesReceiver()
    {
        TestSender sender(QStringLiteral("Outlive"));
        sender.repeatUyvy(64, 48, 200);
        // Declared outside the block so that it outlives both the receiver and the sink. Copying a
        // QVideoFrame shares its buffer instead of duplicating the pixels.
        QVideoFrame kept;
        {
            NdiReceiver receiver;
            QVideoSink sink;
            receiver.attachSink(&sink);
            receiver.start(sender.name(), true);
            QTRY_VERIFY_WITH_TIMEOUT(sink.videoFrame().isValid(), 10000);
            kept = sink.videoFrame();
        }
        sender.stopRepeating();
        QVERIFY(kept.map(QVideoFrame::ReadOnly));
        QCOMPARE(kept.bits(0)[1], uchar(200));
        kept.unmap();
        // Shown in place, the picture is still the runtime's frame and counts as live; otherwise
        // the count says nothing about `kept`.
        if (ndi::zeroCopyVideo())
            QCOMPARE(ndi::liveFrameCount().value_or(-1), int64_t(1));
        // Dropping the last reference frees the frame on the spot, so the count is compared
        // without waiting.
        kept = QVideoFrame();
        QCOMPARE(ndi::liveFrameCount().value_or(-1), int64_t(0));
    }

    void stopAllEndsEveryReceiver()
    {
        TestSender sender(QStringLiteral("Many"));
        sender.repeatUyvy(64, 48, 200);
        std::vector<std::unique_ptr<NdiReceiver>> receivers;
        QList<NdiReceiver *> list;
        // Even indexes receive at full bandwidth and odd ones as proxy.
        for (int i = 0; i < 8; ++i) {
            receivers.push_back(std::make_unique<NdiReceiver>());
            receivers.back()->start(sender.name(), i % 2 == 0);
            list.append(receivers.back().get());
        }
        // stopAll() has to skip null entries.
        list.append(nullptr);
        for (const auto &receiver : receivers)
            QTRY_VERIFY_WITH_TIMEOUT(receiver->connected(), 10000);
        NdiReceiver::stopAll(list);
        // Everything is reset by the time stopAll() returns, as no events have run since.
        for (const auto &receiver : receivers) {
            QVERIFY(!receiver->active());
            QVERIFY(!receiver->connected());
            QVERIFY(receiver->resolution().isEmpty());
        }
        // The sender is still repeating, so a receive thread left running or a late post of an
        // ended run would show up as a connection now.
        settle();
        for (const auto &receiver : receivers)
            QVERIFY(!receiver->connected());
    }

private:
    // Plain ints to fit the fourcc test column; the cases above can use them because member
    // function bodies see the whole class.
    static constexpr int NdiUyvy = ndi::FourCC_UYVY;
    static constexpr int NdiBgrx = ndi::FourCC_BGRX;
};

HLR_TEST_MAIN(TestNdiReceiver)
#include "tst_ndireceiver.moc"
