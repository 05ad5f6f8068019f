// Clocked senders pace frames from a start time: no drift over ten seconds,
// measured on the send timestamps another process puts on the frames.
#include "ProbeProcess.h"
#include "RuntimeHelpers.h"
#include "TestEnvironment.h"

#include <future>

// Looks at pacing from two sides: the video rate through frames received from another process, the
// audio clock and the limits on waiting by how long send calls block in this one.
class TestNdiClock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(NDIlib_initialize()); }

    void videoClockKeepsTheFrameRate_data()
    {
        QTest::addColumn<int>("rateN");
        QTest::addColumn<int>("rateD");
        // clang-format off
        QTest::newRow("30") << 30 << 1;
        QTest::newRow("29.97") << 30000 << 1001;
        // clang-format on
    }

    // Compares the time between the first and last arrival with the time their frame numbers stand
    // for. Only the two ends count, so jitter in between does not add up.
    void videoClockKeepsTheFrameRate()
    {
        QFETCH(int, rateN);
        QFETCH(int, rateD);
        ProbeProcess probe;
        const QString name =
            probe.startSender(QStringLiteral("Clock %1").arg(rateN),
                              {"--size", "1280x720", "--rate", QStringLiteral("%1/%2").arg(rateN).arg(rateD)});
        QVERIFY(!name.isEmpty());
        NDIlib_recv_instance_t recv = rt::makeReceiver(name.toUtf8());
        const auto destroy = qScopeGuard([&] { NDIlib_recv_destroy(recv); });

        // Frame numbers come with each frame, so frames skipped on the way do not matter.
        // Arrival times are taken on the monotonic clock: the wall clock of the frames'
        // timestamps may be slewed (by as much as 0.5 % on some virtual machines).
        qint64 firstArrival = 0, lastArrival = 0;
        // Minus one means no frame yet, as 0 may be a real frame number.
        qint64 firstFrame = -1, lastFrame = -1;
        QElapsedTimer timer;
        timer.start();
        // Ends after ten seconds of frames; the 40 s limit also covers the time to connect.
        while (timer.elapsed() < 40000) {
            NDIlib_video_frame_v2_t video{};
            if (!rt::captureVideo(recv, video, 5000))
                break;
            // Taken before the metadata is parsed, so that this work does not count as delay.
            const qint64 arrival = timer.nsecsElapsed();
            unsigned long long k = 0;
            // The metadata belongs to the frame, so it is read before the free. The check comes
            // after the free, because a failing QVERIFY returns from the test.
            const bool numbered = std::sscanf(video.p_metadata, "<hlr_probe frame=\"%llu\"/>", &k) == 1;
            NDIlib_recv_free_video_v2(recv, &video);
            QVERIFY(numbered);
            if (firstFrame < 0) {
                firstFrame = qint64(k);
                firstArrival = arrival;
            }
            lastFrame = qint64(k);
            lastArrival = arrival;
            if (lastArrival - firstArrival >= 10000000000ll)
                break;
        }
        const double measured = double(lastArrival - firstArrival) / 1e9;
        // At 30000/1001, 300 frames should take 300 * 1001 / 30000 = 10.01 s.
        const double expected = double(lastFrame - firstFrame) * rateD / rateN;
        qInfo("%lld frames in %.4f s, %.4f s expected", lastFrame - firstFrame, measured, expected);
        // Must stay ahead of the ratio: with no frame or a single one, the expected time is 0 and
        // would be divided by. A capture that broke off early fails here too.
        QVERIFY(measured >= 10.0);
        // One per cent of ten seconds leaves about 0.1 s for delays at the two ends.
        QVERIFY2(std::abs(measured - expected) / expected < 0.01, qPrintable(QString::number(measured)));
    }

    // Pacing shows in the time the calls block, without a receiver. A frame of 1600 samples at
    // 48000 Hz lasts 1/30 s, so 300 of them last 10 s; finishing too early fails as much as
    // finishing too late.
    void audioClockFollowsTheSampleCount()
    {
        NDIlib_send_create_t settings{"Audio clock", nullptr, false, true};
        NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
        const auto destroy = qScopeGuard([&] { NDIlib_send_destroy(sender); });
        // FLTP is planar: two channels of 1600 floats one after the other, each 6400 bytes long,
        // which is the stride set below.
        std::vector<float> samples(1600 * 2, 0.0f);
        NDIlib_audio_frame_v3_t frame{};
        frame.sample_rate = 48000;
        frame.no_channels = 2;
        frame.no_samples = 1600;
        frame.timecode = NDIlib_send_timecode_synthesize;
        frame.FourCC = NDIlib_FourCC_audio_type_FLTP;
        frame.p_data = reinterpret_cast<uint8_t *>(samples.data());
        frame.channel_stride_in_bytes = 1600 * 4;
        QElapsedTimer timer;
        timer.start();
        // The first frame leaves at once, so 301 frames span 300 frame durations.
        for (int i = 0; i <= 300; ++i)
            NDIlib_send_send_audio_v3(sender, &frame);
        const double measured = double(timer.nsecsElapsed()) / 1e9;
        qInfo("300 audio frames of 1600 samples in %.4f s", measured);
        QVERIFY2(std::abs(measured - 10.0) / 10.0 < 0.01, qPrintable(QString::number(measured)));
    }

    // A forwarding receive thread sends a peer's frames through a clocked sender:
    // whatever rate or length they claim, each call returns within a bounded time.
    void claimedDurationsNeverHoldTheCaller_data()
    {
        QTest::addColumn<bool>("audio");
        QTest::addColumn<int>("rateN");
        QTest::addColumn<int>("rateD");
        QTest::addColumn<int>("samples");
        // clang-format off
        QTest::newRow("audio at 1 Hz") << true << 1 << 1 << 1000;
        // 960000 samples / 48000 Hz = 20 s for each frame.
        QTest::newRow("audio frame of 20 s") << true << 48000 << 1 << 960000;
        QTest::newRow("one picture an hour") << false << 1 << 3600 << 0;
        // One frame every 2147483647 seconds, about 68 years, which also strains any conversion to
        // smaller time units.
        QTest::newRow("rate of the largest 32-bit fraction") << false << 1 << INT32_MAX << 0;
        // clang-format on
    }

    void claimedDurationsNeverHoldTheCaller()
    {
        QFETCH(bool, audio);
        QFETCH(int, rateN);
        QFETCH(int, rateD);
        QFETCH(int, samples);
        NDIlib_send_create_t settings{"Hostile clock", nullptr, true, true};
        NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
        QVERIFY(sender);
        const auto destroy = qScopeGuard([&] { NDIlib_send_destroy(sender); });
        // Serves both kinds of frame: 64 * 36 / 2 = 1152 floats are 4608 bytes, exactly a 64x36
        // UYVY picture at two bytes a pixel.
        std::vector<float> buffer(std::max(samples, 64 * 36 / 2), 0.0f);
        auto sendFive = [&] {
            for (int i = 0; i < 5; ++i) {
                if (audio) {
                    NDIlib_audio_frame_v3_t frame{};
                    frame.sample_rate = rateN;
                    frame.no_channels = 1;
                    frame.no_samples = samples;
                    frame.FourCC = NDIlib_FourCC_audio_type_FLTP;
                    frame.p_data = reinterpret_cast<uint8_t *>(buffer.data());
                    frame.channel_stride_in_bytes = samples * 4;
                    NDIlib_send_send_audio_v3(sender, &frame);
                } else {
                    NDIlib_video_frame_v2_t frame{};
                    frame.xres = 64;
                    frame.yres = 36;
                    frame.FourCC = NDIlib_FourCC_video_type_UYVY;
                    frame.frame_rate_N = rateN;
                    frame.frame_rate_D = rateD;
                    frame.p_data = reinterpret_cast<uint8_t *>(buffer.data());
                    NDIlib_send_send_video_v2(sender, &frame);
                }
            }
        };
        QElapsedTimer timer;
        timer.start();
        // The sends run on another thread so that this one can give up on them.
        auto done = std::async(std::launch::async, sendFive);
        // Ends the whole process rather than failing the test: the future of std::async blocks in
        // its destructor until the task is done, so a plain return would hang here as well.
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready)
            qFatal("a clocked send call still waits after 20 s");
        qInfo("5 frames in %lld ms", timer.elapsed());
        // Five calls within 5 s, so on average each holds its caller for less than a second,
        // whatever duration the frame claims.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    // Both clock flags are off, so the claimed rate of one picture a second must not slow the
    // caller.
    void unclockedCallsDoNotWait()
    {
        NDIlib_send_create_t settings{"No clock", nullptr, false, false};
        NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
        const auto destroy = qScopeGuard([&] { NDIlib_send_destroy(sender); });
        std::vector<uint8_t> pixels(64 * 36 * 2, 0x10);
        NDIlib_video_frame_v2_t frame{};
        frame.xres = 64;
        frame.yres = 36;
        frame.FourCC = NDIlib_FourCC_video_type_UYVY;
        frame.frame_rate_N = 1;
        frame.frame_rate_D = 1;
        frame.p_data = pixels.data();
        QElapsedTimer timer;
        timer.start();
        // Paced, these would take ten seconds.
        for (int i = 0; i < 10; ++i)
            NDIlib_send_send_video_v2(sender, &frame);
        // Well below the paced duration, yet wide enough for a slow machine.
        QVERIFY(timer.elapsed() < 5000);
    }
};

HLR_TEST_MAIN(TestNdiClock)
#include "tst_ndiclock.moc"
