#include "RouterTestKit.h"
#include "TestEnvironment.h"

#include "generators/PatternGenerator.h"
#include "generators/PatternRenderer.h"
#include "ndi/NdiReceiver.h"
#include "ndi/SyncMeter.h"
#include "picture/Patterns.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace {

ndi::VideoFrame bgrx(const QImage &picture)
{
    ndi::VideoFrame frame{};
    frame.xres = picture.width();
    frame.yres = picture.height();
    frame.FourCC = ndi::FourCC_BGRX;
    frame.line_stride_in_bytes = int(picture.bytesPerLine());
    frame.p_data = const_cast<uint8_t *>(picture.constBits());
    return frame;
}

} // namespace

// The test patterns' lip-sync marks: the flash and the beep on one frame,
// found by the sync meter in the pictures and sound the generator makes.
class TestPatternMarks : public QObject
{
    Q_OBJECT

private slots:
    void init() { hlr::test::StoredSettings().clear(); }

    void rendererMarksOneFrame_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("rateN");
        QTest::addColumn<int>("rateD");
        QTest::addColumn<int>("shownHeight");
        QTest::newRow("bars 720p25") << int(patterns::SmpteBars) << 1280 << 720 << 25 << 1 << 720;
        QTest::newRow("grid 1080p29.97, shown at 360") << int(patterns::Grid) << 1920 << 1080 << 30000 << 1001 << 360;
        QTest::newRow("grey 2160p50, shown at 540") << int(patterns::Grey50) << 3840 << 2160 << 50 << 1 << 540;
        QTest::newRow("black 1440p60") << int(patterns::Black) << 2560 << 1440 << 60 << 1 << 1440;
    }
    // The meter finds the flash and the beep of the same frame, the picture
    // scaled as a multiviewer or a proxy stream would.
    void rendererMarksOneFrame()
    {
        QFETCH(int, pattern);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, rateN);
        QFETCH(int, rateD);
        QFETCH(int, shownHeight);
        PatternRenderer renderer(QStringLiteral("Mire"), width, height, rateN, rateD, {}, {});
        const int fps = renderer.fps();
        SyncMeter meter;
        // From the second frame: the first has no picture before it to stand out from.
        for (int64_t k = 1; k < 6 * fps; ++k) {
            const int64_t time = k * SyncMeter::TicksPerSecond * rateD / rateN;
            QImage picture = renderer.renderVideo(k, pattern, {});
            if (shownHeight != height)
                picture = picture.scaledToHeight(shownHeight, Qt::SmoothTransformation);
            const std::optional<double> luma = SyncMeter::flashLuma(bgrx(picture));
            QVERIFY(luma);
            meter.picture(*luma, time);
            const int n = renderer.renderAudio(k, pattern, true);
            meter.sound(renderer.audio(), n, PatternRenderer::SampleRate, time);
        }
        QCOMPARE(meter.flashes().size(), size_t(5));
        QCOMPARE(meter.beeps().size(), size_t(5));
        for (size_t i = 0; i < 5; ++i)
            QCOMPARE(meter.flashes()[i], int64_t(i + 1) * fps * SyncMeter::TicksPerSecond * rateD / rateN);
        QVERIFY(meter.offsetMs());
        QVERIFY2(std::abs(*meter.offsetMs()) <= 1.0, qPrintable(QString::number(*meter.offsetMs())));
    }

    // The generator's flash picture and the sound that begins its beep go out
    // with one timecode, and a receiver reads them in step.
    void generatorSendsTheMarksInStep()
    {
        PatternGenerator generator(QStringLiteral("Mire marks"));
        generator.setResolution(0);
        generator.setRate(0);
        generator.start({}, {});
        const QString name = hlr::test::findSource(QStringLiteral("Mire marks"), 10000);
        QVERIFY(!name.isEmpty());

        std::mutex mutex;
        std::set<int64_t> flashes;
        std::set<int64_t> beeps;
        std::optional<double> lastLuma;
        NdiReceiver receiver;
        RawSubscription raw = receiver.subscribeRaw(
            [&](const ndi::VideoFrame *frame) {
                const double luma = SyncMeter::flashLuma(*frame).value_or(0);
                std::lock_guard lock(mutex);
                if (lastLuma && luma - *lastLuma > SyncMeter::FlashRise)
                    flashes.insert(frame->timecode);
                lastLuma = luma;
            },
            [&](const ndi::AudioFrame *frame) {
                const auto *left = reinterpret_cast<const float *>(frame->p_data);
                // The beep is three times the steady tone's level.
                const float peak = std::abs(*std::max_element(
                    left, left + frame->no_samples, [](float a, float b) { return std::abs(a) < std::abs(b); }));
                std::lock_guard lock(mutex);
                if (peak > 0.2f)
                    beeps.insert(frame->timecode);
            });
        receiver.start(name, true);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.syncKnown(), 15000);
        QVERIFY2(std::abs(receiver.avOffsetMs()) <= 1, qPrintable(receiver.syncText()));
        receiver.stop();

        std::lock_guard lock(mutex);
        QVERIFY(flashes.size() >= 3);
        for (const int64_t flash : flashes)
            QVERIFY2(beeps.count(flash), qPrintable(QStringLiteral("flash at %1 without a beep then").arg(flash)));
    }
};

HLR_TEST_MAIN(TestPatternMarks)
#include "tst_patternmarks.moc"
