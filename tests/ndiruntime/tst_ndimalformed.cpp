// Peers that do not follow the protocol: a sender drops them without its other
// receivers noticing, and a receiver drops a lying sender and tries again.
#include "RuntimeHelpers.h"
#include "TestEnvironment.h"
#include "WireFormat.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ndirt;

namespace {

int connectTo(uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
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

// Milliseconds until the peer closes the connection (reading and dropping what
// it sends), or -1 when it stays open for the whole time-out.
qint64 msUntilClosed(int fd, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    char buffer[65536];
    while (timer.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) == 1) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return timer.elapsed();
        }
    }
    return -1;
}

QByteArray helloBytes(const QByteArray &name, uint16_t version = wire::kProtocolVersion)
{
    wire::Hello hello;
    hello.version = version;
    hello.sourceName = name.toStdString();
    const auto fixed = wire::encodeHelloFixed(hello);
    return QByteArray(reinterpret_cast<const char *>(fixed.data()), int(fixed.size())) + name;
}

QByteArray headerBytes(const wire::MessageHeader &h)
{
    const auto bytes = wire::encodeHeader(h);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

wire::MessageHeader videoHeader(int width, int height, int stride, uint32_t dataSize)
{
    wire::MessageHeader h;
    h.type = wire::MessageType::Video;
    h.sequence = 1;
    h.video.xres = width;
    h.video.yres = height;
    h.video.fourcc = NDIlib_FourCC_video_type_UYVY;
    h.video.lineStride = stride;
    h.video.frameRateN = 30;
    h.video.frameRateD = 1;
    h.video.frameFormat = 1;
    h.dataSize = dataSize;
    return h;
}

wire::MessageHeader audioHeader(int channels, int samples, int stride, uint32_t dataSize)
{
    wire::MessageHeader h;
    h.type = wire::MessageType::Audio;
    h.audio.sampleRate = 48000;
    h.audio.channels = channels;
    h.audio.samples = samples;
    h.audio.fourcc = NDIlib_FourCC_audio_type_FLTP;
    h.audio.channelStride = stride;
    h.dataSize = dataSize;
    return h;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// A listening socket standing in for a sender that lies.
class FakeSender {
public:
    FakeSender()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_fd, 8);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&addr), &len);
        m_url = "127.0.0.1:" + QByteArray::number(ntohs(addr.sin_port));
    }
    ~FakeSender() { ::close(m_fd); }
    const char *url() const { return m_url.constData(); }
    int accept(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return -1;
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int m_fd = -1;
    QByteArray m_url;
};

} // namespace

class NdiMalformedTest : public QObject {
    Q_OBJECT

private:
    NDIlib_send_instance_t m_sender = nullptr;
    std::unique_ptr<rt::SendLoop> m_loop;
    NDIlib_recv_instance_t m_good = nullptr;
    QByteArray m_name;
    uint16_t m_port = 0;

private slots:
    void initTestCase()
    {
        QVERIFY(NDIlib_initialize());
        NDIlib_send_create_t settings{"Target", nullptr, false, false};
        m_sender = NDIlib_send_create(&settings);
        QVERIFY(m_sender);
        m_name = NDIrt_send_get_name(m_sender);
        NDIlib_find_create_t findSettings{true, nullptr, nullptr};
        NDIlib_find_instance_t finder = NDIlib_find_create_v2(&findSettings);
        uint32_t count = 0;
        const NDIlib_source_t *sources = NDIlib_find_get_current_sources(finder, &count);
        QCOMPARE(count, 1u);
        m_port = uint16_t(QByteArray(sources[0].p_url_address).split(':').last().toUInt());
        NDIlib_find_destroy(finder);
        m_loop = std::make_unique<rt::SendLoop>(m_sender, 320, 180, NDIlib_FourCC_video_type_UYVY, 20);
        m_good = rt::makeReceiver(m_name);
        QVERIFY(rt::waitConnected(m_good, 5000));
    }

    void cleanupTestCase()
    {
        NDIlib_recv_destroy(m_good);
        m_loop.reset();
        NDIlib_send_destroy(m_sender);
        QCOMPARE(NDIrt_live_frame_count(), 0);
    }

    void senderDropsBadPeer_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("nothing at all") << QByteArray();
        QTest::newRow("garbage") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n" + QByteArray(200, '\xff'));
        QByteArray wrongMagic = helloBytes(m_name);
        wrongMagic[0] = 'X';
        QTest::newRow("wrong magic") << wrongMagic;
        QTest::newRow("other version") << helloBytes(m_name, 7);
        QTest::newRow("frame before handshake") << headerBytes(videoHeader(2, 2, 4, 8)) + QByteArray(8, 0);
        QTest::newRow("unknown source") << helloBytes("NOBODY (Here)");
        QByteArray huge = helloBytes(m_name);
        huge[16] = '\xff';
        huge[17] = '\xff';
        QTest::newRow("name length beyond bound") << huge;
        QTest::newRow("half a hello") << helloBytes(m_name).left(10);
        QTest::newRow("garbage after the handshake") << helloBytes(m_name) + QByteArray(8, '\xff');
        QTest::newRow("tally with an unknown flag") << helloBytes(m_name) + QByteArray("HLRT\x04\0\0\0", 8);
    }

    void senderDropsBadPeer()
    {
        QFETCH(QByteArray, bytes);
        NDIrt_recv_stats_t before{};
        NDIrt_recv_get_stats(m_good, &before);
        const int fd = connectTo(m_port);
        QVERIFY(fd >= 0);
        QVERIFY(bytes.isEmpty() || writeAll(fd, bytes));
        const qint64 closed = msUntilClosed(fd, 8000);
        ::close(fd);
        QVERIFY2(closed >= 0, "the sender kept the connection");

        auto stats = [&] {
            NDIrt_recv_stats_t s{};
            NDIrt_recv_get_stats(m_good, &s);
            return s;
        };
        QTRY_VERIFY(stats().video_frames > before.video_frames);
        QCOMPARE(stats().connections, before.connections);
        QCOMPARE(NDIlib_recv_get_no_connections(m_good), 1);
    }

    void otherVersionIsTold()
    {
        const int fd = connectTo(m_port);
        QVERIFY(writeAll(fd, helloBytes(m_name, 2)));
        uint8_t reply[wire::kHelloReplySize];
        QCOMPARE(::recv(fd, reply, sizeof reply, MSG_WAITALL), ssize_t(sizeof reply));
        ::close(fd);
        const auto parsed = wire::parseHelloReply(reply, sizeof reply);
        QVERIFY(parsed);
        QCOMPARE(parsed->status, wire::HelloStatus::VersionRefused);
        QCOMPARE(parsed->version, wire::kProtocolVersion);
    }

    void receiverDropsLyingSender_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("stream");
        const auto ok = wire::encodeHelloReply({});
        const QByteArray accepted(reinterpret_cast<const char *>(ok.data()), int(ok.size()));
        QTest::newRow("bad reply") << QByteArray(16, 'x') << QByteArray();
        QTest::newRow("garbage header") << accepted << QByteArray(80, '\x7f');
        QTest::newRow("width beyond bound") << accepted << headerBytes(videoHeader(100000, 2, 400000, 800000));
        QTest::newRow("zero height") << accepted << headerBytes(videoHeader(16, 0, 32, 0));
        QTest::newRow("stride below width") << accepted << headerBytes(videoHeader(1920, 1080, 1920, 1920 * 1080));
        QTest::newRow("payload beyond geometry") << accepted << headerBytes(videoHeader(16, 16, 32, 4096));
        QTest::newRow("payload that overflows")
            << accepted << headerBytes(videoHeader(16384, 16384, 1 << 20, 0xffffffffu));
        QTest::newRow("too many channels") << accepted << headerBytes(audioHeader(1000, 100, 400, 400000));
        QTest::newRow("no samples") << accepted << headerBytes(audioHeader(2, 0, 0, 0));
        QTest::newRow("channel stride too short") << accepted << headerBytes(audioHeader(2, 100, 100, 200));
        auto metadata = videoHeader(2, 2, 4, 8);
        metadata.metadataSize = 64u << 20;
        QTest::newRow("metadata beyond bound") << accepted << headerBytes(metadata);
        auto type = videoHeader(2, 2, 4, 8);
        type.type = wire::MessageType(9);
        QTest::newRow("unknown message") << accepted << headerBytes(type);
    }

    void receiverDropsLyingSender()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, stream);
        FakeSender fake;
        NDIlib_recv_instance_t recv = rt::makeReceiver("LIAR (Source)", false, fake.url());
        const auto destroy = qScopeGuard([&] { NDIlib_recv_destroy(recv); });
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int fd = fake.accept(5000);
            QVERIFY2(fd >= 0, "the receiver did not (re)connect");
            QByteArray hello(int(wire::kHelloSize) + 13, 0);
            QCOMPARE(::recv(fd, hello.data(), size_t(hello.size()), MSG_WAITALL), ssize_t(hello.size()));
            QVERIFY(hello.endsWith("LIAR (Source)"));
            QVERIFY(writeAll(fd, reply + stream));
            const qint64 closed = msUntilClosed(fd, 5000);
            ::close(fd);
            QVERIFY2(closed >= 0, "the receiver kept the connection");
        }
        NDIlib_video_frame_v2_t video{};
        NDIlib_audio_frame_v3_t audio{};
        QCOMPARE(NDIlib_recv_capture_v3(recv, &video, &audio, nullptr, 0), NDIlib_frame_type_none);
        QCOMPARE(NDIrt_live_frame_count(), 0);
    }
};

HLR_TEST_MAIN(NdiMalformedTest)
#include "tst_ndimalformed.moc"
