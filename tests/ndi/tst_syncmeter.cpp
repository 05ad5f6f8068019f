#include "ndi/SyncMeter.h"

#include <QtTest/QtTest>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace {

constexpr int64_t kMs = SyncMeter::TicksPerMs;
// The synthetic clock starts far from zero, as timecodes do.
constexpr int64_t kStart = int64_t(1'700'000'000) * SyncMeter::TicksPerSecond;

// A test pattern's marks as a receiver would get them, on a synthetic clock:
// pictures whose flash square is bright on the first frame of each second,
// and sound with a steady 1 kHz tone and a 2 kHz beep as long as that frame,
// the sound shifted by `delayMs` (positive: later).
struct Stream
{
    int rateN = 25;
    int rateD = 1;
    int sampleRate = 48000;
    int block = 1920;
    double delayMs = 0;
    // The sound reaches the meter this far ahead of the pictures (negative: behind).
    int leadMs = 0;
    bool flash = true;
    bool beep = true;
    double beepLevel = 0.316;
    // Frames between marks; 0: the frame rate rounded (one a second).
    int markFrames = 0;
    int marksEvery() const { return markFrames > 0 ? markFrames : int(std::lround(double(rateN) / rateD)); }

    int64_t frameTime(int64_t k) const { return kStart + k * SyncMeter::TicksPerSecond * rateD / rateN; }
    // The sample at index `s` of the sound, before the shift.
    float sample(int64_t s) const
    {
        const double t = double(s) / sampleRate;
        const int64_t frame = int64_t(std::floor(t * rateN / rateD + 1e-9));
        const bool on = beep && frame >= 0 && frame % marksEvery() == 0;
        const double f = on ? 2000.0 : 1000.0;
        return float(std::sin(2 * std::numbers::pi * f * t) * (on ? beepLevel : 0.1));
    }

    // Feeds `seconds` of both streams, interleaved by arrival time.
    void feed(SyncMeter &meter, double seconds, double fromSeconds = 0) const
    {
        const int64_t shift = std::llround(delayMs * sampleRate / 1000.0);
        int64_t k = int64_t(std::ceil(fromSeconds * rateN / rateD));
        int64_t s = int64_t(std::ceil(fromSeconds * sampleRate / block)) * block;
        std::vector<float> samples(static_cast<size_t>(block));
        const auto videoDue = [&] { return frameTime(k); };
        const auto audioDue = [&] { return kStart + s * SyncMeter::TicksPerSecond / sampleRate - leadMs * kMs; };
        const int64_t end = kStart + int64_t(seconds * SyncMeter::TicksPerSecond);
        while (videoDue() < end || audioDue() < end) {
            if (videoDue() <= audioDue()) {
                const bool bright = flash && k % marksEvery() == 0;
                meter.picture(bright ? 235.0 : 40.0, frameTime(k));
                ++k;
            } else {
                for (int i = 0; i < block; ++i)
                    samples[size_t(i)] = sample(s + i - shift);
                meter.sound(samples.data(), block, sampleRate, kStart + s * SyncMeter::TicksPerSecond / sampleRate);
                s += block;
            }
        }
    }
};

} // namespace

class TestSyncMeter : public QObject
{
    Q_OBJECT

private slots:
    // The offset read from marks a known delay apart, whatever the rates, the
    // audio blocks and which stream comes first.
    void measuresTheDelay_data()
    {
        QTest::addColumn<double>("delayMs");
        QTest::addColumn<int>("rateN");
        QTest::addColumn<int>("rateD");
        QTest::addColumn<int>("sampleRate");
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("leadMs");
        for (const double d : {0.0, 20.0, -20.0, 80.0, -80.0, 200.0, -200.0, 480.0, -480.0})
            QTest::addRow("25 fps, %+g ms", d) << d << 25 << 1 << 48000 << 1920 << 0;
        QTest::newRow("25 fps, +13.3 ms, within a window") << 13.3 << 25 << 1 << 48000 << 1920 << 0;
        QTest::newRow("25 fps, -7.7 ms, within a window") << -7.7 << 25 << 1 << 48000 << 1920 << 0;
        QTest::newRow("29.97 fps, blocks of 1024, +40 ms") << 40.0 << 30000 << 1001 << 48000 << 1024 << 0;
        QTest::newRow("50 fps, 44.1 kHz, -33 ms") << -33.0 << 50 << 1 << 44100 << 882 << 0;
        QTest::newRow("sound arriving 300 ms early, +80 ms") << 80.0 << 25 << 1 << 48000 << 1920 << 300;
        QTest::newRow("sound arriving 300 ms late, -80 ms") << -80.0 << 25 << 1 << 48000 << 1920 << -300;
        QTest::newRow("sound arriving 2 s late, +20 ms") << 20.0 << 25 << 1 << 48000 << 480 << -2000;
    }
    void measuresTheDelay()
    {
        QFETCH(double, delayMs);
        QFETCH(int, rateN);
        QFETCH(int, rateD);
        QFETCH(int, sampleRate);
        QFETCH(int, block);
        QFETCH(int, leadMs);
        Stream stream;
        stream.delayMs = delayMs;
        stream.rateN = rateN;
        stream.rateD = rateD;
        stream.sampleRate = sampleRate;
        stream.block = block;
        stream.leadMs = leadMs;
        SyncMeter meter;
        stream.feed(meter, 8.5);
        QVERIFY(meter.recognised());
        const std::optional<double> offset = meter.offsetMs();
        QVERIFY(offset);
        // About a millisecond: the beep's onset is found to a window of 1 ms.
        QVERIFY2(std::abs(*offset - delayMs) <= 1.5, qPrintable(QString::number(*offset)));
    }

    // Marks that are not a test pattern's give no offset.
    void onlyPairedPeriodicMarksCount_data()
    {
        QTest::addColumn<bool>("flash");
        QTest::addColumn<bool>("beep");
        QTest::addColumn<double>("beepLevel");
        QTest::addColumn<int>("every");
        QTest::newRow("flashes, no beep") << true << false << 0.316 << 25;
        QTest::newRow("beeps, no flash") << false << true << 0.316 << 25;
        QTest::newRow("beep too quiet") << true << true << 0.005 << 25;
        // Marks every 0.6 s: not the pattern's second.
        QTest::newRow("marks not a second apart") << true << true << 0.316 << 15;
    }
    void onlyPairedPeriodicMarksCount()
    {
        QFETCH(bool, flash);
        QFETCH(bool, beep);
        QFETCH(double, beepLevel);
        QFETCH(int, every);
        Stream stream;
        stream.flash = flash;
        stream.beep = beep;
        stream.beepLevel = beepLevel;
        stream.markFrames = every;
        SyncMeter meter;
        stream.feed(meter, 8.5);
        QVERIFY(!meter.recognised());
        QVERIFY(!meter.offsetMs());
    }

    // A steady 2 kHz tone under flashes gives one onset, not a pattern.
    void steadyToneIsNoBeep()
    {
        SyncMeter meter;
        std::vector<float> samples(1920);
        int64_t s = 0;
        for (int k = 0; k < 200; ++k) {
            const int64_t t = kStart + int64_t(k) * 40 * kMs;
            meter.picture(k % 25 == 0 ? 235.0 : 40.0, t);
            for (float &x : samples) {
                x = float(0.3 * std::sin(2 * std::numbers::pi * 2000.0 * double(s) / 48000));
                ++s;
            }
            meter.sound(samples.data(), 1920, 48000, t);
        }
        QCOMPARE(meter.beeps().size(), size_t(1));
        QVERIFY(!meter.recognised());
    }

    // The mean follows the last five seconds; marks that stop, or a clock
    // that jumps back, leave no stale value.
    void followsChangesAndForgets()
    {
        Stream stream;
        SyncMeter meter;
        stream.feed(meter, 10);
        QVERIFY(meter.offsetMs());
        QVERIFY(std::abs(*meter.offsetMs()) <= 1);
        stream.delayMs = 100;
        stream.feed(meter, 13, 10);
        // Half of the window's pairs are new: the mean lies between.
        QVERIFY(*meter.offsetMs() > 20 && *meter.offsetMs() < 80);
        stream.feed(meter, 20, 13);
        QVERIFY(std::abs(*meter.offsetMs() - 100) <= 1);

        // Pictures go on without marks (the pattern changed to a plain one).
        stream.flash = false;
        stream.beep = false;
        stream.feed(meter, 22, 20);
        QVERIFY(meter.offsetMs());
        stream.feed(meter, 24, 22);
        QVERIFY(!meter.offsetMs());

        // A source that starts again from an earlier time starts from nothing.
        SyncMeter restarted;
        Stream marks;
        marks.feed(restarted, 8.5);
        QVERIFY(restarted.recognised());
        restarted.picture(40.0, kStart - 60 * SyncMeter::TicksPerSecond);
        QVERIFY(!restarted.recognised());
        QVERIFY(restarted.flashes().empty());
    }

    void flashIsReadFromThePicture_data()
    {
        QTest::addColumn<int>("fourcc");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("UYVY 1080") << int(ndi::FourCC_UYVY) << 1920 << 1080;
        QTest::newRow("BGRX 720") << int(ndi::FourCC_BGRX) << 1280 << 720;
        QTest::newRow("BGRA 360") << int(ndi::FourCC_BGRA) << 640 << 360;
    }
    // Only the square near the bottom-right corner counts, in every layout;
    // frames that cannot be read are refused.
    void flashIsReadFromThePicture()
    {
        QFETCH(int, fourcc);
        QFETCH(int, width);
        QFETCH(int, height);
        const bool uyvy = fourcc == int(ndi::FourCC_UYVY);
        const int stride = width * (uyvy ? 2 : 4) + 64;
        std::vector<uint8_t> pixels(size_t(stride) * size_t(height));
        const auto paint = [&](int x0, int y0, int side, uint8_t level) {
            for (int y = y0; y < y0 + side; ++y)
                for (int x = x0; x < x0 + side; ++x) {
                    uint8_t *row = pixels.data() + size_t(y) * size_t(stride);
                    if (uyvy) {
                        row[2 * x] = 128;
                        row[2 * x + 1] = uint8_t(16 + level * 219 / 255);
                    } else {
                        row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = level;
                        row[4 * x + 3] = 255;
                    }
                }
        };
        std::fill(pixels.begin(), pixels.end(), uint8_t(uyvy ? 16 : 0));
        ndi::VideoFrame frame{};
        frame.xres = width;
        frame.yres = height;
        frame.FourCC = ndi::VideoFourCC(fourcc);
        frame.line_stride_in_bytes = stride;
        frame.p_data = pixels.data();
        const std::optional<double> dark = SyncMeter::flashLuma(frame);
        QVERIFY(dark && *dark < 5);

        // The pattern's square as painted at 1080 lines, scaled to this size.
        const double scale = height / 1080.0;
        const int side = int(135 * scale);
        const int margin = int(20 * scale);
        paint(width - margin - side, height - margin - side, side, 255);
        const std::optional<double> bright = SyncMeter::flashLuma(frame);
        QVERIFY(bright && *bright > 250);

        // The same square where a pattern made at 720 lines has it.
        std::fill(pixels.begin(), pixels.end(), uint8_t(uyvy ? 16 : 0));
        const int margin720 = int(20 * height / 720.0);
        paint(width - margin720 - side, height - margin720 - side, side, 255);
        QVERIFY(*SyncMeter::flashLuma(frame) > 250);

        // White elsewhere is no flash.
        std::fill(pixels.begin(), pixels.end(), uint8_t(uyvy ? 16 : 0));
        paint(0, 0, height / 2, 255);
        QVERIFY(*SyncMeter::flashLuma(frame) < 5);

        frame.line_stride_in_bytes = width;
        QVERIFY(!SyncMeter::flashLuma(frame));
        frame.line_stride_in_bytes = stride;
        frame.p_data = nullptr;
        QVERIFY(!SyncMeter::flashLuma(frame));
    }

    void describesTheSign_data()
    {
        QTest::addColumn<double>("offsetMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("late") << 40.2 << "son en retard de 40 ms";
        QTest::newRow("early") << -39.6 << "son en avance de 40 ms";
        QTest::newRow("within half a millisecond") << -0.4 << "son synchrone";
    }
    void describesTheSign()
    {
        QFETCH(double, offsetMs);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(SyncMeter::describe(offsetMs)), text);
    }
};

QTEST_APPLESS_MAIN(TestSyncMeter)
#include "tst_syncmeter.moc"
