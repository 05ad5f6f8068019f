/*
 * Runs the pattern generator over NDI and checks what arrives, either from the halvaro-mire
 * program in a child process or from a PatternGenerator in this one. Recording and CornerWatch
 * subscribe to an NdiReceiver's raw frames and reduce each to a few numbers or a colour code,
 * which the test reads under a mutex or through an atomic. Each watcher is attached before the
 * receiver starts, so the first frames count too. Where a child is used, its printed lines and
 * exit code are checked as well.
 */
#include "RouterTestKit.h"
#include "TestEnvironment.h"

#include "generators/PatternGenerator.h"
#include "ndi/NdiReceiver.h"
#include "ndi/NdiRuntime.h"
#include "picture/Patterns.h"

#include <QElapsedTimer>
#include <QProcess>

#include <atomic>
#include <cmath>
#include <mutex>

namespace {

// What is kept of a picture. It holds plain values and no pointer into the frame, so it outlives
// the callback that filled it.
struct VideoSeen
{
    // Compared with the audio timestamps in audioAfter to pair a picture with its sound.
    int64_t timestamp;
    int width;
    int height;
    int rateN;
    int rateD;
    // True when one sample point inside the flash square is brighter than 200.
    bool flash;
};

struct AudioSeen
{
    int64_t timestamp;
    int sampleRate;
    int channels;
    int samples;
    // Largest absolute sample over all the channels, on a linear scale. It stays 0 for a frame
    // without data or in a format other than planar float.
    float peak;
};

// Brightness at (x, y) of a received picture, in either of the formats a receiver gets.
int brightness(const ndi::VideoFrame *v, int x, int y)
{
    // The row is found by the stride, since rows may be padded. The cast makes the multiplication
    // pointer-sized.
    const uint8_t *line = v->p_data + qsizetype(y) * v->line_stride_in_bytes;
    // UYVY packs two pixels in four bytes, U Y0 V Y1. For x = 5 the pair starts at byte 8 and the
    // index is 8 + 1 + 2 = 11, the second Y.
    if (v->FourCC == ndi::FourCC_UYVY)
        return line[(x & ~1) * 2 + 1 + (x & 1) * 2];
    // Four bytes a pixel, and the mean of the three colour bytes serves as brightness. Any format
    // other than UYVY is read this way.
    const uint8_t *p = line + x * 4;
    return (p[0] + p[1] + p[2]) / 3;
}

// Everything a receiver sees of a source, frame by frame, from its raw sink.
class Recording
{
public:
    // Both callbacks hold `this`, so the recording has to stay in place for as long as it is
    // subscribed.
    void attach(NdiReceiver &receiver)
    {
        m_subscription = receiver.subscribeRaw([this](const ndi::VideoFrame *v) { video(v); },
                                               [this](const ndi::AudioFrame *a) { audio(a); });
    }
    // Polled by the tests while frames are still being added, hence the lock.
    int videoCount() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_video.size());
    }
    int audioCount() const
    {
        std::lock_guard lock(m_mutex);
        return int(m_audio.size());
    }
    // Returns a copy, so the caller can go through it without the lock while new frames arrive.
    std::vector<VideoSeen> videoFrames() const
    {
        std::lock_guard lock(m_mutex);
        return m_video;
    }
    std::vector<AudioSeen> audioFrames() const
    {
        std::lock_guard lock(m_mutex);
        return m_audio;
    }

private:
    void video(const ndi::VideoFrame *v)
    {
        bool flash = false;
        // A frame without pixels is still recorded, as one without a flash, so the count follows
        // the frames received.
        if (v->p_data && v->xres > 0 && v->yres > 0) {
            // In the flash square, below the band the moving bar crosses.
            const int x = int(v->xres - 0.0625 * v->yres - 20);
            // At 1920×1080 the point is (1832, 1027). The square's own centre, near row 992, would
            // lie in the moving bar's band, which ends at 0.92 of the height, about row 993.
            const int y = int(v->yres - 0.03 * v->yres - 20);
            flash = brightness(v, x, y) > 200;
        }
        // Locked only once the pixel has been read, so a test that polls the counts waits for no
        // more than the push_back.
        std::lock_guard lock(m_mutex);
        m_video.push_back({v->timestamp, v->xres, v->yres, v->frame_rate_N, v->frame_rate_D, flash});
    }
    void audio(const ndi::AudioFrame *a)
    {
        float peak = 0;
        // Planar float: each channel is one unbroken run of samples, and channel c starts c
        // strides, counted in bytes, after p_data.
        if (a->p_data && a->FourCC == ndi::FourCC_FLTP) {
            for (int c = 0; c < a->no_channels; ++c) {
                const auto *samples =
                    reinterpret_cast<const float *>(a->p_data + qsizetype(c) * a->channel_stride_in_bytes);
                for (int i = 0; i < a->no_samples; ++i)
                    peak = std::max(peak, std::abs(samples[i]));
            }
        }
        std::lock_guard lock(m_mutex);
        m_audio.push_back({a->timestamp, a->sample_rate, a->no_channels, a->no_samples, peak});
    }

    // Guards both vectors, which the callbacks fill and the test reads. Mutable so that the const
    // getters can lock it.
    mutable std::mutex m_mutex;
    std::vector<VideoSeen> m_video;
    std::vector<AudioSeen> m_audio;
    // Declared last and so destroyed first, while the mutex and the vectors its callbacks use
    // still exist.
    RawSubscription m_subscription;
};

// The colour of the pattern's tally corner in the newest picture a receiver got:
// 'r' red, 'g' green, '-' neither, '?' no picture yet.
class CornerWatch
{
public:
    // Takes pictures only; the audio callback is left empty.
    void attach(NdiReceiver &receiver)
    {
        m_subscription = receiver.subscribeRaw([this](const ndi::VideoFrame *v) { video(v); }, {});
    }
    char colour() const { return m_colour.load(); }

private:
    void video(const ndi::VideoFrame *v)
    {
        // A frame that cannot be judged leaves the last colour as it was. The minimum of 20 keeps
        // the sample point, 6 pixels from the left and bottom edges, inside the picture.
        if (!v->p_data || v->FourCC != ndi::FourCC_BGRX || v->xres < 20 || v->yres < 20)
            return;
        // Inside the triangle whose right angle sits in the bottom-left corner.
        const uint8_t *p = v->p_data + qsizetype(v->yres - 6) * v->line_stride_in_bytes + 6 * 4;
        // Bytes come in the order blue, green, red.
        const int b = p[0], g = p[1], r = p[2];
        // One channel must exceed 200 with the other two below 80, so white, grey or a mixed
        // colour counts as '-'.
        m_colour = r > 200 && g < 80 && b < 80 ? 'r' : g > 200 && r < 80 && b < 80 ? 'g' : '-';
    }
    // A single value written by the callback and polled by the test, so an atomic does without a
    // mutex.
    std::atomic<char> m_colour{'?'};
    RawSubscription m_subscription;
};

// Reads the child's lines until one equals `line`.
bool waitForLine(QProcess &process, const QByteArray &line, int timeoutMs)
{
    // Lines that do not match are read and dropped. Successive calls must therefore ask for lines
    // in the order the child prints them.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        // Empties the buffer before waiting, because waitForReadyRead reports only new data and
        // would sit out its time on a line that is already here.
        while (process.canReadLine()) {
            if (process.readLine().trimmed() == line)
                return true;
        }
        // Waits in slices of 100 ms, so the time limit is checked again even if the child prints
        // nothing.
        process.waitForReadyRead(100);
    }
    return false;
}

// Full scale, 1.0, is 0 dB: a peak of 0.1 gives -20 and 0.316 about -10. The floor of 1e-9 turns
// silence into -180 instead of the logarithm of zero.
double dbfs(float peak) { return 20 * std::log10(std::max(peak, 1e-9f)); }

// 0.2 lies between the steady tone's peak of 0.1 and the beep's 0.316.
bool isBeep(const AudioSeen &a) { return a.peak > 0.2f; }

// The first audio frame sent after a video frame is that frame's sound.
const AudioSeen *audioAfter(const std::vector<AudioSeen> &audio, const VideoSeen &video)
{
    // Scans the whole list, so the order of the frames does not matter. The result points into
    // `audio` and is null when no sound has a timestamp at or after the picture's.
    const AudioSeen *best = nullptr;
    for (const AudioSeen &a : audio)
        if (a.timestamp >= video.timestamp && (!best || a.timestamp < best->timestamp))
            best = &a;
    return best;
}

} // namespace

class TestPatternNetwork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ndi::initialize(); }

    // The empty string stands for a child started without QT_QPA_PLATFORM.
    void nameKeptWhateverThePlatform_data()
    {
        QTest::addColumn<QString>("platform");
        // clang-format off
        QTest::newRow("unset") << QString();
        QTest::newRow("xcb") << QStringLiteral("xcb");
        QTest::newRow("minimal") << QStringLiteral("minimal");
        // clang-format on
    }

    void nameKeptWhateverThePlatform()
    {
        QFETCH(QString, platform);
        // Starts from the full environment and drops only this variable, so a value set for the
        // test run itself cannot reach the "unset" row.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        if (!platform.isEmpty())
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        QProcess patternTool;
        patternTool.setProcessEnvironment(env);
        // The child's errors go to the test's own output and stay out of the lines read below.
        patternTool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        patternTool.start(hlr::test::binDir() + QStringLiteral("/halvaro-mire"),
                          {"--name", "Mire nommée", "--resolution", "1280x720", "--seconds", "0.2"});
        QVERIFY(patternTool.waitForFinished(30000));
        QCOMPARE(patternTool.exitCode(), 0);
        // Output stays buffered in QProcess after the child has ended, so the line can be read
        // now. The accented name must come back as the same UTF-8 bytes.
        const QByteArray first = patternTool.readLine().trimmed();
        QVERIFY2(first.startsWith("running ") && first.endsWith("name=Mire nommée"), first.constData());
    }

    // `output` gives both the text to look for and, by its first word, the exit code. The space
    // after each rate keeps "rate=30 " from matching a longer number such as 30.5.
    void rateOption_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("output");
        // clang-format off
        QTest::newRow("default") << QStringList() << QStringLiteral("rate=30 ");
        QTest::newRow("listed whole") << QStringList{"--rate", "25"} << QStringLiteral("rate=25 ");
        QTest::newRow("listed decimal") << QStringList{"-f", "59.94"} << QStringLiteral("rate=59.94 ");
        QTest::newRow("value") << QStringList{"--rate", "50.0"} << QStringLiteral("rate=50 ");
        // 30000/1001 is 29.97003, printed with two decimals.
        QTest::newRow("fraction") << QStringList{"--rate", "30000/1001"} << QStringLiteral("rate=29.97 ");
        // A small whole number that is no offered rate is taken as a position in the list, and
        // position 0 is 25.
        QTest::newRow("index") << QStringList{"--rate", "0"} << QStringLiteral("rate=25 ");
        QTest::newRow("not offered") << QStringList{"--rate", "24"} << QStringLiteral("unknown rate: 24");
        QTest::newRow("index out of range") << QStringList{"--rate", "6"} << QStringLiteral("unknown rate: 6");
        QTest::newRow("zero denominator") << QStringList{"--rate", "30/0"} << QStringLiteral("unknown rate: 30/0");
        QTest::newRow("text") << QStringList{"--rate", "fast"} << QStringLiteral("unknown rate: fast");
        // clang-format on
    }

    void rateOption()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, output);
        QProcess patternTool;
        patternTool.start(hlr::test::binDir() + QStringLiteral("/halvaro-mire"),
                          arguments
                              + QStringList{"--name", "Mire cadence", "--resolution", "1280x720", "--seconds", "0.2"});
        QVERIFY(patternTool.waitForFinished(20000));
        // Both channels are joined, so the check holds whether the message went to standard output
        // or to the error channel.
        const QString printed =
            QString::fromUtf8(patternTool.readAllStandardOutput() + patternTool.readAllStandardError());
        QVERIFY2(printed.contains(output), qPrintable(printed));
        QCOMPARE(patternTool.exitCode(), output.startsWith(QLatin1String("unknown")) ? 1 : 0);
    }

    // A receiver's tally reaches the pattern in its own process: it says so and
    // paints the corner, red on programme, green on preview, nothing after.
    void tallyAcrossProcesses()
    {
        QProcess patternTool;
        patternTool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The 120 seconds are only an upper limit, as the test ends the child itself.
        patternTool.start(
            hlr::test::binDir() + QStringLiteral("/halvaro-mire"),
            {"--name", "Mire tally", "--resolution", "1280x720", "--rate", "25", "--no-tone", "--seconds", "120"});
        QVERIFY(patternTool.waitForStarted());
        const QString source = hlr::test::findSource(QStringLiteral("Mire tally"), 10000);
        QVERIFY2(!source.isEmpty(), "the generator was not discovered");

        // The receiver goes first: its thread is joined before the watch goes.
        CornerWatch corner;
        NdiReceiver receiver;
        corner.attach(receiver);
        receiver.start(source, true);
        // Waits for a real picture with an unpainted corner, so the red seen later must come from
        // the tally.
        QTRY_COMPARE_WITH_TIMEOUT(corner.colour(), '-', 10000);

        receiver.setTally(true, false);
        QVERIFY(waitForLine(patternTool, "tally program=1 preview=0", 10000));
        QTRY_COMPARE_WITH_TIMEOUT(corner.colour(), 'r', 5000);
        // With both tallies on, programme wins and the corner stays red.
        receiver.setTally(true, true);
        QVERIFY(waitForLine(patternTool, "tally program=1 preview=1", 10000));
        QTRY_COMPARE_WITH_TIMEOUT(corner.colour(), 'r', 5000);
        receiver.setTally(false, true);
        QVERIFY(waitForLine(patternTool, "tally program=0 preview=1", 10000));
        QTRY_COMPARE_WITH_TIMEOUT(corner.colour(), 'g', 5000);
        // The tally goes with the receiver.
        receiver.stop();
        QVERIFY(waitForLine(patternTool, "tally program=0 preview=0", 10000));
        // Exit code 0 after terminate() requires the child to answer the request with a normal
        // exit.
        patternTool.terminate();
        QVERIFY(patternTool.waitForFinished(10000));
        QCOMPARE(patternTool.exitCode(), 0);
    }

    void ntscPatternAcrossProcesses()
    {
        QProcess patternTool;
        patternTool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        patternTool.start(hlr::test::binDir() + QStringLiteral("/halvaro-mire"),
                          {"--name", "Mire réseau", "--pattern", "bars", "--resolution", "1920x1080", "--rate", "29.97",
                           "--seconds", "120"});
        QVERIFY(patternTool.waitForStarted());
        QVERIFY(patternTool.waitForReadyRead(10000));
        QVERIFY(patternTool.readLine().startsWith("running "));

        const QString source = hlr::test::findSource(QStringLiteral("Mire réseau"), 10000);
        QVERIFY2(!source.isEmpty(), "the generator was not discovered");

        NdiReceiver receiver;
        Recording recording;
        recording.attach(receiver);
        receiver.start(source, true);
        // Any 100 frames in a row hold at least three multiples of 30, which is what the counts of
        // beeps and flashes below rely on.
        QTRY_VERIFY_WITH_TIMEOUT(recording.videoCount() >= 100, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(receiver.resolution(), QStringLiteral("1920×1080"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(qRound(receiver.fps()), 30, 5000);
        // Stopped before the lists are copied, so pictures and sound end at the same point.
        receiver.stop();
        patternTool.terminate();
        QVERIFY(patternTool.waitForFinished(10000));
        QCOMPARE(patternTool.exitCode(), 0);

        const std::vector<VideoSeen> video = recording.videoFrames();
        const std::vector<AudioSeen> audio = recording.audioFrames();
        for (const VideoSeen &v : video) {
            QCOMPARE(v.width, 1920);
            QCOMPARE(v.height, 1080);
            QCOMPARE(v.rateN, 30000);
            QCOMPARE(v.rateD, 1001);
        }
        QVERIFY(audio.size() >= 90);
        int beeps = 0;
        for (const AudioSeen &a : audio) {
            QCOMPARE(a.sampleRate, 48000);
            QCOMPARE(a.channels, 2);
            // 48000 × 1001 / 30000 is 1601.6 samples a frame, so the sizes switch between the two
            // whole numbers around it.
            QVERIFY2(a.samples == 1601 || a.samples == 1602, qPrintable(QString::number(a.samples)));
            const double level = dbfs(a.peak);
            if (isBeep(a)) {
                ++beeps;
                QVERIFY2(std::abs(level + 10) < 0.5, qPrintable(QString::number(level)));
            } else {
                QVERIFY2(std::abs(level + 20) < 0.5, qPrintable(QString::number(level)));
            }
        }
        QVERIFY(beeps >= 3);
        // Beeps 30 audio frames apart, and 8008 samples in every 5 consecutive frames.
        int lastBeep = -1;
        for (int i = 0; i < int(audio.size()); ++i) {
            if (isBeep(audio[size_t(i)])) {
                if (lastBeep >= 0)
                    QCOMPARE(i - lastBeep, 30);
                lastBeep = i;
            }
            // Five frames are 5 × 1601.6 = 8008 samples exactly, wherever the five begin, so the
            // check slides along frame by frame.
            if (i >= 4) {
                int sum = 0;
                for (int j = i - 4; j <= i; ++j)
                    sum += audio[size_t(j)].samples;
                QCOMPARE(sum, 8008);
            }
        }
        // The flash and the beep fall on the same frame.
        int flashes = 0;
        for (const VideoSeen &v : video) {
            // The last pictures may have no sound after them and are left out.
            const AudioSeen *a = audioAfter(audio, v);
            if (!a)
                continue;
            flashes += v.flash;
            // Equality works both ways: a flash without a beep fails, and so does a beep without a
            // flash.
            QCOMPARE(isBeep(*a), v.flash);
        }
        QVERIFY(flashes >= 3);
    }

    // Changes pattern and tone on a live generator and checks the frames that follow. Rate 0 is 25
    // a second, so every audio frame must hold 1920 samples.
    void patternAndToneFollowWhileRunning()
    {
        PatternGenerator generator(QStringLiteral("Mire direct"));
        generator.setResolution(0);
        generator.setRate(0);
        generator.start(QImage(), QImage());
        const QString source = hlr::test::findSource(QStringLiteral("Mire direct"), 10000);
        QVERIFY2(!source.isEmpty(), "the generator was not discovered");
        NdiReceiver receiver;
        Recording recording;
        recording.attach(receiver);
        receiver.start(source, true);

        // A few frames may still be in flight when a setting changes.
        auto since = [&](int from) {
            // One copy serves both iterators. At least from + 3 frames must exist, which the
            // callers ensure by waiting for from + 30.
            const std::vector<AudioSeen> all = recording.audioFrames();
            return std::vector<AudioSeen>(all.begin() + from + 3, all.end());
        };
        // A frame of the wrong size gives -1, which matches neither of the expected peaks, 0 and
        // 0.316. One comparison thus checks size and level.
        auto loudest = [](const std::vector<AudioSeen> &frames) {
            float peak = 0;
            for (const AudioSeen &a : frames) {
                if (a.samples != 1920)
                    return -1.0f;
                peak = std::max(peak, a.peak);
            }
            return peak;
        };
        auto recentFlash = [&] {
            const std::vector<VideoSeen> frames = recording.videoFrames();
            // 25 pictures are one second at this rate and so hold one flash if the pattern has
            // any. At least 25 must have been recorded.
            return std::any_of(frames.end() - 25, frames.end(), [](const VideoSeen &v) { return v.flash; });
        };
        int from = 0;
        QTRY_VERIFY_WITH_TIMEOUT(recording.audioCount() >= 30, 20000);
        // At least 27 frames are looked at, more than a second, so a beep is among them and sets
        // the peak.
        QVERIFY(std::abs(loudest(since(0)) - 0.316f) < 0.01f);

        // This pattern is silent and has no flash even with the tone switched on.
        generator.setPattern(patterns::RadioClock);
        from = recording.audioCount();
        QTRY_VERIFY_WITH_TIMEOUT(recording.audioCount() >= from + 30, 20000);
        QCOMPARE(loudest(since(from)), 0.0f);
        QVERIFY(!recentFlash());

        generator.setPattern(patterns::Grid);
        // Turning the tone off silences the beep as well, but the flash goes on.
        generator.setTone(false);
        from = recording.audioCount();
        QTRY_VERIFY_WITH_TIMEOUT(recording.audioCount() >= from + 30, 20000);
        QCOMPARE(loudest(since(from)), 0.0f);
        QVERIFY(recentFlash());

        generator.setTone(true);
        from = recording.audioCount();
        QTRY_VERIFY_WITH_TIMEOUT(recording.audioCount() >= from + 30, 20000);
        QVERIFY(std::abs(loudest(since(from)) - 0.316f) < 0.01f);
        receiver.stop();
        generator.stop();
        QVERIFY(generator.framesSent() > 100);
    }
};

// The class with Q_OBJECT is declared in a source file, so its moc output has to be included at
// the end.
HLR_TEST_MAIN(TestPatternNetwork)
#include "tst_patternnetwork.moc"
