#include "ndi/LoudnessMeter.h"

#include <QtTest/QtTest>

#include <cmath>
#include <vector>

namespace {

// A 1 kHz sine at `dbfs` on the first `loud` of `channels` planar channels (the
// others silent), fed in frames of `frame` samples whose channels lie `padding`
// samples apart beyond their length, with the phase running on between frames.
struct Sine
{
    int rate = 48000;
    int channels = 2;
    int loud = 2;
    double dbfs = -23.0;
    int frame = 1024;
    int padding = 0;
    long long phase = 0;

    void feed(LoudnessMeter &meter, double seconds)
    {
        const double amplitude = std::pow(10.0, dbfs / 20.0);
        const int stride = frame + padding;
        std::vector<float> samples(size_t(stride) * size_t(channels), 0.0f);
        for (long long done = 0; done < (long long)(seconds * rate); done += frame) {
            for (int c = 0; c < loud; ++c) {
                for (int s = 0; s < frame; ++s)
                    samples[size_t(c) * stride + s] =
                        float(amplitude * std::sin(2 * M_PI * 1000.0 * double(phase + s) / rate));
            }
            phase += frame;
            ndi::AudioFrame f{};
            f.sample_rate = rate;
            f.no_channels = channels;
            f.no_samples = frame;
            f.FourCC = ndi::FourCC_FLTP;
            f.p_data = reinterpret_cast<uint8_t *>(samples.data());
            f.channel_stride_in_bytes = stride * 4;
            meter.add(f);
        }
    }
};

} // namespace

class TestLoudnessMeter : public QObject
{
    Q_OBJECT

private slots:
    // EBU Tech 3341's first cases (20 s of a stereo 1 kHz sine at -23 and
    // -33 dBFS reads -23.0 and -33.0 LUFS), and the same signal however the
    // receiver may get it.
    void reference_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("loud");
        QTest::addColumn<double>("dbfs");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("padding");
        QTest::addColumn<double>("lufs");
        // clang-format off
        QTest::newRow("stereo -23 dBFS")        << 48000 << 2 << 2 << -23.0 << 1024 << 0 << -23.0;
        QTest::newRow("stereo -33 dBFS")        << 48000 << 2 << 2 << -33.0 << 1024 << 0 << -33.0;
        QTest::newRow("44.1 kHz, odd frames")   << 44100 << 2 << 2 << -23.0 << 441  << 0 << -23.0;
        QTest::newRow("channels apart")         << 48000 << 2 << 2 << -23.0 << 960  << 37 << -23.0;
        QTest::newRow("mono, on two speakers")  << 48000 << 1 << 1 << -23.0 << 1024 << 0 << -23.0;
        QTest::newRow("eight, two sounding")    << 48000 << 8 << 2 << -33.0 << 1024 << 0 << -33.0;
        QTest::newRow("twenty, past the limit") << 48000 << 20 << 2 << -23.0 << 512 << 0 << -23.0;
        // clang-format on
    }
    void reference()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, loud);
        QFETCH(double, dbfs);
        QFETCH(int, frame);
        QFETCH(int, padding);
        QFETCH(double, lufs);
        LoudnessMeter meter;
        Sine sine{rate, channels, loud, dbfs, frame, padding};
        sine.feed(meter, 20.0);
        const LoudnessMeter::Reading r = meter.take();
        QCOMPARE(r.channels, std::min(channels, LoudnessMeter::MaxChannels));
        QVERIFY2(std::abs(r.integrated - lufs) <= 0.1, qPrintable(QString::number(r.integrated)));
        QVERIFY2(std::abs(r.shortTerm - lufs) <= 0.1, qPrintable(QString::number(r.shortTerm)));
        QVERIFY2(std::abs(r.momentary - lufs) <= 0.1, qPrintable(QString::number(r.momentary)));
        // A sine's true peak is its amplitude.
        QVERIFY2(std::abs(r.truePeak - dbfs) <= 0.2, qPrintable(QString::number(r.truePeak)));
        QVERIFY2(std::abs(r.recentTruePeak - dbfs) <= 0.2, qPrintable(QString::number(r.recentTruePeak)));
    }

    // A source that changes its rate or its channel count is measured anew in
    // its new format, not through the filters and layout of the old one.
    void formatChange_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("rate") << 96000 << 2;
        QTest::newRow("channels") << 48000 << 6;
        QTest::newRow("mono") << 48000 << 1;
    }
    void formatChange()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        LoudnessMeter meter;
        Sine before{48000, 2, 2, -13.0};
        before.feed(meter, 5.0);
        Sine after{rate, channels, std::min(channels, 2), -33.0};
        after.feed(meter, 4.0);
        const LoudnessMeter::Reading r = meter.take();
        QCOMPARE(r.channels, channels);
        QVERIFY2(std::abs(r.shortTerm - -33.0) <= 0.1, qPrintable(QString::number(r.shortTerm)));
        QVERIFY2(std::abs(r.integrated - -33.0) <= 0.1, qPrintable(QString::number(r.integrated)));
    }

    // The integrated loudness and the highest true peak count from the reset.
    void resetIntegrated()
    {
        LoudnessMeter meter;
        Sine loud{48000, 2, 2, -6.0};
        loud.feed(meter, 5.0);
        QVERIFY(std::abs(meter.take().truePeak - -6.0) <= 0.2);
        meter.resetIntegrated();
        Sine sine;
        sine.feed(meter, 10.0);
        const LoudnessMeter::Reading r = meter.take();
        QVERIFY2(std::abs(r.integrated - -23.0) <= 0.1, qPrintable(QString::number(r.integrated)));
        QVERIFY2(std::abs(r.truePeak - -23.0) <= 0.2, qPrintable(QString::number(r.truePeak)));
    }

    // Silence and no audio read as nothing; a burst of NaN or infinite
    // samples from a peer leaves the next readings sound.
    void nothingAndNonsense()
    {
        LoudnessMeter meter;
        QCOMPARE(meter.take(), LoudnessMeter::Reading());
        Sine silent{48000, 2, 0};
        silent.feed(meter, 4.0);
        LoudnessMeter::Reading r = meter.take();
        QCOMPARE(r.channels, 2);
        QCOMPARE(r.shortTerm, LoudnessMeter::None);
        QCOMPARE(r.integrated, LoudnessMeter::None);
        QCOMPARE(r.truePeak, LoudnessMeter::None);

        std::vector<float> bad(2 * 480, std::numeric_limits<float>::quiet_NaN());
        bad[3] = std::numeric_limits<float>::infinity();
        ndi::AudioFrame f{};
        f.sample_rate = 48000;
        f.no_channels = 2;
        f.no_samples = 480;
        f.FourCC = ndi::FourCC_FLTP;
        f.p_data = reinterpret_cast<uint8_t *>(bad.data());
        f.channel_stride_in_bytes = 480 * 4;
        meter.add(f);
        // Overlapping channels are left out rather than read twice.
        f.channel_stride_in_bytes = 4;
        meter.add(f);
        Sine sine;
        sine.feed(meter, 4.0);
        r = meter.take();
        QVERIFY2(std::abs(r.shortTerm - -23.0) <= 0.1, qPrintable(QString::number(r.shortTerm)));
        QVERIFY2(std::abs(r.truePeak - -23.0) <= 0.2, qPrintable(QString::number(r.truePeak)));
    }
};

QTEST_APPLESS_MAIN(TestLoudnessMeter)
#include "tst_loudnessmeter.moc"
