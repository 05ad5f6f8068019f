// Frames drawn straight into a buffer the sender lends, and the asynchronous
// send that reads the caller's memory until the next send call. The same cases
// run twice: with shared memory (receivers of this process map the sender's
// slots) and with HLR_NDI_SHM=0 (they connect over TCP), the asynchronous cases
// also compressed on the way (HLR_NDI_CODEC=speedhq).
#include "RuntimeHelpers.h"
#include "TestEnvironment.h"

#include <QFile>

#include <atomic>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace {

bool sharedMemory() { return qgetenv("HLR_NDI_SHM") != "0"; }
// Compressed on the way (lossy): the frames are told apart by their metadata only.
bool exactPixels() { return qgetenv("HLR_NDI_CODEC") != "speedhq"; }

int frameMappings()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    return int(maps.readAll().count("memfd:hlr-ndi-frames"));
}

NDIlib_video_frame_v2_t videoFormat(int xres, int yres, NDIlib_FourCC_video_type_e fourcc, int stride = 0)
{
    NDIlib_video_frame_v2_t f{};
    f.xres = xres;
    f.yres = yres;
    f.FourCC = fourcc;
    f.frame_rate_N = 30;
    f.frame_rate_D = 1;
    f.frame_format_type = NDIlib_frame_format_type_progressive;
    f.timecode = NDIlib_send_timecode_synthesize;
    f.line_stride_in_bytes = stride;
    return f;
}

int minimumStride(const NDIlib_video_frame_v2_t &f)
{
    return f.FourCC == NDIlib_FourCC_video_type_UYVY ? (f.xres + 1) / 2 * 4 : f.xres * 4;
}

// Frame `k`'s bytes: every row its own, so that a row sent twice or shifted shows.
void paint(uint8_t *data, int stride, int yres, int k)
{
    for (int y = 0; y < yres; ++y)
        std::memset(data + size_t(y) * size_t(stride), (y * 7 + k * 13) & 0xff, size_t(stride));
}

// The frame number of a received frame painted by paint(), or -1 when its rows differ.
int paintedFrame(const NDIlib_video_frame_v2_t &v)
{
    const int line = minimumStride(v);
    for (int k = 0; k < 256; ++k) {
        bool same = true;
        for (int y = 0; same && y < v.yres; ++y) {
            const uint8_t *row = v.p_data + size_t(y) * size_t(v.line_stride_in_bytes);
            const uint8_t value = uint8_t((y * 7 + k * 13) & 0xff);
            same = row[0] == value && std::memcmp(row, row + 1, size_t(line) - 1) == 0;
        }
        if (same)
            return k;
    }
    return -1;
}

class Sender
{
public:
    explicit Sender(const char *name)
    {
        NDIlib_send_create_t settings{name, nullptr, false, false};
        m_sender = NDIlib_send_create(&settings);
        if (m_sender)
            m_name = NDIrt_send_get_name(m_sender);
    }
    ~Sender() { destroy(); }
    Sender(const Sender &) = delete;
    Sender &operator=(const Sender &) = delete;
    void destroy()
    {
        if (m_sender)
            NDIlib_send_destroy(std::exchange(m_sender, nullptr));
    }
    NDIlib_send_instance_t get() const { return m_sender; }
    const QByteArray &name() const { return m_name; }

private:
    NDIlib_send_instance_t m_sender = nullptr;
    QByteArray m_name;
};

// A receiver of `name`, connected, or null.
std::shared_ptr<NDIlib_recv_instance_type> connectReceiver(const QByteArray &name, NDIlib_send_instance_t sender,
                                                   int already = 0)
{
    std::shared_ptr<NDIlib_recv_instance_type> recv(rt::makeReceiver(name), NDIlib_recv_destroy);
    if (!recv || !rt::waitConnected(recv.get(), 10000))
        return nullptr;
    QElapsedTimer timer;
    timer.start();
    while (NDIrt_send_get_no_connections(sender) <= already && timer.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return NDIrt_send_get_no_connections(sender) > already ? recv : nullptr;
}

// Pages of the caller's own that can be taken away (PROT_NONE): a runtime that
// reads them after it gave them back faults.
class Pages
{
public:
    explicit Pages(size_t size)
        : m_size((size + 4095) / 4096 * 4096)
        , m_data(static_cast<uint8_t *>(
              ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)))
    {}
    ~Pages() { ::munmap(m_data, m_size); }
    Pages(const Pages &) = delete;
    Pages &operator=(const Pages &) = delete;
    uint8_t *data() const { return m_data; }
    void lock() { ::mprotect(m_data, m_size, PROT_NONE); }
    void unlock() { ::mprotect(m_data, m_size, PROT_READ | PROT_WRITE); }

private:
    size_t m_size;
    uint8_t *m_data;
};

} // namespace

class TestNdiLend : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(NDIlib_initialize()); }

    void cleanup()
    {
        QTRY_COMPARE(NDIrt_live_frame_count(), 0);
        // No loan outlives its sender, sent or not.
        QTRY_COMPARE(frameMappings(), 0);
    }

    void lentFramesTravelWithoutCopy_data()
    {
        QTest::addColumn<int>("xres");
        QTest::addColumn<int>("yres");
        QTest::addColumn<int>("fourcc");
        QTest::addColumn<int>("stride");
        QTest::addColumn<bool>("async");
        QTest::addColumn<int>("receivers");
        const int uyvy = NDIlib_FourCC_video_type_UYVY, bgrx = NDIlib_FourCC_video_type_BGRX;
        // clang-format off
        QTest::newRow("UYVY 1080p") << 1920 << 1080 << uyvy << 0 << false << 1;
        QTest::newRow("UYVY 1080p async, 3 receivers") << 1920 << 1080 << uyvy << 0 << true << 3;
        QTest::newRow("UYVY odd width") << 725 << 405 << uyvy << 0 << false << 1;
        QTest::newRow("BGRX padded stride") << 640 << 360 << bgrx << 4096 << true << 2;
        // clang-format on
    }

    // What is drawn into the loan arrives as drawn, and nothing is copied on the
    // way: neither in the send call nor for the receivers of this host.
    void lentFramesTravelWithoutCopy()
    {
        QFETCH(int, xres);
        QFETCH(int, yres);
        QFETCH(int, fourcc);
        QFETCH(int, stride);
        QFETCH(bool, async);
        QFETCH(int, receivers);
        Sender sender("Lend exact");
        QVERIFY(sender.get());
        std::vector<std::shared_ptr<NDIlib_recv_instance_type>> recvs;
        for (int i = 0; i < receivers; ++i) {
            recvs.push_back(connectReceiver(sender.name(), sender.get(), i));
            QVERIFY(recvs.back());
        }
        const auto send = async ? NDIlib_send_send_video_async_v2 : NDIlib_send_send_video_v2;
        const int64_t copiesBefore = NDIrt_send_copied_frames();
        for (int k = 0; k < 4; ++k) {
            auto f = videoFormat(xres, yres, NDIlib_FourCC_video_type_e(fourcc), stride);
            QVERIFY(NDIrt_send_lend_video(sender.get(), &f));
            QVERIFY(f.p_data);
            QCOMPARE(f.line_stride_in_bytes, stride ? stride : minimumStride(f));
            paint(f.p_data, f.line_stride_in_bytes, yres, k);
            send(sender.get(), &f);
            // Sent: no longer the caller's to give back.
            QVERIFY(!NDIrt_send_give_back_video(sender.get(), &f));
            for (const auto &recv : recvs) {
                NDIlib_video_frame_v2_t v{};
                QVERIFY(rt::captureVideo(recv.get(), v, 10000));
                const auto free = qScopeGuard([&] { NDIlib_recv_free_video_v2(recv.get(), &v); });
                QCOMPARE(v.xres, xres);
                QCOMPARE(v.line_stride_in_bytes, f.line_stride_in_bytes);
                QCOMPARE(paintedFrame(v), k);
                NDIrt_recv_stats_t stats{};
                QVERIFY(NDIrt_recv_get_stats(recv.get(), &stats));
                QCOMPARE(stats.shared_memory, sharedMemory() ? 1 : 0);
            }
        }
        QCOMPARE(NDIrt_send_copied_frames(), copiesBefore);
    }

    void unusableFormatsLendNothing_data()
    {
        QTest::addColumn<int>("xres");
        QTest::addColumn<int>("yres");
        QTest::addColumn<int>("fourcc");
        QTest::addColumn<int>("stride");
        const int uyvy = NDIlib_FourCC_video_type_UYVY;
        // clang-format off
        QTest::newRow("no width") << 0 << 1080 << uyvy << 0;
        QTest::newRow("no height") << 1920 << 0 << uyvy << 0;
        QTest::newRow("negative height") << 1920 << -4 << uyvy << 0;
        QTest::newRow("unknown FourCC") << 1920 << 1080 << int(NDI_FOURCC('N', 'V', '1', '2')) << 0;
        QTest::newRow("stride below a line") << 1920 << 1080 << uyvy << 3838;
        QTest::newRow("beyond the wire's bound") << 1 << 1 << uyvy << 0x7fffffff;
        QTest::newRow("width beyond the wire's bound") << 1 << 65536 * 8 << uyvy << 0;
        // clang-format on
    }

    void unusableFormatsLendNothing()
    {
        QFETCH(int, xres);
        QFETCH(int, yres);
        QFETCH(int, fourcc);
        QFETCH(int, stride);
        Sender sender("Lend refused");
        QVERIFY(sender.get());
        auto f = videoFormat(xres, yres, NDIlib_FourCC_video_type_e(fourcc), stride);
        uint8_t byte = 0;
        f.p_data = &byte;
        QVERIFY(!NDIrt_send_lend_video(sender.get(), &f));
        QVERIFY(!f.p_data);
        f = videoFormat(64, 64, NDIlib_FourCC_video_type_UYVY);
        QVERIFY(!NDIrt_send_lend_video(nullptr, &f));
        QVERIFY(!NDIrt_send_lend_video(sender.get(), nullptr));
    }

    // A caller that lends and never sends holds a few buffers, no more; giving
    // one back makes room, and only its own loans come back.
    void loansAreBoundedAndComeBack()
    {
        Sender sender("Lend bound");
        Sender other("Lend other");
        QVERIFY(sender.get() && other.get());
        std::vector<NDIlib_video_frame_v2_t> lent;
        for (;;) {
            auto f = videoFormat(1280, 720, NDIlib_FourCC_video_type_UYVY);
            if (!NDIrt_send_lend_video(sender.get(), &f))
                break;
            std::memset(f.p_data, 0x55, size_t(f.line_stride_in_bytes) * 720);
            lent.push_back(f);
            QVERIFY(lent.size() <= 16);
        }
        QVERIFY(lent.size() >= 2);
        for (size_t i = 0; i < lent.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                QVERIFY(lent[i].p_data != lent[j].p_data);
        // Another sender lends on its own account.
        auto f = videoFormat(1280, 720, NDIlib_FourCC_video_type_UYVY);
        QVERIFY(NDIrt_send_lend_video(other.get(), &f));
        QVERIFY(!NDIrt_send_give_back_video(sender.get(), &f));
        QVERIFY(NDIrt_send_give_back_video(other.get(), &f));
        QVERIFY(!NDIrt_send_give_back_video(other.get(), &f));

        QVERIFY(NDIrt_send_give_back_video(sender.get(), &lent.back()));
        lent.pop_back();
        f = videoFormat(1280, 720, NDIlib_FourCC_video_type_UYVY);
        QVERIFY(NDIrt_send_lend_video(sender.get(), &f));
        // Sent to nobody: the loan is the sender's again all the same.
        NDIlib_send_send_video_v2(sender.get(), &f);
        f = videoFormat(1280, 720, NDIlib_FourCC_video_type_UYVY);
        QVERIFY(NDIrt_send_lend_video(sender.get(), &f));
        // A frame larger than the loan is dropped, and the loan comes back.
        f.yres = 721;
        NDIlib_send_send_video_async_v2(sender.get(), &f);
        f = videoFormat(1280, 720, NDIlib_FourCC_video_type_UYVY);
        QVERIFY(NDIrt_send_lend_video(sender.get(), &f));
        // The rest stays out until the sender goes (see cleanup()).
    }

    // A sender destroyed while its caller holds loans and its receivers hold
    // frames of earlier loans: the frames stay readable, the rest is freed.
    void senderDestroyedWithLoansOut()
    {
        auto sender = std::make_unique<Sender>("Lend destroyed");
        QVERIFY(sender->get());
        auto recv = connectReceiver(sender->name(), sender->get());
        QVERIFY(recv);
        auto f = videoFormat(1920, 1080, NDIlib_FourCC_video_type_UYVY);
        QVERIFY(NDIrt_send_lend_video(sender->get(), &f));
        paint(f.p_data, f.line_stride_in_bytes, f.yres, 3);
        NDIlib_send_send_video_v2(sender->get(), &f);
        NDIlib_video_frame_v2_t v{};
        QVERIFY(rt::captureVideo(recv.get(), v, 10000));
        auto out = videoFormat(1920, 1080, NDIlib_FourCC_video_type_UYVY);
        QVERIFY(NDIrt_send_lend_video(sender->get(), &out));
        paint(out.p_data, out.line_stride_in_bytes, out.yres, 4);
        sender.reset();
        QCOMPARE(paintedFrame(v), 3);
        NDIlib_recv_free_video_v2(recv.get(), &v);
    }

    // Loans go on being lent and sent while receivers come and go, and while
    // there is none.
    void receiversComeAndGo()
    {
        Sender sender("Lend churn");
        QVERIFY(sender.get());
        std::atomic<bool> stop{false};
        std::atomic<int> sent{0}, refused{0};
        std::thread drawing([&] {
            for (int k = 0; !stop; ++k) {
                auto f = videoFormat(1280, 720, NDIlib_FourCC_video_type_UYVY);
                if (!NDIrt_send_lend_video(sender.get(), &f)) {
                    ++refused;
                    continue;
                }
                paint(f.p_data, f.line_stride_in_bytes, f.yres, k % 256);
                (k % 2 ? NDIlib_send_send_video_async_v2 : NDIlib_send_send_video_v2)(sender.get(), &f);
                ++sent;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        const auto stopDrawing = qScopeGuard([&] {
            stop = true;
            drawing.join();
        });
        const int64_t copiesBefore = NDIrt_send_copied_frames();
        for (int round = 0; round < 4; ++round) {
            std::vector<std::shared_ptr<NDIlib_recv_instance_type>> recvs;
            for (int i = 0; i <= round % 3; ++i) {
                recvs.push_back(connectReceiver(sender.name(), sender.get(), i));
                QVERIFY(recvs.back());
            }
            for (const auto &recv : recvs) {
                for (int i = 0; i < 3; ++i) {
                    NDIlib_video_frame_v2_t v{};
                    QVERIFY(rt::captureVideo(recv.get(), v, 10000));
                    const int k = paintedFrame(v);
                    NDIlib_recv_free_video_v2(recv.get(), &v);
                    QVERIFY(k >= 0);
                }
            }
            recvs.clear();
            // With network discovery on a loaded machine one connection has been seen to stay
            // counted for about 20 s after its receiver went (1 run in 8, beside a busy loop on
            // each core): left to end on its own here, at most 40 s.
            QTRY_COMPARE_WITH_TIMEOUT(NDIrt_send_get_no_connections(sender.get()), 0, 40000);
        }
        const int before = sent;
        QTRY_VERIFY(sent > before + 20);
        QCOMPARE(refused.load(), 0);
        QCOMPARE(NDIrt_send_copied_frames(), copiesBefore);
    }

    void asyncFramesAreNotReadAfterTheNextSend_data()
    {
        QTest::addColumn<int>("xres");
        QTest::addColumn<int>("yres");
        QTest::addColumn<bool>("lowest");
        // clang-format off
        QTest::newRow("2160p") << 3840 << 2160 << false;
        QTest::newRow("2160p, reduced for the receiver") << 3840 << 2160 << true;
        QTest::newRow("small") << 320 << 180 << false;
        // clang-format on
    }

    // Double-buffered drawing: each buffer is taken away (PROT_NONE) as soon as
    // the next send returns; a runtime still reading it would fault. Over TCP
    // the call copies nothing; every frame received is whole.
    void asyncFramesAreNotReadAfterTheNextSend()
    {
        QFETCH(int, xres);
        QFETCH(int, yres);
        QFETCH(bool, lowest);
        Sender sender("Lend async");
        QVERIFY(sender.get());
        std::shared_ptr<NDIlib_recv_instance_type> recv(rt::makeReceiver(sender.name(), lowest),
                                                        NDIlib_recv_destroy);
        QVERIFY(recv && rt::waitConnected(recv.get(), 10000));
        QTRY_COMPARE(NDIrt_send_get_no_connections(sender.get()), 1);
        auto f = videoFormat(xres, yres, NDIlib_FourCC_video_type_BGRA);
        const int stride = minimumStride(f);
        const size_t bytes = size_t(stride) * size_t(yres);
        Pages buffers[2] = {Pages(bytes), Pages(bytes)};
        std::atomic<int> received{0}, broken{0}, latest{-1};
        std::atomic<bool> stop{false};
        std::thread reading([&] {
            while (!stop) {
                NDIlib_video_frame_v2_t v{};
                NDIlib_audio_frame_v3_t a{};
                if (NDIlib_recv_capture_v3(recv.get(), &v, &a, nullptr, 50) != NDIlib_frame_type_video)
                    continue;
                const int k = v.p_metadata ? QByteArray(v.p_metadata).toInt() : -1;
                if (k < 0 || (!lowest && exactPixels() && paintedFrame(v) != k))
                    ++broken;
                latest = k;
                ++received;
                NDIlib_recv_free_video_v2(recv.get(), &v);
            }
        });
        const auto stopReading = qScopeGuard([&] {
            stop = true;
            reading.join();
        });
        const int64_t copiesBefore = NDIrt_send_copied_frames();
        int backToBack = 0;
        for (int k = 0; k < 24; ++k) {
            Pages &next = buffers[k % 2];
            next.unlock();
            paint(next.data(), stride, yres, k);
            f.p_data = next.data();
            const QByteArray number = QByteArray::number(k);
            f.p_metadata = number.constData();
            NDIlib_send_send_video_async_v2(sender.get(), &f);
            // The call copies nothing; the next one may, of a frame still on its way.
            if (k == 0 && !sharedMemory())
                QCOMPARE(NDIrt_send_copied_frames(), copiesBefore);
            buffers[(k + 1) % 2].lock();
            // Some frames while the receiver keeps up, some back to back.
            if (k % 3 == 0)
                QTRY_COMPARE(latest.load(), k);
            else
                ++backToBack;
        }
        NDIlib_send_send_video_async_v2(sender.get(), nullptr);
        buffers[0].lock();
        buffers[1].lock();
        QTRY_VERIFY(received >= 8);
        QCOMPARE(broken.load(), 0);
        if (!sharedMemory())
            QVERIFY(NDIrt_send_copied_frames() - copiesBefore <= backToBack);
    }

    // Destroying the sender ends the last asynchronous frame's use too.
    void asyncFrameEndsWithTheSender()
    {
        Sender sender("Lend async end");
        QVERIFY(sender.get());
        auto recv = connectReceiver(sender.name(), sender.get());
        QVERIFY(recv);
        auto f = videoFormat(3840, 2160, NDIlib_FourCC_video_type_BGRA);
        Pages pages(size_t(minimumStride(f)) * 2160);
        paint(pages.data(), minimumStride(f), 2160, 1);
        f.p_data = pages.data();
        NDIlib_send_send_video_async_v2(sender.get(), &f);
        sender.destroy();
        pages.lock();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
};

HLR_TEST_MAIN(TestNdiLend)
#include "tst_ndilend.moc"
