#include "multiviewer/LoudnessWatch.h"

#include <QtTest/QtTest>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;
using Clock = LoudnessWatch::Clock;

namespace {

constexpr double kNone = -std::numeric_limits<double>::infinity();

// What the receiver tells every 100 ms.
struct Sound
{
    double shortTerm = -23.0;
    double peak = -10.0;
    bool silent = false;
};

// Feeds `sound` every 100 ms from `from` for `span`; returns the time after the last reading.
Clock::time_point play(LoudnessWatch &watch, Clock::time_point from, Clock::duration span, Sound sound)
{
    Clock::time_point t = from;
    for (; t < from + span; t += 100ms)
        watch.update(t, sound.shortTerm, sound.peak, sound.silent);
    return t;
}

} // namespace

class TestLoudnessWatch : public QObject
{
    Q_OBJECT

private slots:
    // Too loud and too quiet hold for ten seconds without a break before they
    // are raised; a reading back within bounds ends them.
    void sustained_data()
    {
        QTest::addColumn<double>("target");
        QTest::addColumn<double>("shortTerm");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("loud");
        QTest::addColumn<bool>("quiet");
        // clang-format off
        QTest::newRow("on target")                 << -23.0 << -23.0 << false << false << false;
        QTest::newRow("within the tolerance")      << -23.0 << -22.1 << false << false << false;
        QTest::newRow("too loud")                  << -23.0 << -21.5 << false << true  << false;
        QTest::newRow("low, not yet too quiet")    << -23.0 << -33.5 << false << false << false;
        QTest::newRow("too quiet")                 << -23.0 << -34.5 << false << false << true;
        QTest::newRow("quiet but silent")          << -23.0 << -50.0 << true  << false << false;
        QTest::newRow("below the gate")            << -23.0 << kNone << false << false << false;
        QTest::newRow("-23 is too loud for -24 + 1")  << -25.0 << -23.0 << false << true << false;
        QTest::newRow("ATSC -24, -23.5 is fine")   << -24.0 << -23.5 << false << false << false;
        // clang-format on
    }
    void sustained()
    {
        QFETCH(double, target);
        QFETCH(double, shortTerm);
        QFETCH(bool, silent);
        QFETCH(bool, loud);
        QFETCH(bool, quiet);
        LoudnessWatch watch;
        watch.setTarget(target, 1.0);
        const Clock::time_point start{};
        Clock::time_point t = play(watch, start, 9900ms, {shortTerm, -10.0, silent});
        QCOMPARE(watch.state(), LoudnessWatch::State());
        t = play(watch, t, 200ms, {shortTerm, -10.0, silent});
        QCOMPARE(watch.state().loud, loud);
        QCOMPARE(watch.state().quiet, quiet);
        QVERIFY(!watch.state().peak);
        // Back on target: cleared at once.
        watch.update(t, target, -10.0, false);
        QCOMPARE(watch.state(), LoudnessWatch::State());
    }

    // The ten seconds start again after any break: one reading within bounds,
    // a moment of silence for the quiet alarm.
    void breakStartsAgain()
    {
        LoudnessWatch watch;
        Clock::time_point t = play(watch, {}, 8s, {-20.0});
        t = play(watch, t, 100ms, {-23.0});
        t = play(watch, t, 9s, {-20.0});
        QVERIFY(!watch.state().loud);
        play(watch, t, 1200ms, {-20.0});
        QVERIFY(watch.state().loud);

        LoudnessWatch quiet;
        t = play(quiet, {}, 8s, {-40.0});
        t = play(quiet, t, 100ms, {-40.0, -50.0, true});
        t = play(quiet, t, 9s, {-40.0});
        QVERIFY(!quiet.state().quiet);
        play(quiet, t, 1200ms, {-40.0});
        QVERIFY(quiet.state().quiet);
    }

    // A true peak above -1 dBTP raises at once and holds for a while after the last.
    void truePeak()
    {
        LoudnessWatch watch;
        Clock::time_point t = play(watch, {}, 1s, {-23.0, -1.0});
        QVERIFY(!watch.state().peak);
        watch.update(t, -23.0, -0.9, false);
        QVERIFY(watch.state().peak);
        t = play(watch, t + 100ms, LoudnessWatch::PeakHold - 200ms, {-23.0, -3.0});
        QVERIFY(watch.state().peak);
        play(watch, t, 200ms, {-23.0, -3.0});
        QVERIFY(!watch.state().peak);
    }

    // Without audio nothing stays raised.
    void noAudio()
    {
        LoudnessWatch watch;
        const Clock::time_point t = play(watch, {}, 11s, {-10.0, 0.0});
        QVERIFY(watch.state().loud && watch.state().peak);
        watch.update(t, kNone, kNone, true, false);
        QCOMPARE(watch.state(), LoudnessWatch::State());
    }
};

QTEST_APPLESS_MAIN(TestLoudnessWatch)
#include "tst_loudnesswatch.moc"
