#include "ndi/SignalAnalysis.h"

#include <QtTest/QtTest>

#include <cstdint>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = SignalAnalysis::Clock;

const Clock::time_point kStart = Clock::time_point() + 1h;
Clock::time_point at(int ms) { return kStart + std::chrono::milliseconds(ms); }

// A picture as the receive loop would describe it; "moving" pictures differ
// from one another, "still" ones repeat.
SignalAnalysis::Picture picture(const QString &kind, int index, bool digest)
{
    SignalAnalysis::Picture p;
    p.width = 1920;
    p.height = 1080;
    p.rate = 25.0;
    p.readable = kind != QLatin1String("unreadable");
    p.bright = kind == QLatin1String("moving") || kind == QLatin1String("still");
    if (p.readable && digest)
        p.digest = kind == QLatin1String("still") || kind == QLatin1String("dark still") ? 7u : uint64_t(index);
    return p;
}

std::optional<SignalAnalysis::Watch> watch(bool frozen) { return SignalAnalysis::Watch{frozen, false}; }
std::optional<SignalAnalysis::Status> status(int width, int height, double rate)
{
    return SignalAnalysis::Status{width, height, rate, false};
}

// When each watch first went on, in ms from the start; -1 for never.
struct Timeline
{
    int blackAt = -1;
    int frozenAt = -1;
    int silentAt = -1;
    int lostAt = -1;
    SignalAnalysis::Watch watchAtEnd;
};

// One step per millisecond: a picture every 40 ms up to `picturesUntil`, a sound
// of `peak` every 20 ms up to `soundUntil` (none when peak < 0), a poll each step.
Timeline play(const QString &kind, int picturesUntil, float peak, int soundUntil, int frozenAfter, int silentAfter,
              int endMs)
{
    SignalAnalysis analysis(at(0));
    Timeline seen;
    int index = 0;
    for (int t = 0; t <= endMs; ++t) {
        if (t % 40 == 0 && t <= picturesUntil) {
            if (auto status = analysis.picture(picture(kind, index++, frozenAfter > 0), at(t));
                status && status->black && seen.blackAt < 0)
                seen.blackAt = t;
        }
        if (peak >= 0 && t % 20 == 0 && t <= soundUntil)
            analysis.sound(peak, at(t));
        const SignalAnalysis::Changes changes = analysis.poll(at(t), frozenAfter, silentAfter);
        if (changes.lost) {
            if (seen.lostAt < 0)
                seen.lostAt = t;
            // A loss clears whatever the watches showed.
            seen.watchAtEnd = {};
        }
        if (changes.watch) {
            if (changes.watch->frozen && seen.frozenAt < 0)
                seen.frozenAt = t;
            if (changes.watch->silent && seen.silentAt < 0)
                seen.silentAt = t;
            seen.watchAtEnd = *changes.watch;
        }
    }
    return seen;
}

// A UYVY or BGRA frame over `pixels`, every byte `fill`.
struct TestFrame
{
    std::vector<uint8_t> pixels;
    ndi::VideoFrame frame{};

    TestFrame(ndi::VideoFourCC fourCC, int width, int height, int stride, uint8_t fill)
        : pixels(size_t(stride) * height, fill)
    {
        frame.xres = width;
        frame.yres = height;
        frame.FourCC = fourCC;
        frame.frame_rate_N = 30000;
        frame.frame_rate_D = 1001;
        frame.p_data = pixels.data();
        frame.line_stride_in_bytes = stride;
    }
};

} // namespace

// The signal watches of a receiver, driven by a clock the test sets.
class TestSignalAnalysis : public QObject
{
    Q_OBJECT

private slots:
    void watches_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("picturesUntil");
        QTest::addColumn<float>("peak");
        QTest::addColumn<int>("soundUntil");
        QTest::addColumn<int>("frozenAfter");
        QTest::addColumn<int>("silentAfter");
        QTest::addColumn<int>("blackAt");
        QTest::addColumn<int>("frozenAt");
        QTest::addColumn<int>("silentAt");
        QTest::addColumn<int>("lostAt");

        constexpr int always = 3000;
        constexpr float loud = 0.5f;
        // clang-format off
        QTest::newRow("moving, loud") << "moving" << always << loud << always << 500 << 300 << -1 << -1 << -1 << -1;
        // Pictures at 0, 40, … 160: the fifth dark one makes the source black.
        QTest::newRow("dark") << "dark" << always << loud << always << 0 << 0 << 160 << -1 << -1 << -1;
        QTest::newRow("still") << "still" << always << loud << always << 500 << 0 << -1 << 500 << -1 << -1;
        QTest::newRow("still, freeze not watched") << "still" << always << loud << always << 0 << 0 << -1 << -1 << -1 << -1;
        // A black picture is black, not also frozen.
        QTest::newRow("dark and still") << "dark still" << always << loud << always << 500 << 0 << 160 << -1 << -1 << -1;
        QTest::newRow("unreadable pictures") << "unreadable" << always << -1.0f << 0 << 500 << 300 << -1 << -1 << 300 << -1;
        QTest::newRow("below -60 dBFS") << "moving" << always << 0.0009f << always << 0 << 300 << -1 << -1 << 300 << -1;
        QTest::newRow("at -60 dBFS") << "moving" << always << 0.001f << always << 0 << 300 << -1 << -1 << -1 << -1;
        QTest::newRow("no audio") << "moving" << always << -1.0f << 0 << 0 << 300 << -1 << -1 << 300 << -1;
        QTest::newRow("sound stops") << "moving" << always << loud << 400 << 0 << 300 << -1 << -1 << 700 << -1;
        QTest::newRow("silence not watched") << "moving" << always << -1.0f << 0 << 0 << 0 << -1 << -1 << -1 << -1;
        // Lost once no picture came for a second, though sound still comes.
        QTest::newRow("pictures stop") << "moving" << 400 << loud << always << 0 << 0 << -1 << -1 << -1 << 1401;
        // A loss ends the watches, which stay down while no picture comes.
        QTest::newRow("frozen, then lost") << "still" << 800 << -1.0f << 0 << 500 << 300 << -1 << 500 << 300 << 1801;
        QTest::newRow("no picture ever") << "moving" << -1 << -1.0f << 0 << 500 << 300 << -1 << -1 << -1 << -1;
        // clang-format on
    }
    void watches()
    {
        QFETCH(QString, kind);
        QFETCH(int, picturesUntil);
        QFETCH(float, peak);
        QFETCH(int, soundUntil);
        QFETCH(int, frozenAfter);
        QFETCH(int, silentAfter);
        QFETCH(int, blackAt);
        QFETCH(int, frozenAt);
        QFETCH(int, silentAt);
        QFETCH(int, lostAt);

        const Timeline seen = play(kind, picturesUntil, peak, soundUntil, frozenAfter, silentAfter, 2500);
        QCOMPARE(seen.blackAt, blackAt);
        QCOMPARE(seen.frozenAt, frozenAt);
        QCOMPARE(seen.silentAt, silentAt);
        QCOMPARE(seen.lostAt, lostAt);
        // Nothing is raised again once the source is lost.
        if (lostAt >= 0)
            QCOMPARE(seen.watchAtEnd, SignalAnalysis::Watch());
    }

    // A picture that moves again after a freeze ends it at once.
    void freezeEndsWithMovement()
    {
        SignalAnalysis analysis(at(0));
        for (int t = 0; t <= 600; t += 40)
            analysis.picture(picture("still", 0, true), at(t));
        QCOMPARE(analysis.poll(at(600), 500, 0).watch, watch(true));
        analysis.picture(picture("moving", 1, true), at(640));
        QCOMPARE(analysis.poll(at(640), 500, 0).watch, watch(false));
        // Turning the watch off ends it too.
        for (int t = 680; t <= 1200; t += 40)
            analysis.picture(picture("still", 0, true), at(t));
        QVERIFY(analysis.poll(at(1200), 500, 0).watch->frozen);
        QCOMPARE(analysis.poll(at(1210), 0, 0).watch, watch(false));
    }

    // The status is told when it changes, and again for the first picture after a loss.
    void statusTold()
    {
        SignalAnalysis analysis(at(0));
        SignalAnalysis::Picture p = picture("moving", 0, false);
        QCOMPARE(analysis.picture(p, at(0)), status(1920, 1080, 25.0));
        QCOMPARE(analysis.picture(p, at(40)), std::optional<SignalAnalysis::Status>());
        p.width = 1280;
        p.height = 720;
        QCOMPARE(analysis.picture(p, at(80)), status(1280, 720, 25.0));
        p.rate = 50.0;
        QCOMPARE(analysis.picture(p, at(120)), status(1280, 720, 50.0));
        QVERIFY(!analysis.poll(at(1120), 0, 0).lost);
        QVERIFY(analysis.poll(at(1121), 0, 0).lost);
        QVERIFY(!analysis.poll(at(1200), 0, 0).lost);
        QCOMPARE(analysis.picture(p, at(1300)), status(1280, 720, 50.0));
    }

    void frameRate_data()
    {
        QTest::addColumn<int>("everyMs");
        QTest::addColumn<int>("picturesUntil");
        QTest::addColumn<double>("fps");

        QTest::newRow("25 fps") << 40 << 5000 << 25.0;
        QTest::newRow("50 fps") << 20 << 5000 << 50.0;
        QTest::newRow("10 fps") << 100 << 5000 << 10.0;
        QTest::newRow("stopped") << 40 << 900 << 0.0;
    }
    // Frames counted over each second; the second window is the one checked.
    void frameRate()
    {
        QFETCH(int, everyMs);
        QFETCH(int, picturesUntil);
        QFETCH(double, fps);

        SignalAnalysis analysis(at(0));
        QList<double> measured;
        for (int t = 1; t <= 2000; ++t) {
            if (t % everyMs == 0 && t <= picturesUntil)
                analysis.picture(picture("moving", t, false), at(t));
            if (const auto changes = analysis.poll(at(t), 0, 0); changes.fps)
                measured.append(*changes.fps);
        }
        QCOMPARE(measured.size(), 2);
        QCOMPARE(measured.at(1), fps);
    }

    // Levels at most every 80 ms, with the highest peak between; the meters
    // fall quiet half a second after the last audio.
    void meterCadence()
    {
        SignalAnalysis analysis(at(0));
        analysis.picture(picture("moving", 0, false), at(0));
        QCOMPARE(analysis.sound(0.2f, at(20)), std::optional<float>());
        QCOMPARE(analysis.sound(0.5f, at(40)), std::optional<float>());
        QCOMPARE(analysis.sound(0.1f, at(80)), std::optional<float>(0.5f));
        QCOMPARE(analysis.sound(0.3f, at(100)), std::optional<float>());
        QVERIFY(!analysis.poll(at(599), 0, 0).metersQuiet);
        QVERIFY(analysis.poll(at(600), 0, 0).metersQuiet);
        QVERIFY(!analysis.poll(at(610), 0, 0).metersQuiet);
    }

    void pictureFacts_data()
    {
        QTest::addColumn<int>("fourCC");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("stride");
        QTest::addColumn<int>("fill");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("bright");

        const int uyvy = int(ndi::FourCC_UYVY);
        const int bgra = int(ndi::FourCC_BGRA);
        // clang-format off
        QTest::newRow("UYVY black") << uyvy << 64 << 36 << 128 << 16 << true << false;
        QTest::newRow("UYVY grey") << uyvy << 64 << 36 << 128 << 128 << true << true;
        QTest::newRow("BGRA black") << bgra << 64 << 36 << 256 << 0 << true << false;
        QTest::newRow("BGRA grey") << bgra << 64 << 36 << 256 << 128 << true << true;
        QTest::newRow("line too short") << uyvy << 64 << 36 << 127 << 128 << false << false;
        QTest::newRow("no width") << uyvy << 0 << 36 << 128 << 128 << false << false;
        QTest::newRow("beyond a plane") << uyvy << 64 << 20'000'000 << 128 << 128 << false << false;
        // clang-format on
    }
    void pictureFacts()
    {
        QFETCH(int, fourCC);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, stride);
        QFETCH(int, fill);
        QFETCH(bool, readable);
        QFETCH(bool, bright);

        // Only the first lines are backed: an unreadable frame is never read.
        TestFrame test(ndi::VideoFourCC(fourCC), width, readable ? height : 1, stride, uint8_t(fill));
        test.frame.yres = height;
        const SignalAnalysis::Picture facts = SignalAnalysis::Picture::of(test.frame, true);
        QCOMPARE(facts.readable, readable);
        QCOMPARE(facts.bright, bright);
        QCOMPARE(facts.digest.has_value(), readable);
        QCOMPARE(facts.rate, 30000.0 / 1001);
        QVERIFY(!SignalAnalysis::Picture::of(test.frame, false).digest);
    }

    // The digest tells a changed picture from a repeated one.
    void digestFollowsPixels()
    {
        TestFrame test(ndi::FourCC_UYVY, 64, 36, 128, 128);
        const auto first = SignalAnalysis::Picture::of(test.frame, true).digest;
        QCOMPARE(SignalAnalysis::Picture::of(test.frame, true).digest, first);
        test.pixels[0] = 200;
        QVERIFY(SignalAnalysis::Picture::of(test.frame, true).digest != first);
    }
};

QTEST_APPLESS_MAIN(TestSignalAnalysis)
#include "tst_signalanalysis.moc"
