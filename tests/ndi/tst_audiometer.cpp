/*
 * Feeds synthetic planar float audio to an AudioMeter and checks the level, held peak and clip
 * mark it reports for each bar. A test builds a Tone, hands its frame to add() with a time, then
 * calls take() with a time for a Reading of what was added. Times are offsets from one clock value
 * t0 and are passed in, so a two-second hold is tested without waiting. Within a test they only
 * move forward.
 */
#include "ndi/AudioMeter.h"

#include <QtTest/QtTest>

#include <cmath>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Planar float audio: channel c a sine of amplitude `amplitudes[c]` (1 kHz at 48 kHz).
struct Tone
{
    // Owns the memory that frame.p_data points into: the Tone must live as long as its frame is
    // used, and a copied Tone would still point at the first one's samples.
    std::vector<float> samples;
    ndi::AudioFrame frame{};

    // 480 samples are ten whole periods of 48 samples. The sine peaks at sample 12, a quarter
    // period, so the frame holds the full amplitude.
    Tone(const std::vector<float> &amplitudes, int count = 480)
        : samples(amplitudes.size() * count)
    {
        for (size_t c = 0; c < amplitudes.size(); ++c) {
            // Channels lie one after the other: with 480 samples, channel 1 starts at index 480,
            // which is the 1920-byte stride set below.
            for (int s = 0; s < count; ++s)
                samples[c * count + s] = amplitudes[c] * float(std::sin(2 * M_PI * 1000.0 * s / 48000.0));
        }
        frame.sample_rate = 48000;
        frame.no_channels = int(amplitudes.size());
        frame.no_samples = count;
        frame.FourCC = ndi::FourCC_FLTP;
        frame.p_data = reinterpret_cast<uint8_t *>(samples.data());
        frame.channel_stride_in_bytes = count * 4;
    }
};

// 0.5 gives about -6.02. Zero gives minus infinity, so silent channels are expected as a literal
// -90.
float db(double linear) { return float(20.0 * std::log10(linear)); }

} // namespace

class TestAudioMeter : public QObject
{
    Q_OBJECT

private slots:
    // Bars per channel up to eight; beyond, the eighth is the loudest of the rest.
    void bars_data()
    {
        QTest::addColumn<std::vector<float>>("amplitudes");
        QTest::addColumn<std::vector<float>>("expected"); // dBFS per bar
        // clang-format off
        QTest::newRow("mono -20") << std::vector<float>{0.1f} << std::vector<float>{-20.0f};
        QTest::newRow("stereo, right silent") << std::vector<float>{0.5f, 0.0f}
                                              << std::vector<float>{db(0.5), -90.0f};
        QTest::newRow("eight channels")
            << std::vector<float>{1.0f, 0.5f, 0.25f, 0.1f, 0.05f, 0.01f, 0.001f, 0.0001f}
            << std::vector<float>{0.0f, db(0.5), db(0.25), -20.0f, db(0.05), -40.0f, -60.0f, -80.0f};
        // Channels 8 to 12 have 0.01, 0.02, 0.5, 0.03 and 0; bar 8 shows the 0.5, about -6 dBFS.
        QTest::newRow("twelve: the last bar is the loudest of 8-12")
            << std::vector<float>{0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.01f, 0.02f, 0.5f, 0.03f, 0.0f}
            << std::vector<float>{-20.0f, -20.0f, -20.0f, -20.0f, -20.0f, -20.0f, -20.0f, db(0.5)};
        // 0.00002 is about -94 dBFS and is reported as the floor, -90.
        QTest::newRow("below the floor") << std::vector<float>{0.00002f} << std::vector<float>{-90.0f};
        // clang-format on
    }
    void bars()
    {
        QFETCH(std::vector<float>, amplitudes);
        QFETCH(std::vector<float>, expected);
        AudioMeter meter;
        const auto t0 = AudioMeter::Clock::now();
        Tone tone(amplitudes);
        meter.add(tone.frame, t0);
        const AudioMeter::Reading r = meter.take(t0 + 80ms);
        // The channel count stays the real one, 12 in the last but one row, while bars() stops at
        // 8.
        QCOMPARE(r.channels, int(amplitudes.size()));
        QCOMPARE(r.bars(), int(expected.size()));
        for (size_t b = 0; b < expected.size(); ++b) {
            // A sampled 1 kHz sine at 48 kHz reaches its amplitude within 0.01 dB.
            QVERIFY2(std::abs(r.level[b] - expected[b]) < 0.02f,
                     qPrintable(QStringLiteral("bar %1: %2 dBFS").arg(b).arg(r.level[b])));
            QVERIFY(std::abs(r.hold[b] - expected[b]) < 0.02f);
        }
        // Bit 0 stands for the first bar. Looking at amplitudes[0] is enough because no row has
        // 1.0 elsewhere.
        QCOMPARE(r.clips, uint8_t(amplitudes[0] >= 1.0f ? 1 : 0));
    }

    // The held peak stays two seconds while the level falls, then follows the level.
    void peakHold()
    {
        AudioMeter meter;
        const auto t0 = AudioMeter::Clock::now();
        Tone loud({0.5f, 0.5f});
        Tone quiet({0.01f, 0.01f});
        meter.add(loud.frame, t0);
        // Ends the interval that holds the loud frame, so the next reading can already show -40
        // for the level.
        meter.take(t0 + 80ms);
        for (auto t = 100ms; t <= 1900ms; t += 100ms) {
            meter.add(quiet.frame, t0 + t);
            const AudioMeter::Reading r = meter.take(t0 + t);
            QVERIFY(std::abs(r.level[0] - -40.0f) < 0.02f);
            QVERIFY2(std::abs(r.hold[0] - db(0.5)) < 0.02f, qPrintable(QString::number(r.hold[0])));
        }
        // 1900 ms and 2100 ms lie on either side of the two seconds, whether these count from
        // add() at 0 or take() at 80 ms.
        meter.add(quiet.frame, t0 + 2100ms);
        const AudioMeter::Reading later = meter.take(t0 + 2100ms);
        QVERIFY(std::abs(later.hold[0] - -40.0f) < 0.02f);
        // A louder peak takes the hold at once.
        meter.add(loud.frame, t0 + 2200ms);
        QVERIFY(std::abs(meter.take(t0 + 2200ms).hold[1] - db(0.5)) < 0.02f);
    }

    // A sample at full scale marks its bar for the hold time, the others not.
    void clipMark()
    {
        AudioMeter meter;
        const auto t0 = AudioMeter::Clock::now();
        Tone clipped({0.2f, 1.0f, 0.2f});
        Tone clean({0.2f, 0.2f, 0.2f});
        meter.add(clipped.frame, t0);
        // Bit 1 is the second channel, the one at 1.0.
        QCOMPARE(meter.take(t0).clips, uint8_t(0b010));
        meter.add(clean.frame, t0 + 1500ms);
        QCOMPARE(meter.take(t0 + 1500ms).clips, uint8_t(0b010));
        meter.add(clean.frame, t0 + 2100ms);
        QCOMPARE(meter.take(t0 + 2100ms).clips, uint8_t(0));
    }

    // What cannot be read measures as silence, with the channel count known.
    void unreadable_data()
    {
        QTest::addColumn<int>("fourcc");
        QTest::addColumn<int>("stride");
        QTest::addColumn<bool>("data");
        // clang-format off
        QTest::newRow("not planar float") << int(ndi::AudioFourCC(0x12345678)) << 480 * 4 << true;
        // A channel takes 1920 bytes, so with a stride of 100 the second would begin inside the
        // first.
        QTest::newRow("channels overlap") << int(ndi::FourCC_FLTP) << 100 << true;
        QTest::newRow("no data") << int(ndi::FourCC_FLTP) << 480 * 4 << false;
        // clang-format on
    }
    void unreadable()
    {
        QFETCH(int, fourcc);
        QFETCH(int, stride);
        QFETCH(bool, data);
        // Loud on purpose: samples read in spite of the bad description would show about -0.9
        // dBFS, not the floor.
        Tone tone({0.9f, 0.9f});
        tone.frame.FourCC = ndi::AudioFourCC(fourcc);
        tone.frame.channel_stride_in_bytes = stride;
        if (!data)
            tone.frame.p_data = nullptr;
        AudioMeter meter;
        const auto t0 = AudioMeter::Clock::now();
        QCOMPARE(meter.add(tone.frame, t0), 0.0f);
        const AudioMeter::Reading r = meter.take(t0);
        QCOMPARE(r.channels, 2);
        QCOMPARE(r.level[0], -90.0f);
        QCOMPARE(r.level[1], -90.0f);
    }
};

QTEST_APPLESS_MAIN(TestAudioMeter)
#include "tst_audiometer.moc"
