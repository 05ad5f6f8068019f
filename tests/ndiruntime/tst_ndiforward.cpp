// Lent frames sent on by a sender of the same process, as the router does: the
// sender shares the received buffer instead of copying it, and the frames still
// arrive intact in another process when the caller frees them right after the
// send, while the far reader lags behind.
#include "LentFrames.h"
#include "ProbeProcess.h"
#include "RuntimeHelpers.h"
#include "SharedPayload.h"
#include "TestEnvironment.h"

#include <csignal>

using ndirt::BufferPool;
using ndirt::LentFrames;
using ndirt::SharedPayload;

namespace {

// The header a sender makes of a descriptor with this layout.
ndirt::wire::MessageHeader videoHeader(int xres, int yres, uint32_t fourcc, int stride)
{
    ndirt::wire::MessageHeader h;
    h.type = ndirt::wire::MessageType::Video;
    h.video.xres = xres;
    h.video.yres = yres;
    h.video.fourcc = fourcc;
    h.video.lineStride = stride;
    h.dataSize = uint32_t(stride) * uint32_t(yres);
    return h;
}

} // namespace

class TestNdiForward : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(NDIlib_initialize()); }

    void cleanup()
    {
        QCOMPARE(NDIrt_live_frame_count(), 0);
        // Every received buffer went back once the last connection had written it.
        QTRY_COMPARE_WITH_TIMEOUT(SharedPayload::alive(), 0, 10000);
    }

    void onlyTheFrameAsLentIsShared_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("xres");
        QTest::addColumn<int>("yres");
        QTest::addColumn<uint32_t>("fourcc");
        QTest::addColumn<int>("stride");
        QTest::addColumn<bool>("shared");
        const uint32_t uyvy = NDIlib_FourCC_video_type_UYVY;
        // clang-format off
        QTest::newRow("as lent") << 0 << 1280 << 720 << uyvy << 2560 << true;
        QTest::newRow("pointer one row on") << 2560 << 1280 << 719 << uyvy << 2560 << false;
        QTest::newRow("pointer one byte on") << 1 << 1280 << 720 << uyvy << 2560 << false;
        QTest::newRow("one row fewer") << 0 << 1280 << 719 << uyvy << 2560 << false;
        QTest::newRow("narrower") << 0 << 1278 << 720 << uyvy << 2560 << false;
        QTest::newRow("every other row") << 0 << 1280 << 360 << uyvy << 5120 << false;
        QTest::newRow("other format, same bytes")
            << 0 << 640 << 720 << uint32_t(NDIlib_FourCC_video_type_BGRX) << 2560 << false;
        // clang-format on
    }

    void onlyTheFrameAsLentIsShared()
    {
        QFETCH(int, offset);
        QFETCH(int, xres);
        QFETCH(int, yres);
        QFETCH(uint32_t, fourcc);
        QFETCH(int, stride);
        QFETCH(bool, shared);
        auto pool = std::make_shared<BufferPool>();
        const auto lent = videoHeader(1280, 720, NDIlib_FourCC_video_type_UYVY, 2560);
        LentFrames::Payload payload = std::make_shared<const SharedPayload>(pool->take(lent.dataSize + 1), pool);
        const uint8_t *data = payload->data();
        auto &frames = LentFrames::instance();
        frames.add(payload, lent);
        const auto found = frames.share(data + offset, videoHeader(xres, yres, fourcc, stride));
        QCOMPARE(bool(found), shared);
        if (shared)
            QCOMPARE(found.get(), payload.get());
        QCOMPARE(frames.remove(data).get(), payload.get());
        QVERIFY(!frames.share(data, lent));
    }

    void forwardedFramesArriveIntact_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<QByteArray>("fourcc");
        QTest::addColumn<bool>("cropped");
        // Large enough to be spliced into the socket, in more than one round.
        // clang-format off
        QTest::newRow("720p UYVY") << QStringLiteral("1280x720") << QByteArray("UYVY") << false;
        // Shared, but too small for a mapping of its own: written by copy into the socket.
        QTest::newRow("360p BGRA") << QStringLiteral("640x360") << QByteArray("BGRA") << false;
        // The caller drops the last row: no longer the frame as lent, so it is copied.
        QTest::newRow("540p UYVY, one row fewer") << QStringLiteral("960x540") << QByteArray("UYVY") << true;
        // clang-format on
    }

    void forwardedFramesArriveIntact()
    {
        QFETCH(QString, size);
        QFETCH(QByteArray, fourcc);
        QFETCH(bool, cropped);
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        ProbeProcess source;
        const QString sourceName = source.startSender(
            QStringLiteral("Forward source ") + tag, {"--size", size, "--fourcc", fourcc, "--rate", "60/1", "--audio"});
        QVERIFY(!sourceName.isEmpty());
        NDIlib_recv_instance_t recv = rt::makeReceiver(sourceName.toUtf8());
        QVERIFY(recv);
        const QByteArray outName = (QStringLiteral("Forward out ") + tag).toUtf8();
        NDIlib_send_create_t settings{outName.constData(), nullptr, false, false};
        NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
        QVERIFY(sender);

        std::atomic<bool> stop{false};
        std::atomic<int> videoSent{0};
        std::atomic<int> audioSent{0};
        std::thread forward([&] {
            while (!stop) {
                NDIlib_video_frame_v2_t video{};
                NDIlib_audio_frame_v3_t audio{};
                const auto type = NDIlib_recv_capture_v3(recv, &video, &audio, nullptr, 50);
                if (type == NDIlib_frame_type_video) {
                    NDIlib_video_frame_v2_t out = video;
                    if (cropped)
                        --out.yres;
                    NDIlib_send_send_video_v2(sender, &out);
                    NDIlib_recv_free_video_v2(recv, &video);
                    ++videoSent;
                } else if (type == NDIlib_frame_type_audio) {
                    NDIlib_send_send_audio_v3(sender, &audio);
                    NDIlib_recv_free_audio_v3(recv, &audio);
                    ++audioSent;
                }
            }
        });
        // The receiver goes first while the sender may still hold frames from its
        // buffers: those outlive it.
        const auto end = qScopeGuard([&] {
            stop = true;
            forward.join();
            NDIlib_recv_destroy(recv);
            NDIlib_send_destroy(sender);
        });

        QProcess reader;
        reader.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        reader.start(ProbeProcess::program(), {"--source", QString::fromUtf8(NDIrt_send_get_name(sender)), "--check",
                                               "--seconds", "5", "--timeout", "10"});
        QVERIFY(reader.waitForStarted(10000));
        QVERIFY(reader.waitForReadyRead(20000));
        QVERIFY(reader.readLine().startsWith("connected "));
        // Stopped now and then, the reader leaves frames in its socket while the
        // forwarder's receiver fills buffers with the frames that follow.
        for (int i = 0; i < 3; ++i) {
            QTest::qWait(400);
            ::kill(pid_t(reader.processId()), SIGSTOP);
            QTest::qWait(300);
            ::kill(pid_t(reader.processId()), SIGCONT);
        }
        QVERIFY(reader.waitForFinished(30000));
        const QByteArray output = reader.readAll();
        const QRegularExpression counts(QStringLiteral("checked=(\\d+) mismatched=(\\d+)"));
        const auto match = counts.match(QString::fromUtf8(output));
        QVERIFY2(match.hasMatch(), output.constData());
        QCOMPARE(match.captured(2).toInt(), 0);
        // A few are enough; the sanitizer builds are slow.
        QVERIFY2(match.captured(1).toInt() >= 5, output.constData());
        QCOMPARE(reader.exitCode(), 0);
        QVERIFY(videoSent > 0);
        QVERIFY(audioSent > 0);
    }
};

HLR_TEST_MAIN(TestNdiForward)
#include "tst_ndiforward.moc"
