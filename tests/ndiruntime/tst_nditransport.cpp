// Frames between processes: every field intact, reconnection, the reduced
// picture, fan-out, lent frames, and a receiver that never reads.
#include "ProbeProcess.h"
#include "RuntimeHelpers.h"
#include "TestEnvironment.h"
#include "TestPattern.h"
#include "WireFormat.h"

#include <QFile>

#include <arpa/inet.h>
#include <cmath>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Upper case matches the machine part of the source names, so a test can build "HOST (Name)"
// before that source exists. The last byte of the buffer is held back and stays zero, which ends
// the string even if a long name is cut.
QString hostMachine()
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return QString::fromLatin1(host).toUpper();
}

// Wall clock in the unit of NDI timecodes and timestamps: one second is 10,000,000.
int64_t nowIn100ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

// The second field of statm counts resident pages, so 2560 pages of 4096 bytes give 10 MB. Gives 0
// when the file can't be opened or has too few fields.
qint64 residentBytes()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = f.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// Needs at least four characters, as they are indexed without a check.
uint32_t fourccOf(const QByteArray &text) { return NDI_FOURCC(text[0], text[1], text[2], text[3]); }

// A peer that speaks the handshake itself and then does what the test wants.
int rawConnect(uint16_t port, int receiveBuffer = 0)
{
    // On success the descriptor belongs to the caller, who has to close it.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Must come before connect(), because TCP settles its window scaling during the connection
    // setup. With 0 the system's default size stays.
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Looks once at what the finder knows now, without waiting. The port is whatever follows the last
// colon, so "host:5961" gives 5961; 0 means the name is not listed.
uint16_t portOf(NDIlib_find_instance_t finder, const QByteArray &name)
{
    uint32_t count = 0;
    const NDIlib_source_t *sources = NDIlib_find_get_current_sources(finder, &count);
    for (uint32_t i = 0; i < count; ++i)
        if (name == sources[i].p_ndi_name)
            return uint16_t(QByteArray(sources[i].p_url_address).split(':').last().toUInt());
    return 0;
}

} // namespace

// Most tests put a scope guard behind each instance they create, because a failing QVERIFY or
// QCOMPARE returns at once and would skip cleanup written at the end.
class TestNdiTransport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(NDIlib_initialize()); }

    // Runs after every test and every data row: each captured frame must have been given back by
    // then, or the row fails here.
    void cleanup() { QCOMPARE(NDIrt_live_frame_count(), 0); }

    void framesArriveBitExact_data()
    {
        // The column names must match the QFETCH variables of the test.
        QTest::addColumn<QByteArray>("fourcc");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // clang-format off
        QTest::newRow("UYVY 1080p") << QByteArray("UYVY") << 1920 << 1080;
        // UYVY stores pixels in pairs that share their colour, so an odd width ends in half a
        // pair.
        QTest::newRow("UYVY odd width") << QByteArray("UYVY") << 725 << 405;
        QTest::newRow("BGRX") << QByteArray("BGRX") << 640 << 360;
        QTest::newRow("BGRA 720p") << QByteArray("BGRA") << 1280 << 720;
        // clang-format on
    }

    // The probe and this test draw the same pattern from size, format and frame number. The number
    // travels in the frame's metadata, which lets any received frame be compared with its own
    // picture even if earlier ones were missed.
    void framesArriveBitExact()
    {
        QFETCH(QByteArray, fourcc);
        QFETCH(int, width);
        QFETCH(int, height);
        ProbeProcess probe;
        const QString name =
            probe.startSender(QStringLiteral("Exact %1 %2").arg(QString::fromLatin1(fourcc)).arg(width),
                              {"--size", QStringLiteral("%1x%2").arg(width).arg(height), "--fourcc", fourcc, "--rate",
                               "30000/1001", "--audio"});
        QVERIFY(!name.isEmpty());
        NDIlib_recv_instance_t recv = rt::makeReceiver(name.toUtf8());
        QVERIFY(recv);
        const auto destroy = qScopeGuard([&] { NDIlib_recv_destroy(recv); });
        QVERIFY(rt::waitConnected(recv, 5000));

        const TestPattern pattern(width, height, fourccOf(fourcc));
        int videoFrames = 0, audioFrames = 0;
        // Below zero, so that frame 0 counts as new.
        int64_t lastFrame = -1;
        QElapsedTimer timer;
        timer.start();
        // Goes on until both kinds have arrived often enough; the 20 seconds end it when one of
        // them stays away.
        while ((videoFrames < 12 || audioFrames < 5) && timer.elapsed() < 20000) {
            NDIlib_video_frame_v2_t video{};
            NDIlib_audio_frame_v3_t audio{};
            const auto type = NDIlib_recv_capture_v3(recv, &video, &audio, nullptr, 100);
            if (type == NDIlib_frame_type_video) {
                // Bound to this pass of the loop, so the frame goes back even when a check below
                // returns early.
                const auto free = qScopeGuard([&] { NDIlib_recv_free_video_v2(recv, &video); });
                uint64_t k = 0;
                QVERIFY(TestPattern::frameFromMetadata(video.p_metadata, k));
                // Gaps are allowed, but a repeated or older frame is not.
                QVERIFY2(int64_t(k) > lastFrame, "frames out of order");
                lastFrame = int64_t(k);
                QCOMPARE(video.xres, width);
                QCOMPARE(video.yres, height);
                QCOMPARE(uint32_t(video.FourCC), fourccOf(fourcc));
                QCOMPARE(video.frame_rate_N, 30000);
                QCOMPARE(video.frame_rate_D, 1001);
                QCOMPARE(video.picture_aspect_ratio, float(width) / float(height));
                QCOMPARE(video.frame_format_type, NDIlib_frame_format_type_progressive);
                QCOMPARE(video.line_stride_in_bytes, pattern.lineStride());
                // Frame k starts k * 1001 / 30000 seconds in. Multiplying before dividing keeps
                // rounding from adding up: frame 1 gives 333666, yet frame 3 gives exactly 1001000
                // and not three times 333666.
                QCOMPARE(video.timecode, int64_t(k) * 10000000LL * 1001 / 30000);
                // 100,000,000 units are ten seconds, enough to catch a wrong unit or epoch without
                // depending on speed.
                QVERIFY(std::llabs(nowIn100ns() - video.timestamp) < 100000000LL);
                QVERIFY2(pattern.matches(video.p_data, video.line_stride_in_bytes, k), "pixels differ");
                ++videoFrames;
            } else if (type == NDIlib_frame_type_audio) {
                const auto free = qScopeGuard([&] { NDIlib_recv_free_audio_v3(recv, &audio); });
                QCOMPARE(audio.sample_rate, 48000);
                QCOMPARE(audio.no_channels, 2);
                // One video frame lasts 48000 * 1001 / 30000 = 1601.6 samples, so the blocks
                // alternate between the two whole numbers.
                QVERIFY(audio.no_samples == 1601 || audio.no_samples == 1602);
                QCOMPARE(audio.FourCC, NDIlib_FourCC_audio_type_FLTP);
                // Planar floats: the stride spans one channel, 1602 * 4 = 6408 bytes for the
                // longer block.
                QCOMPARE(audio.channel_stride_in_bytes, audio.no_samples * 4);
                float peak = 0;
                const auto *s = reinterpret_cast<const float *>(audio.p_data);
                // The channels lie directly behind each other, as the stride check showed, so one
                // run over twice the samples covers both.
                for (int i = 0; i < audio.no_samples * 2; ++i)
                    peak = std::max(peak, std::fabs(s[i]));
                // The lower bound rejects silence or a weakened signal, the upper one a raised
                // signal; the last digit leaves room for float rounding.
                QVERIFY2(peak > 0.095f && peak <= 0.1001f, qPrintable(QString::number(peak)));
                ++audioFrames;
            }
        }
        QCOMPARE(videoFrames, 12);
        QVERIFY(audioFrames >= 5);
    }

    void timecodeIsSynthesisedWhenAsked()
    {
        NDIlib_send_create_t settings{"Timecode", nullptr, false, false};
        NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
        QVERIFY(sender);
        const auto destroySender = qScopeGuard([&] { NDIlib_send_destroy(sender); });
        NDIlib_recv_instance_t recv = rt::makeReceiver(NDIrt_send_get_name(sender));
        const auto destroy = qScopeGuard([&] { NDIlib_recv_destroy(recv); });
        QVERIFY(rt::waitConnected(recv, 5000));
        // The receiver may see the connection before the sender counts it. Each pass below sends a
        // single frame, and one sent too early would reach nobody.
        QTRY_COMPARE(NDIrt_send_get_no_connections(sender), 1);

        // UYVY takes two bytes per pixel. The frame below leaves its stride at 0, and the receiver
        // is expected to see the packed 64 * 2 = 128.
        std::vector<uint8_t> pixels(64 * 36 * 2, 0x10);
        NDIlib_video_frame_v2_t frame{};
        frame.xres = 64;
        frame.yres = 36;
        frame.FourCC = NDIlib_FourCC_video_type_UYVY;
        frame.frame_rate_N = 25;
        frame.frame_rate_D = 1;
        frame.frame_format_type = NDIlib_frame_format_type_progressive;
        frame.p_data = pixels.data();
        // The first value asks the sender to make up a timecode; the second has to come through
        // unchanged.
        for (const int64_t timecode : {NDIlib_send_timecode_synthesize, int64_t(123456789)}) {
            frame.timecode = timecode;
            const int64_t before = nowIn100ns();
            NDIlib_send_send_video_v2(sender, &frame);
            NDIlib_video_frame_v2_t video{};
            QVERIFY(rt::captureVideo(recv, video, 5000));
            const int64_t after = nowIn100ns();
            if (timecode == NDIlib_send_timecode_synthesize)
                QVERIFY(video.timecode != NDIlib_send_timecode_synthesize && video.timecode > 0);
            else
                QCOMPARE(video.timecode, timecode);
            // Sender and receiver share this process and its clock, so the timestamp must fall
            // between the two readings around the call.
            QVERIFY(video.timestamp >= before && video.timestamp <= after);
            QCOMPARE(video.line_stride_in_bytes, 128);
            NDIlib_recv_free_video_v2(recv, &video);
        }
    }

    void reconnectsAfterSenderRestart()
    {
        const QString name = hostMachine() + QStringLiteral(" (Restart)");
        // Created while the source does not exist yet: it keeps looking.
        NDIlib_recv_instance_t recv = rt::makeReceiver(name.toUtf8());
        const auto destroy = qScopeGuard([&] { NDIlib_recv_destroy(recv); });
        QCOMPARE(NDIlib_recv_get_no_connections(recv), 0);
        NDIlib_video_frame_v2_t video{};
        // One receiver lives through both passes, while each pass starts a new probe under the
        // same name.
        for (int run = 1; run <= 2; ++run) {
            ProbeProcess probe;
            QCOMPARE(probe.startSender(QStringLiteral("Restart"), {"--size", "320x180"}), name);
            QVERIFY(rt::waitConnected(recv, 5000));
            QVERIFY(rt::captureVideo(recv, video, 5000));
            NDIlib_recv_free_video_v2(recv, &video);
            probe.kill();
            // Waits for the loss to be noticed; otherwise the next pass could take the old
            // connection for the new one.
            QVERIFY(rt::waitConnected(recv, 5000, false));
        }
        NDIrt_recv_stats_t stats{};
        QVERIFY(NDIrt_recv_get_stats(recv, &stats));
        // One connection for each run of the probe, counted over the receiver's whole life.
        QCOMPARE(stats.connections, int64_t(2));
    }

    void lowestBandwidthGetsReducedPicture_data()
    {
        QTest::addColumn<QByteArray>("fourcc");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("proxy");
        // clang-format off
        QTest::newRow("UYVY 1080p") << QByteArray("UYVY") << QSize(1920, 1080) << QSize(640, 360);
        QTest::newRow("BGRX 720p") << QByteArray("BGRX") << QSize(1280, 720) << QSize(640, 360);
        QTest::newRow("UYVY SD") << QByteArray("UYVY") << QSize(720, 576) << QSize(360, 288);
        QTest::newRow("BGRA small stays") << QByteArray("BGRA") << QSize(640, 360) << QSize(640, 360);
        // clang-format on
    }

    void lowestBandwidthGetsReducedPicture()
    {
        QFETCH(QByteArray, fourcc);
        QFETCH(QSize, size);
        QFETCH(QSize, proxy);
        ProbeProcess probe;
        const QString name = probe.startSender(
            QStringLiteral("Proxy %1 %2").arg(QString::fromLatin1(fourcc)).arg(size.width()),
            {"--size", QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), "--fourcc", fourcc});
        QVERIFY(!name.isEmpty());
        // The same source feeds a full and a reduced receiver at once, so serving one must not
        // change the other's size.
        NDIlib_recv_instance_t full = rt::makeReceiver(name.toUtf8(), false);
        NDIlib_recv_instance_t low = rt::makeReceiver(name.toUtf8(), true);
        const auto destroy = qScopeGuard([&] {
            NDIlib_recv_destroy(full);
            NDIlib_recv_destroy(low);
        });
        NDIlib_video_frame_v2_t video{};
        QVERIFY(rt::captureVideo(full, video, 10000));
        QCOMPARE(QSize(video.xres, video.yres), size);
        // Given back before the struct is used again, since the next capture overwrites the
        // pointer to the pixels.
        NDIlib_recv_free_video_v2(full, &video);

        QVERIFY(rt::captureVideo(low, video, 10000));
        const auto free = qScopeGuard([&] { NDIlib_recv_free_video_v2(low, &video); });
        QCOMPARE(QSize(video.xres, video.yres), proxy);
        QCOMPARE(uint32_t(video.FourCC), fourccOf(fourcc));
        // Taken from the full size: reducing the picture must not change the shape it is shown in.
        QCOMPARE(video.picture_aspect_ratio, float(size.width()) / float(size.height()));
        QCOMPARE(video.frame_rate_N, 30);
        uint64_t k = 0;
        QVERIFY(TestPattern::frameFromMetadata(video.p_metadata, k));

        // Where a proxy pixel covers one flat area of the full picture, it has that area's value.
        TestPattern pattern(size.width(), size.height(), fourccOf(fourcc));
        // Draws the full picture for the very frame that came in reduced, as the frame number was
        // read from its metadata.
        pattern.render(k);
        const int factor = size.width() / proxy.width();
        const bool uyvy = fourcc == "UYVY";
        // Reads one byte per pixel: brightness for UYVY, green for the four-byte formats. In UYVY
        // brightness sits at bytes 1 and 3 of each pair, so x = 5 reads byte 2 * 4 + 1 + 2 = 11.
        auto sample = [&](const uint8_t *row, int x) {
            return uyvy ? row[(x / 2) * 4 + 1 + 2 * (x & 1)] : row[x * 4 + 1];
        };
        int checked = 0;
        for (int y = 0; y < proxy.height(); y += 7) {
            const uint8_t *out = video.p_data + size_t(y) * size_t(video.line_stride_in_bytes);
            for (int x = 2; x < proxy.width(); ++x) {
                const uint8_t first =
                    sample(pattern.data() + size_t(y * factor) * size_t(pattern.lineStride()), x * factor);
                bool flat = true;
                // Compares the factor by factor block behind this proxy pixel with its top left
                // sample and stops at the first difference.
                for (int dy = 0; dy < factor && flat; ++dy)
                    for (int dx = 0; dx < factor && flat; ++dx)
                        flat = sample(pattern.data() + size_t(y * factor + dy) * size_t(pattern.lineStride()),
                                      x * factor + dx)
                               == first;
                // Across an edge the result depends on how the reduction weighs its pixels, so
                // only uniform blocks have a known answer.
                if (!flat)
                    continue;
                // One step of tolerance allows for rounding in the reduction.
                QVERIFY2(
                    std::abs(int(sample(out, x)) - int(first)) <= 1,
                    qPrintable(
                        QStringLiteral("pixel %1,%2: %3 instead of %4").arg(x).arg(y).arg(sample(out, x)).arg(first)));
                ++checked;
            }
        }
        // Guards against passing with next to nothing compared, as could happen if hardly any
        // block were flat.
        QVERIFY(checked > proxy.width());
    }

    void sixteenReceiversOfOneSender()
    {
        ProbeProcess probe;
        const QString name = probe.startSender(QStringLiteral("Fan out"), {"--size", "1280x720"});
        QVERIFY(!name.isEmpty());
        std::vector<NDIlib_recv_instance_t> receivers;
        for (int i = 0; i < 16; ++i)
            receivers.push_back(rt::makeReceiver(name.toUtf8(), false));
        const auto destroy = qScopeGuard([&] {
            for (auto r : receivers)
                NDIlib_recv_destroy(r);
        });
        for (auto r : receivers)
            QVERIFY(rt::waitConnected(r, 10000));
        // Counters may already differ, since the receivers connected one after another; progress
        // is measured from here.
        std::vector<int64_t> start;
        for (auto r : receivers) {
            NDIrt_recv_stats_t s{};
            NDIrt_recv_get_stats(r, &s);
            start.push_back(s.video_frames);
        }
        // Every one of them is served, however slow the machine.
        auto fewest = [&] {
            int64_t least = INT64_MAX;
            for (size_t i = 0; i < receivers.size(); ++i) {
                NDIrt_recv_stats_t s{};
                NDIrt_recv_get_stats(receivers[i], &s);
                least = std::min(least, s.video_frames - start[i]);
            }
            return least;
        };
        QTRY_VERIFY_WITH_TIMEOUT(fewest() >= 20, 20000);
        for (auto r : receivers) {
            QCOMPARE(NDIlib_recv_get_no_connections(r), 1);
            NDIrt_recv_stats_t s{};
            NDIrt_recv_get_stats(r, &s);
            // Still the first connection: a receiver that was dropped and came back would show 2.
            QCOMPARE(s.connections, int64_t(1));
        }
    }

    void lentFramesOutliveTheirInstance()
    {
        NDIlib_send_create_t settings{"Lender", nullptr, false, false};
        NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
        const auto destroySender = qScopeGuard([&] { NDIlib_send_destroy(sender); });
        // Declared after the sender's guard and therefore destroyed before it, so the loop ends
        // while the sender still exists.
        rt::SendLoop loop(sender, 320, 180, NDIlib_FourCC_video_type_BGRX, 5);
        NDIlib_recv_instance_t recv = rt::makeReceiver(NDIrt_send_get_name(sender));
        std::vector<NDIlib_video_frame_v2_t> held(3);
        for (auto &frame : held)
            QVERIFY(rt::captureVideo(recv, frame, 5000));
        // Three frames captured and none given back.
        QCOMPARE(NDIrt_live_frame_count(), 3);
        NDIlib_recv_destroy(recv);
        QCOMPARE(NDIrt_live_frame_count(), 3);
        // Freed from another thread after the instance was destroyed: the pixels are still there.
        uint64_t sum = 0;
        std::thread other([&] {
            for (auto &frame : held) {
                for (int i = 0; i < frame.line_stride_in_bytes * frame.yres; ++i)
                    sum += frame.p_data[i];
                // The handle is only an old value here, as its instance is gone; the frame has to
                // be released all the same.
                NDIlib_recv_free_video_v2(recv, &frame);
            }
        });
        // Joining first makes the sum written by the other thread visible here.
        other.join();
        // Every byte of the BGRX picture is 0x80, the unused fourth one included: 3 * 320 * 180 *
        // 4 * 128 = 88,473,600.
        QCOMPARE(sum, uint64_t(3) * 320 * 180 * 4 * 0x80);
        QCOMPARE(NDIrt_live_frame_count(), 0);
    }

    void captureWaitsAtMostItsTimeout()
    {
        NDIlib_recv_instance_t recv = rt::makeReceiver(hostMachine().toUtf8() + " (Absent)");
        QElapsedTimer timer;
        timer.start();
        NDIlib_video_frame_v2_t video{};
        // No such source exists, so the call can return only by running out of time.
        QCOMPARE(NDIlib_recv_capture_v3(recv, &video, nullptr, nullptr, 200), NDIlib_frame_type_none);
        // Read before the receiver is destroyed, so that the time for tearing it down doesn't
        // count.
        const qint64 waited = timer.elapsed();
        NDIlib_recv_destroy(recv);
        // The lower bound gives the 200 ms some slack for coarse timers, the upper one allows for
        // a busy machine.
        QVERIFY2(waited >= 150 && waited < 3000, qPrintable(QString::number(waited)));
    }

    void receiverThatNeverReadsCostsBoundedMemory()
    {
        NDIlib_send_create_t settings{"Stalled", nullptr, false, false};
        NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
        const auto destroySender = qScopeGuard([&] { NDIlib_send_destroy(sender); });
        const QByteArray name = NDIrt_send_get_name(sender);
        NDIlib_find_create_t findSettings{true, nullptr, nullptr};
        NDIlib_find_instance_t finder = NDIlib_find_create_v2(&findSettings);
        const uint16_t port = portOf(finder, name);
        NDIlib_find_destroy(finder);
        QVERIFY(port > 0);

        // Handshakes, then never reads a byte.
        const int stalled = rawConnect(port, 64 * 1024);
        QVERIFY(stalled >= 0);
        const auto closeStalled = qScopeGuard([&] { ::close(stalled); });
        ndirt::wire::Hello hello;
        hello.sourceName = name.toStdString();
        const auto fixed = ndirt::wire::encodeHelloFixed(hello);
        // The fixed part goes first, then the bytes of the name without a closing zero.
        QVERIFY(::write(stalled, fixed.data(), fixed.size()) == ssize_t(fixed.size()));
        QVERIFY(::write(stalled, name.constData(), size_t(name.size())) == name.size());

        NDIlib_recv_instance_t good = rt::makeReceiver(name);
        const auto destroy = qScopeGuard([&] { NDIlib_recv_destroy(good); });
        QVERIFY(rt::waitConnected(good, 5000));
        // Both the stalled peer and the good receiver must be counted before frames flow, or the
        // stalled one would not be put to the test.
        QTRY_COMPARE(NDIrt_send_get_no_connections(sender), 2);

        std::atomic<bool> stop{false};
        std::atomic<int> captured{0};
        std::thread reader([&] {
            while (!stop) {
                NDIlib_video_frame_v2_t video{};
                // The short timeout lets the thread look at the stop flag about every 100 ms even
                // when no frames come.
                if (NDIlib_recv_capture_v3(good, &video, nullptr, nullptr, 100) == NDIlib_frame_type_video) {
                    ++captured;
                    NDIlib_recv_free_video_v2(good, &video);
                }
            }
        });
        // Declared after the receiver's guard and so run before it: the thread has ended before
        // its receiver is destroyed. A std::thread destroyed without a join would end the program.
        const auto joinReader = qScopeGuard([&] {
            stop = true;
            reader.join();
        });

        // 150 frames of 8 MB: kept, they would be 1.2 GB.
        std::vector<uint8_t> pixels(size_t(1920) * 1080 * 4, 0x40);
        NDIlib_video_frame_v2_t frame{};
        frame.xres = 1920;
        frame.yres = 1080;
        frame.FourCC = NDIlib_FourCC_video_type_BGRX;
        frame.frame_rate_N = 30;
        frame.frame_rate_D = 1;
        frame.frame_format_type = NDIlib_frame_format_type_progressive;
        frame.timecode = NDIlib_send_timecode_synthesize;
        frame.p_data = pixels.data();
        frame.line_stride_in_bytes = 1920 * 4;
        // Taken after the pixel buffer was filled, so those 8 MB don't count as growth.
        const qint64 before = residentBytes();
        qint64 peak = before;
        for (int i = 0; i < 150; ++i) {
            NDIlib_send_send_video_v2(sender, &frame);
            peak = std::max(peak, residentBytes());
            // Far faster than the stated 30 frames a second, so a queue without a limit would grow
            // quickly.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // Frames may be dropped, but the stalled peer must not keep the good receiver from getting
        // some.
        QTRY_VERIFY(captured >= 5);
        QCOMPARE(NDIlib_recv_get_no_connections(good), 1);
        // The limit is 400 MB, room for about 50 of the 150 frames. It covers sender and good
        // receiver together, as both live in this process.
        QVERIFY2(peak - before < 400ll << 20, qPrintable(QStringLiteral("grew by %1 MB").arg((peak - before) >> 20)));
    }
};

HLR_TEST_MAIN(TestNdiTransport)
#include "tst_nditransport.moc"
