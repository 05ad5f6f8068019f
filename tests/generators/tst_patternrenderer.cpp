/*
 * Checks PatternRenderer on its own, comparing its pixels and samples with values worked out from
 * the frame number, size and rate. A second begins where the frame number is a multiple of the
 * rounded rate, and that frame carries both flash and beep. Sound tests call renderAudio in frame
 * order, because the phase of the tone runs on from one call to the next. Picture tests get a
 * reference to an image the renderer draws over, so they copy it when they need two frames. The
 * later tests cover what the renderer keeps between frames.
 */
#include "TestEnvironment.h"

#include "generators/PatternRenderer.h"
#include "picture/Patterns.h"

#include <QDateTime>

#include <cmath>
#include <numbers>

namespace {

constexpr double twoPi = 2 * std::numbers::pi;

// `n` counts floats, not frames of two channels.
float peak(const float *samples, int n)
{
    float p = 0;
    for (int i = 0; i < n; ++i)
        p = std::max(p, std::abs(samples[i]));
    return p;
}

// Counts neighbouring samples of different sign, with zero taken as positive. A sine gives two a
// cycle, less a crossing that falls on the very edge of the buffer, hence the tolerance of 1 in
// beepAndTone.
int zeroCrossings(const float *samples, int n)
{
    int c = 0;
    for (int i = 1; i < n; ++i)
        c += (samples[i - 1] < 0) != (samples[i] < 0);
    return c;
}

// One flat, opaque colour, so scaling cannot change it and the pixels inside can be compared
// exactly.
QImage logo(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(QColor(0, 120, 255));
    return image;
}

// Exact matches, which a smoothed edge would fail. The tests therefore sample a few pixels away
// from the edges.
bool isWhite(QRgb c) { return c == qRgb(255, 255, 255); }
bool isBlack(QRgb c) { return c == qRgb(0, 0, 0); }

} // namespace

class TestPatternRenderer : public QObject
{
    Q_OBJECT

private slots:
    void framesPerSecond_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("d");
        QTest::addColumn<int>("fps");
        // clang-format off
        QTest::newRow("25") << 25 << 1 << 25;
        // 29.97 counts as 30 frames to the second, for timecode and beeps alike.
        QTest::newRow("29.97") << 30000 << 1001 << 30;
        QTest::newRow("59.94") << 60000 << 1001 << 60;
        QTest::newRow("1.5 rounds to 2") << 3 << 2 << 2;
        QTest::newRow("1") << 1 << 1 << 1;
        // 0.25 would round to 0; the result is never below 1.
        QTest::newRow("below 1") << 1 << 4 << 1;
        QTest::newRow("zero") << 0 << 1 << 1;
        // A zero denominator must give 1, not a division by zero.
        QTest::newRow("bad denominator") << 30 << 0 << 1;
        // clang-format on
    }
    void framesPerSecond()
    {
        QFETCH(int, n);
        QFETCH(int, d);
        QFETCH(int, fps);
        QCOMPARE(PatternRenderer::framesPerSecond(n, d), fps);
    }

    // Timecode counts whole frames at the rounded rate without dropping any numbers, and starts
    // again after 24 hours.
    void timecode_data()
    {
        QTest::addColumn<qint64>("frame");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QString>("text");
        const qint64 day = 24 * 3600;
        // clang-format off
        QTest::newRow("start") << qint64(0) << 30 << "00:00:00:00";
        QTest::newRow("last frame of a second") << qint64(29) << 30 << "00:00:00:29";
        QTest::newRow("next second") << qint64(30) << 30 << "00:00:01:00";
        // Frame 1549 is 61 × 25 + 24: one minute, one second and 24 frames.
        QTest::newRow("25 fps") << qint64(25 * 61 + 24) << 25 << "00:01:01:24";
        QTest::newRow("hours") << qint64(30 * (3600 * 13 + 60 * 7 + 9) + 3) << 30 << "13:07:09:03";
        QTest::newRow("last frame of the day") << qint64(30 * day - 1) << 30 << "23:59:59:29";
        QTest::newRow("24 h wraps to 00") << qint64(30 * day) << 30 << "00:00:00:00";
        // 3661 seconds are 1 h 1 min 1 s, and the full day before them falls away.
        QTest::newRow("after the wrap") << qint64(60 * (day + 3661) + 59) << 60 << "01:01:01:59";
        // clang-format on
    }
    void timecode()
    {
        QFETCH(qint64, frame);
        QFETCH(int, fps);
        QFETCH(QString, text);
        QCOMPARE(PatternRenderer::timecode(frame, fps), text);
    }

    // The decimals are set off by a comma, and a whole rate shows none.
    void infoText()
    {
        QCOMPARE(PatternRenderer::infoText(1920, 1080, 30000, 1001), QStringLiteral("1920×1080 · 29,97 i/s"));
        QCOMPARE(PatternRenderer::infoText(1280, 720, 25, 1), QStringLiteral("1280×720 · 25 i/s"));
        QCOMPARE(PatternRenderer::infoText(3840, 2160, 60000, 1001), QStringLiteral("3840×2160 · 59,94 i/s"));
    }

    // `first` lists the sizes of the opening frames. Each is the difference of two rounded-down
    // totals: at 59.94 a frame is 800.8 samples, the totals run 800, 1601, 2402, 3203, 4004, 4804,
    // and so the sizes are 800, 801, 801, 801, 801, 800.
    void samplesPerFrame_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<int>("d");
        QTest::addColumn<QList<int>>("first");
        // clang-format off
        QTest::newRow("25") << 25 << 1 << QList<int>{1920, 1920, 1920};
        QTest::newRow("29.97") << 30000 << 1001 << QList<int>{1601, 1602, 1601, 1602, 1602, 1601};
        QTest::newRow("30") << 30 << 1 << QList<int>{1600, 1600};
        QTest::newRow("50") << 50 << 1 << QList<int>{960, 960};
        QTest::newRow("59.94") << 60000 << 1001 << QList<int>{800, 801, 801, 801, 801, 800};
        QTest::newRow("60") << 60 << 1 << QList<int>{800, 800};
        // clang-format on
    }
    void samplesPerFrame()
    {
        QFETCH(int, n);
        QFETCH(int, d);
        QFETCH(QList<int>, first);
        // No picture is drawn here, so the smallest size will do.
        PatternRenderer r(QStringLiteral("m"), 64, 36, n, d, {}, {});
        qint64 total = 0;
        // At 25 frames a second this is over an hour of sound, long enough for a rounding error in
        // each frame to add up.
        const qint64 frames = 100000;
        for (qint64 k = 0; k < frames; ++k) {
            // The tone is off, yet a silent frame must have its full length.
            const int samples = r.renderAudio(k, patterns::SmpteBars, false);
            if (k < first.size())
                QCOMPARE(samples, first.at(int(k)));
            QVERIFY(samples <= r.maxSamplesPerFrame());
            // Steps of 997 move on by 2 within the cycle of five frames, so the check below meets
            // every place in it. `k` is 64 bits wide, which the product needs: at 1001 it reaches
            // about 4.8e12.
            total += samples;
            // No drift: after k + 1 frames exactly floor(48000·D·(k + 1)/N) samples went out.
            if (k % 997 == 0 || k == frames - 1)
                QCOMPARE(total, 48000 * d * (k + 1) / n);
        }
    }

    void ntscEveryFiveFramesHold8008Samples()
    {
        PatternRenderer r(QStringLiteral("m"), 64, 36, 30000, 1001, {}, {});
        // 1601.6 × 5 is a whole number, so every group starts on a whole sample. The tone is on,
        // which shows that beep frames are no longer or shorter than the rest.
        for (int group = 0; group < 200; ++group) {
            int sum = 0;
            for (int i = 0; i < 5; ++i)
                sum += r.renderAudio(group * 5 + i, patterns::SmpteBars, true);
            QCOMPARE(sum, 8008);
        }
    }

    void beepAndTone()
    {
        // 25 fps: 1920 samples, so the beep lasts exactly 40 ms.
        PatternRenderer r(QStringLiteral("m"), 64, 36, 25, 1, {}, {});
        // 52 frames take in three beeps, at 0, 25 and 50, and the return to the tone after each.
        for (int k = 0; k < 52; ++k) {
            const int n = r.renderAudio(k, patterns::Grid, true);
            QCOMPARE(n, 1920);
            // The channels lie one after the other, and the right one starts at this frame's `n`,
            // not at the largest frame size.
            const float *left = r.audio();
            const float *right = left + n;
            QVERIFY(std::equal(left, left + n, right));
            const bool beep = k % 25 == 0;
            // A cycle is 24 samples at 2 kHz and 48 at 1 kHz, and each frame holds whole cycles.
            // Samples therefore fall on the crest, and the peak equals the amplitude.
            QVERIFY(std::abs(peak(left, n) - (beep ? 0.316f : 0.1f)) < 1e-3);
            // 2 kHz over 40 ms is 80 cycles, 1 kHz 40.
            QVERIFY(std::abs(zeroCrossings(left, n) - (beep ? 160 : 80)) <= 1);
        }
        // Ties the amplitude used above to its level: 0.316 is -10 dB.
        QVERIFY(std::abs(20 * std::log10(0.316) + 10) < 0.01);
    }

    void phaseIsContinuous()
    {
        PatternRenderer r(QStringLiteral("m"), 64, 36, 30000, 1001, {}, {});
        // Frame 0 is the beep, from phase 0.
        int n = r.renderAudio(0, patterns::SmpteBars, true);
        // 1601 samples are not a whole number of cycles, so the phase carried into the next frame
        // is not zero.
        QCOMPARE(n, 1601);
        // The phase moves on before each sample is taken, so the first one is already a step of 15
        // degrees in, not 0.
        QCOMPARE(r.audio()[0], float(std::sin(twoPi * 2000 / 48000) * 0.316));
        // 1601 is 66 × 24 + 17, so the phase ends 17/24 of the way through a cycle, at about 4.45.
        double expected = std::fmod(n * twoPi * 2000 / 48000, twoPi);
        QVERIFY(std::abs(r.phase() - expected) < 1e-6);
        // 65 frames cover the change from tone to beep and back at frames 30 and 60.
        for (int k = 1; k < 65; ++k) {
            // Must be read before renderAudio, which moves it.
            const double before = r.phase();
            const bool beep = k % 30 == 0;
            const double frequency = beep ? 2000 : 1000;
            const double amplitude = beep ? 0.316 : 0.1;
            n = r.renderAudio(k, patterns::SmpteBars, true);
            // The first sample goes on from the old phase with the new frequency's step. A restart
            // at zero would be heard as a click.
            QVERIFY(std::abs(r.audio()[0] - std::sin(before + twoPi * frequency / 48000) * amplitude) < 1e-6);
            // After the call, the phase is that of the last sample written.
            QVERIFY(std::abs(r.audio()[n - 1] - std::sin(r.phase()) * amplitude) < 1e-6);
            QVERIFY(r.phase() >= 0 && r.phase() <= twoPi);
        }
    }

    // Two separate causes of silence: the tone switched off, and a pattern that has no sound even
    // with it on.
    void silence_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<bool>("tone");
        // clang-format off
        QTest::newRow("tone off") << int(patterns::SmpteBars) << false;
        QTest::newRow("radio clock") << int(patterns::RadioClock) << true;
        // clang-format on
    }
    void silence()
    {
        QFETCH(int, pattern);
        QFETCH(bool, tone);
        PatternRenderer r(QStringLiteral("m"), 64, 36, 30000, 1001, {}, {});
        // 31 frames include both beep frames, 0 and 30, which must be silent too.
        for (int k = 0; k < 31; ++k) {
            const int n = r.renderAudio(k, pattern, tone);
            QVERIFY(n == 1601 || n == 1602);
            // 2 * n covers the left and the right channel.
            QCOMPARE(peak(r.audio(), 2 * n), 0.0f);
        }
        // Silent frames must leave the phase at its start.
        QCOMPARE(r.phase(), 0.0);
    }

    void frameImage()
    {
        PatternRenderer r(QStringLiteral("Mire 1"), 1280, 720, 30, 1, {}, {});
        const QImage &frame = r.renderVideo(0, patterns::Grid, {});
        QCOMPARE(frame.size(), QSize(1280, 720));
        QCOMPARE(frame.format(), QImage::Format_RGB32);
        // No padding between rows: 5120 bytes each.
        QCOMPARE(frame.bytesPerLine(), 1280 * 4);
        // constBits does not detach the image, so the pointer can be compared after the next frame
        // is drawn.
        const uchar *bits = frame.constBits();
        // Each frame is drawn into the same image and the same memory. A reference kept from an
        // earlier call shows the newest frame.
        QCOMPARE(&r.renderVideo(1, patterns::Grid, {}), &frame);
        QCOMPARE(frame.constBits(), bits);
    }

    // The frames are the first, middle and last of a second, and 97, which is frame 7 of its
    // second since 97 = 3 × 30 + 7.
    void movingBarAndFlash_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("frame");
        // clang-format off
        QTest::newRow("720p, start of second") << 1280 << 720 << 0;
        QTest::newRow("720p, middle") << 1280 << 720 << 15;
        QTest::newRow("720p, last frame") << 1280 << 720 << 29;
        QTest::newRow("1080p, second 3 frame 7") << 1920 << 1080 << 97;
        // clang-format on
    }
    void movingBarAndFlash()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, frame);
        PatternRenderer r(QStringLiteral("Mire 1"), width, height, 30, 1, {}, {});
        // On a black field, whatever is white belongs to the bar or the flash.
        const QImage &image = r.renderVideo(frame, patterns::Black, {});
        const double W = width, H = height;
        const int f = frame % 30;
        // The bar is W/60 wide and crosses the remaining W - W/60 once a second. At 1280 wide and
        // frame 15 its left edge is at 629.3.
        const double barLeft = f / 30.0 * (W - W / 60);
        // Halfway down the bar's band, which runs from 0.87 to 0.92 of the height.
        const int barY = int(0.895 * H);
        QVERIFY(isWhite(image.pixel(int(barLeft + W / 120), barY)));
        QVERIFY(isBlack(image.pixel(int(barLeft + W / 60) + 3, barY)));
        // Near the left edge there is no room for a sample point beside the bar.
        if (barLeft > 3)
            QVERIFY(isBlack(image.pixel(int(barLeft) - 3, barY)));
        QVERIFY(isBlack(image.pixel(int(barLeft + W / 120), int(0.87 * H) - 3)));
        QVERIFY(isBlack(image.pixel(int(barLeft + W / 120), int(0.92 * H) + 3)));

        // At 720 lines the square is 90 pixels wide and 20 from the right and bottom edges, with
        // its centre at (1215, 655).
        const double side = 0.125 * H;
        const QPoint flashCentre(int(W - side / 2 - 20), int(H - side / 2 - 20));
        // White in the first frame of the second only. Row 655 also lies in the bar's band at 720
        // lines, but even in frame 29 the bar begins at 1216.7, just right of this point.
        QCOMPARE(isWhite(image.pixel(flashCentre)), f == 0);
        QVERIFY(isBlack(image.pixel(int(W - 20) + 3, flashCentre.y())));
        QVERIFY(isBlack(image.pixel(flashCentre.x(), int(H - side - 20) - 3)));
    }

    void captionBoxes_data()
    {
        QTest::addColumn<int>("height");
        // clang-format off
        QTest::newRow("720") << 720;
        QTest::newRow("1080") << 1080;
        // clang-format on
    }
    // Finds each caption's box by its top margin, then checks which captions change between two
    // frames.
    void captionBoxes()
    {
        QFETCH(int, height);
        const int width = height * 16 / 9;
        PatternRenderer r(QStringLiteral("Mire 1"), width, height, 30, 1, {}, {});
        // At 720 lines this is 36, which gives text sizes of 36, 57 and 25 for the three boxes.
        const int size = height / 20;
        const struct
        {
            double y;
            int pixelSize;
        } boxes[] = {{0.3, size}, {0.42, int(1.6 * size)}, {0.56, int(0.7 * size)}};
        // Frame 1 has no flash. The copy is needed because the next renderVideo call draws over
        // the image.
        const QImage first = r.renderVideo(1, patterns::White, {}).copy();
        for (const auto &box : boxes) {
            // The box begins 0.3 of the text size above the text. For the first box at 720 lines
            // that is 10.8 pixels, so its top is at 205.2.
            const double m = 0.3 * box.pixelSize;
            const double top = box.y * height - m;
            // Black at alpha 185 over white, in the top margin of each box.
            const QRgb shade = first.pixel(width / 2, int(top + m / 2));
            // 255 × (1 - 185/255) is 70, with 1 either way for rounding.
            QVERIFY2(qRed(shade) >= 69 && qRed(shade) <= 71, qPrintable(QString::number(qRed(shade))));
            QVERIFY(isWhite(first.pixel(width / 2, int(top) - 2)));
        }
        // Only the timecode changes from one frame to the next.
        const QImage second = r.renderVideo(2, patterns::White, {}).copy();
        // Cuts a strip across the full width, its limits given as fractions of the height. The
        // strips below run between the boxes and stay well above the moving bar.
        auto band = [&](const QImage &image, double from, double to) {
            return image.copy(0, int(from * height), width, int((to - from) * height));
        };
        // The captions above and below the timecode must match pixel for pixel.
        QCOMPARE(band(first, 0.25, 0.385), band(second, 0.25, 0.385));
        QVERIFY(band(first, 0.40, 0.54) != band(second, 0.40, 0.54));
        QCOMPARE(band(first, 0.545, 0.62), band(second, 0.545, 0.62));
    }

    void radioClockReplacesTheOverlays()
    {
        // Frame 0 is the one in which other patterns show the flash, so its absence below means
        // something.
        PatternRenderer r(QStringLiteral("Mire 1"), 1280, 720, 30, 1, {}, {});
        const QDateTime when(QDate(2025, 6, 3), QTime(8, 8, 8));
        const QImage &image = r.renderVideo(0, patterns::RadioClock, when);
        const QRectF rect(0.02 * 1280, 0.15 * 720, 0.96 * 1280, 0.7 * 720);
        // The sample points come from the layout function, so they follow the clock if its
        // proportions change.
        const patterns::ClockLayout l = patterns::clockLayout(rect);
        const QRgb dot = image.pixel(QPointF(l.colonX[0], l.dotY[0]).toPoint());
        QCOMPARE(qRed(dot), 255);
        // Segment g of the first 8.
        QCOMPARE(qRed(image.pixel(QPointF(l.cellLeft[1] + l.unit / 2, l.top + 0.9 * l.unit).toPoint())), 255);
        // No flash, no moving bar, no captions.
        QVERIFY(isBlack(image.pixel(1280 - 45 - 20, 720 - 45 - 20)));
        // In frame 0 the bar would cover the first 21 pixels of this row.
        QVERIFY(isBlack(image.pixel(5, int(0.895 * 720))));
        QVERIFY(isBlack(image.pixel(640, int(0.56 * 720))));
    }

    // The logos must show over the radio clock too, although it leaves out the other overlays.
    void logos_data()
    {
        QTest::addColumn<int>("pattern");
        // clang-format off
        QTest::newRow("white") << int(patterns::White);
        QTest::newRow("radio clock") << int(patterns::RadioClock);
        // clang-format on
    }
    void logos()
    {
        QFETCH(int, pattern);
        const int W = 1280, H = 720;
        // The first logo goes to the top left and the second to the top right, both scaled to the
        // same height with their proportions kept.
        PatternRenderer r(QStringLiteral("Mire 1"), W, H, 30, 1, logo(200, 100), logo(100, 100));
        const QImage &image = r.renderVideo(3, pattern, QDateTime::currentDateTime());
        const QRgb blue = qRgb(0, 120, 255);
        const int margin = qRound(0.02 * H);     // 14.4
        const int logoHeight = qRound(0.12 * H); // 86, so widths 172 and 86
        QCOMPARE(image.pixel(margin + 2, margin + 2), blue);
        // The left logo covers columns 14 to 185 and rows 14 to 99, so this point is just inside
        // its far corner and the next two are just outside.
        QCOMPARE(image.pixel(margin + 170, margin + logoHeight - 2), blue);
        QVERIFY(image.pixel(margin + 175, margin + 10) != blue);
        QVERIFY(image.pixel(margin + 10, margin + logoHeight + 3) != blue);
        QCOMPARE(image.pixel(W - margin - 2, margin + 2), blue);
        // The right logo starts at 1280 - 14 - 86 = 1180; this is column 1182, and the last check
        // looks at 1176.
        QCOMPARE(image.pixel(W - margin - 84, margin + 2), blue);
        QVERIFY(image.pixel(W - margin + 2, margin + 10) != blue);
        QVERIFY(image.pixel(W - margin - 90, margin + 10) != blue);
    }

    void backgroundIsPaintedOnlyOnPatternChange()
    {
        PatternRenderer r(QStringLiteral("Mire 1"), 320, 180, 30, 1, {}, {});
        // Four runs of equal patterns make four paints. Coming back to 0 paints again, since only
        // the latest background is kept.
        const int sequence[] = {0, 0, 0, 3, 3, 0, 0, 6, 6};
        QRgb corners[std::size(sequence)];
        // The bottom-left pixel is below the bar's band and clear of the captions, so it shows the
        // bare background.
        for (size_t k = 0; k < std::size(sequence); ++k)
            corners[k] = r.renderVideo(qint64(k), sequence[k], QDateTime::currentDateTime()).pixel(0, 179);
        QCOMPARE(r.backgroundPaints(), 4);
        QCOMPARE(corners[2], qRgb(0, 33, 76));
        QCOMPARE(corners[3], qRgb(255, 255, 255));
        QCOMPARE(corners[5], qRgb(0, 33, 76));
        QCOMPARE(corners[8], qRgb(0, 0, 0));
    }

    // The two flags are the expected answers of keepsStillOverlays and stampsTimecode for each
    // size.
    void incrementalFramesEqualFreshOnes_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("keepsStill");
        // Whether the timecode is drawn from glyph images (glyphs above 64 pixels).
        QTest::addColumn<bool>("stamped");
        // clang-format off
        QTest::newRow("1280×720") << QSize(1280, 720) << true << false;
        // The timecode's text size is 1.6 times a twentieth of the height: 86 here, above the
        // limit of 64, but 57 at 720 lines.
        QTest::newRow("1920×1080") << QSize(1920, 1080) << true << true;
        // Too small for the captions to stay clear of the moving parts.
        QTest::newRow("64×36") << QSize(64, 36) << false << false;
        // clang-format on
    }
    // One renderer draws the whole sequence, and a new one draws each step from nothing. Any pixel
    // left over from an earlier frame shows up as a difference.
    void incrementalFramesEqualFreshOnes()
    {
        QFETCH(QSize, size);
        QFETCH(bool, keepsStill);
        QFETCH(bool, stamped);
        const QImage company = logo(200, 100);
        const QImage client = logo(90, 120);
        PatternRenderer running(QStringLiteral("Mire 1"), size.width(), size.height(), 30, 1, company, client);
        QCOMPARE(running.keepsStillOverlays(), keepsStill);
        const QDate day(2025, 6, 3);
        // The steps follow the places where old pixels could remain: the flash going out, the bar
        // jumping back from frame 29 to 30, every clock digit changing at 10:00:00, the same time
        // drawn twice, midnight, pattern changes in both directions and a jump in frame numbers.
        const struct
        {
            qint64 frame;
            int pattern;
            QDateTime now;
        } steps[] = {
            {0, patterns::SmpteBars, {}},
            {1, patterns::SmpteBars, {}},
            {2, patterns::SmpteBars, {}},
            {29, patterns::SmpteBars, {}},
            {30, patterns::SmpteBars, {}},
            {31, patterns::Grid, {}},
            {32, patterns::RadioClock, QDateTime(day, QTime(9, 59, 58))},
            {33, patterns::RadioClock, QDateTime(day, QTime(9, 59, 59))},
            {34, patterns::RadioClock, QDateTime(day, QTime(10, 0, 0))},
            {35, patterns::RadioClock, QDateTime(day, QTime(10, 0, 0))},
            {36, patterns::RadioClock, QDateTime(day, QTime(23, 59, 59))},
            {37, patterns::RadioClock, QDateTime(day.addDays(1), QTime(0, 0, 0))},
            {38, patterns::SmpteBars, {}},
            {60, patterns::White, {}},
            {61, patterns::White, {}},
        };
        for (const auto &step : steps) {
            const QImage incremental = running.renderVideo(step.frame, step.pattern, step.now).copy();
            // Same arguments as the running renderer, so only what that one has kept can differ.
            PatternRenderer fresh(QStringLiteral("Mire 1"), size.width(), size.height(), 30, 1, company, client);
            QVERIFY2(incremental == fresh.renderVideo(step.frame, step.pattern, step.now),
                     qPrintable(QStringLiteral("frame %1").arg(step.frame)));
        }
        QCOMPARE(running.stampsTimecode(), stamped);
    }

    void unknownPatternGivesABlackField()
    {
        PatternRenderer r(QStringLiteral("Mire 1"), 320, 180, 30, 1, {}, {});
        // A white frame comes first, so a background left unpainted for the unknown number would
        // show as white.
        r.renderVideo(0, patterns::White, {});
        const QImage &image = r.renderVideo(1, 42, {});
        QVERIFY(isBlack(image.pixel(2, 2)));
        QVERIFY(isBlack(image.pixel(317, 100)));
    }
};

HLR_TEST_MAIN(TestPatternRenderer)
#include "tst_patternrenderer.moc"
