// Pictures drawn through NdiSender::drawVideo on either runtime: into memory
// the own runtime lends, or into two buffers in turn that a loaded runtime
// reads asynchronously. Run twice: linked (own), and on the own runtime
// loaded as a vendor's library with the receivers over TCP, where the
// asynchronous send reads each buffer while the next one is drawn.
#include "ndi/NdiApi.h"
#include "ndi/NdiSender.h"
#include "ndi/VideoFormat.h"

#include "TestEnvironment.h"

#include <cstring>
#include <memory>
#include <thread>

namespace {

// Frame `k`'s bytes: every line its own value.
void paint(const ndi::VideoFrame &frame, int k)
{
    for (int y = 0; y < frame.yres; ++y)
        std::memset(frame.p_data + size_t(y) * size_t(frame.line_stride_in_bytes), (y * 7 + k * 13) & 0xff,
                    size_t(frame.line_stride_in_bytes));
}

bool painted(const ndi::VideoFrame &v, int k)
{
    const size_t line = size_t(v.xres) * (v.FourCC == ndi::FourCC_UYVY ? 2 : 4);
    for (int y = 0; y < v.yres; ++y) {
        const uint8_t *row = v.p_data + size_t(y) * size_t(v.line_stride_in_bytes);
        if (row[0] != uint8_t((y * 7 + k * 13) & 0xff) || std::memcmp(row, row + 1, line - 1) != 0)
            return false;
    }
    return true;
}

} // namespace

class TestNdiSender : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(ndi::initialize());
        QCOMPARE(ndi::runtimeInfo().vendor, qEnvironmentVariable("HLR_NDI_RUNTIME") == QLatin1String("vendor"));
        QCOMPARE(NdiSender::drawsInPlace(), !ndi::runtimeInfo().vendor);
    }

    void drawnPicturesArriveWhole_data()
    {
        QTest::addColumn<int>("xres");
        QTest::addColumn<int>("yres");
        QTest::addColumn<int>("fourcc");
        QTest::newRow("BGRX 2160p") << 3840 << 2160 << int(ndi::FourCC_BGRX);
        QTest::newRow("UYVY 1080p") << 1920 << 1080 << int(ndi::FourCC_UYVY);
        QTest::newRow("UYVY odd size") << 725 << 405 << int(ndi::FourCC_UYVY);
    }

    // Back to back, nobody waiting for the receiver: a picture drawn over one
    // the runtime still reads would arrive mixed.
    void drawnPicturesArriveWhole()
    {
        QFETCH(int, xres);
        QFETCH(int, yres);
        QFETCH(int, fourcc);
        const ndi::NdiApi &t = ndi::api();
        NdiSender sender(false, false);
        sender.setName("Drawn");
        QVERIFY(sender.active());
        const std::string name = ndi::machineName() + " (Drawn)";
        ndi::RecvSettings settings{};
        settings.source_to_connect_to.p_ndi_name = name.c_str();
        settings.color_format = ndi::ColorUYVY_BGRA;
        settings.bandwidth = ndi::BandwidthHighest;
        std::unique_ptr<NDIlib_recv_instance_type, void (*)(ndi::RecvInstance)> recv(t.recv_create_v3(&settings),
                                                                                    t.recv_destroy);
        QVERIFY(recv);
        QTRY_VERIFY_WITH_TIMEOUT(sender.connections().value_or(0) == 1, 20000);
        const int64_t copies = NDIrt_send_copied_frames();

        std::atomic<int> received{0}, broken{0}, latest{-1};
        std::atomic<bool> stop{false};
        std::thread reading([&] {
            while (!stop) {
                ndi::VideoFrame v{};
                ndi::AudioFrame a{};
                if (t.recv_capture_v3(recv.get(), &v, &a, nullptr, 50) != ndi::FrameVideo)
                    continue;
                const int k = v.p_metadata ? QByteArray(v.p_metadata).toInt() : -1;
                if (k < 0 || !painted(v, k))
                    ++broken;
                latest = k;
                ++received;
                t.recv_free_video_v2(recv.get(), &v);
            }
        });
        const auto stopReading = qScopeGuard([&] {
            stop = true;
            reading.join();
        });
        ndi::VideoFrame format = ndi::VideoFormat{xres, yres, 30, 1, ndi::VideoFourCC(fourcc)}.frame(nullptr, 0);
        for (int k = 0; k < 20; ++k) {
            const QByteArray number = QByteArray::number(k);
            format.p_metadata = number.constData();
            QVERIFY(sender.drawVideo(format, [&](const ndi::VideoFrame &frame) { paint(frame, k); }));
        }
        QTRY_COMPARE_WITH_TIMEOUT(latest.load(), 19, 20000);
        QCOMPARE(broken.load(), 0);
        // Linked, the runtime lent the memory: nothing was copied to send it.
        if (!ndi::runtimeInfo().vendor)
            QCOMPARE(NDIrt_send_copied_frames(), copies);
    }

    // Nothing is drawn while there is no runtime sender, or while the gate is shut.
    void noSenderDrawsNothing()
    {
        NdiSender sender(false, false);
        const ndi::VideoFrame format = ndi::VideoFormat{64, 16, 30, 1, ndi::FourCC_UYVY}.frame(nullptr, 0);
        bool drawn = false;
        QVERIFY(!sender.drawVideo(format, [&](const ndi::VideoFrame &) { drawn = true; }));
        sender.setName("Drawn gate");
        QVERIFY(sender.active());
        QVERIFY(!sender.drawVideoIf(format, [&](const ndi::VideoFrame &) { drawn = true; }, [] { return false; }));
        QVERIFY(!drawn);
        QVERIFY(sender.drawVideo(format, [&](const ndi::VideoFrame &frame) {
            drawn = true;
            paint(frame, 1);
        }));
        QVERIFY(drawn);
    }
};

HLR_TEST_MAIN(TestNdiSender)
#include "tst_ndisender.moc"
