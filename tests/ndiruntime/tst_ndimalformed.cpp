// Peers that do not follow the protocol: a sender drops them without its other
// receivers noticing, and a receiver drops a lying sender and tries again.
#include "RuntimeHelpers.h"
#include "TestEnvironment.h"
#include "VideoEncoder.h"
#include "WireFormat.h"

#include <QDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ndirt;

namespace {

// From `from` (host order; Linux answers the whole of 127/8 on loopback).
int connectTo(uint16_t port, uint32_t from = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // With an address given, the socket is bound to it with port 0 (the zeroed structure), so the
    // kernel still picks a free source port and many connections can share one address. Without
    // one, connect() picks both.
    if (from) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(from);
        ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
    }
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
    // The bytes read are thrown away, so a peer that still sends a reply or frames cannot fill the
    // socket's buffers and hide its close behind them.
    char buffer[65536];
    while (timer.elapsed() < timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        // Polling in slices of 50 ms lets the loop look at the total time-out again even when the
        // peer stays silent. A time-out shorter than a slice can therefore run over by up to 50
        // ms.
        if (::poll(&p, 1, 50) == 1) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            // Zero is an orderly close and -1 covers a reset, which TCP sends when the peer closes
            // with unread bytes left. Both count as closed.
            if (n <= 0)
                return timer.elapsed();
        }
    }
    return -1;
}

// Builds the fixed part from the same name that is appended after it, because encodeHelloFixed()
// yields the fixed part alone. Callers then damage single bytes or cut the result to get a hello
// that is wrong in one respect.
QByteArray helloBytes(const QByteArray &name, uint16_t version = wire::kProtocolVersion, int bandwidth = 100)
{
    wire::Hello hello;
    hello.version = version;
    hello.bandwidth = bandwidth;
    hello.sourceName = name.toStdString();
    const auto fixed = wire::encodeHelloFixed(hello);
    return QByteArray(reinterpret_cast<const char *>(fixed.data()), int(fixed.size())) + name;
}

// The start of a hello announcing a 1000-byte name: sent a byte at a time, it never ends.
QByteArray endlessHello()
{
    wire::Hello hello;
    hello.sourceName = std::string(1000, 'x');
    const auto fixed = wire::encodeHelloFixed(hello);
    return QByteArray(reinterpret_cast<const char *>(fixed.data()), int(fixed.size())) + QByteArray(1000, 'x');
}

// Linux keeps one directory per thread under /proc/self/task. The count covers the whole process,
// so it includes the threads of the sender and the receivers that run inside this test; compare
// two counts rather than reading one alone.
int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

QByteArray headerBytes(const wire::MessageHeader &h)
{
    const auto bytes = wire::encodeHeader(h);
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

// Nothing is checked here, so that callers can describe impossible pictures. UYVY takes two bytes
// per pixel: a consistent 2x2 picture has a stride of 4 and 8 bytes of data, the smallest good
// frame used below.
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

// Planar float audio: the stride is the length of one channel in bytes, four per sample. 100
// samples thus need a stride of 400, and two such channels 800 bytes of data. As with the video
// header, the values are taken as given.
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
    // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE would
    // end the whole test program. A short write is reported as a failure too, not continued.
    return ::send(fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

QByteArray acceptedReply()
{
    const auto ok = wire::encodeHelloReply({});
    return QByteArray(reinterpret_cast<const char *>(ok.data()), int(ok.size()));
}

// Writes one chunk every `intervalMs` (the last one again and again) until
// the peer closes; milliseconds until it did, or -1 after the time-out.
qint64 writeUntilClosed(int fd, const QList<QByteArray> &chunks, int intervalMs, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; timer.elapsed() < timeoutMs; ++i) {
        // The result is ignored on purpose: a failed write means that the peer has gone, which the
        // wait below reports. The index stops at the last chunk, so with three chunks the sixth
        // round sends chunks[2] again. The list must not be empty.
        writeAll(fd, chunks[std::min(i, chunks.size() - 1)]);
        // Doubles as the pause between two chunks: it returns early when the peer closes. Its own
        // figure covers the current pause alone, hence the outer timer for the result.
        const qint64 closed = msUntilClosed(fd, intervalMs);
        if (closed >= 0)
            return timer.elapsed();
    }
    return -1;
}

// A listening socket standing in for a sender that lies.
class FakeSender
{
public:
    // Port 0 lets the kernel choose a free port, which getsockname() reads back for the URL. The
    // socket listens before the URL is handed out, so a receiver can connect before the test gets
    // round to accept().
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
    // Closes the listening socket alone. Connections returned by accept() and acceptHandshake()
    // belong to the caller, who closes them.
    ~FakeSender() { ::close(m_fd); }
    const char *url() const { return m_url.constData(); }
    int accept(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return -1;
        return ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    // Accepts a receiver, reads its hello and accepts it: the connection, or -1.
    int acceptHandshake(int timeoutMs)
    {
        const int fd = accept(timeoutMs);
        if (fd < 0)
            return -1;
        // 14 is the length of the source name that follows the fixed part, as in "STALL (Source)"
        // or "BROKEN (Codec)". A receiver used with this method needs a name of that length: with
        // a shorter one MSG_WAITALL would wait for bytes that do not come, with a longer one the
        // rest would stay unread.
        QByteArray hello(int(wire::kHelloSize) + 14, 0);
        if (::recv(fd, hello.data(), size_t(hello.size()), MSG_WAITALL) != ssize_t(hello.size())
            || !writeAll(fd, acceptedReply())) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

private:
    int m_fd = -1;
    QByteArray m_url;
};

} // namespace

// One sender, fed by a loop, and one well-behaved receiver live through all the tests. The tests
// of the sender connect raw sockets to its port and use the good receiver as a witness; the tests
// of the receiver put a FakeSender in the sender's place and create a receiver of their own, which
// a scope guard destroys on any early return of a failed check.
class TestNdiMalformed : public QObject
{
    Q_OBJECT

private:
    NDIlib_send_instance_t m_sender = nullptr;
    // Sends through m_sender, so it has to end before that sender is destroyed.
    std::unique_ptr<rt::SendLoop> m_loop;
    // Stays connected to m_sender throughout; its statistics show whether a bad peer disturbed the
    // others.
    NDIlib_recv_instance_t m_good = nullptr;
    QByteArray m_name;
    uint16_t m_port = 0;

private slots:
    // Looks the port up through a finder, as a receiver would, and returns 0 when the name is not
    // listed. Qt Test runs private slots that take no arguments and return void, so this one is
    // not taken for a test. The list is read once, without waiting.
    static uint16_t portOf(const QByteArray &name)
    {
        NDIlib_find_create_t findSettings{true, nullptr, nullptr};
        NDIlib_find_instance_t finder = NDIlib_find_create_v2(&findSettings);
        uint32_t count = 0;
        const NDIlib_source_t *sources = NDIlib_find_get_current_sources(finder, &count);
        uint16_t port = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (name == sources[i].p_ndi_name)
                port = uint16_t(QByteArray(sources[i].p_url_address).split(':').last().toUInt());
        NDIlib_find_destroy(finder);
        return port;
    }

    void initTestCase()
    {
        QVERIFY(NDIlib_initialize());
        NDIlib_send_create_t settings{"Target", nullptr, false, false};
        m_sender = NDIlib_send_create(&settings);
        QVERIFY(m_sender);
        // The finder and the receivers know the source by this full name, not by the "Target"
        // given at creation.
        m_name = NDIrt_send_get_name(m_sender);
        m_port = portOf(m_name);
        QVERIFY(m_port != 0);
        // 320x180 in UYVY makes 640 bytes per line and 115200 per raw frame, the size that the
        // test of the older receiver expects.
        m_loop = std::make_unique<rt::SendLoop>(m_sender, 320, 180, NDIlib_FourCC_video_type_UYVY, 20);
        m_good = rt::makeReceiver(m_name);
        QVERIFY(rt::waitConnected(m_good, 5000));
    }

    // Tears down in the order of use: the receiver, then the loop that sends through the sender,
    // then the sender. The frame count is checked last, when no instance of this class is left
    // that could still hold a frame.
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
        // clang-format off
        QTest::newRow("nothing at all") << QByteArray();
        QTest::newRow("garbage") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\n\r\n" + QByteArray(200, '\xff'));
        // clang-format on
        QByteArray wrongMagic = helloBytes(m_name);
        // One changed byte is enough, everything after it being a valid hello; the rows of this
        // table each break one thing so that a failure points at one check.
        wrongMagic[0] = 'X';
        // clang-format off
        QTest::newRow("wrong magic") << wrongMagic;
        QTest::newRow("other version") << helloBytes(m_name, 7);
        // The frame is well formed in itself; what is wrong is that it comes where the hello
        // should be.
        QTest::newRow("frame before handshake") << headerBytes(videoHeader(2, 2, 4, 8)) + QByteArray(8, 0);
        QTest::newRow("unknown source") << helloBytes("NOBODY (Here)");
        // clang-format on
        QByteArray huge = helloBytes(m_name);
        // The announced name length is changed while the name that follows stays as it was, so the
        // sender has to judge the number itself and not wait for that many bytes.
        huge[16] = '\xff';
        huge[17] = '\xff';
        // clang-format off
        QTest::newRow("name length beyond bound") << huge;
        // Ten bytes and then silence: as with the empty row, no wrong byte gives the peer away,
        // and the sender has to end the connection by time.
        QTest::newRow("half a hello") << helloBytes(m_name).left(10);
        QTest::newRow("garbage after the handshake") << helloBytes(m_name) + QByteArray(8, '\xff');
        // The explicit length of 8 keeps the zero bytes, at the first of which a plain string
        // literal would end. Like the row before, this one passes the handshake first, so it
        // reaches the code that reads messages from an accepted receiver.
        QTest::newRow("tally with an unknown flag") << helloBytes(m_name) + QByteArray("HLRT\x04\0\0\0", 8);
        // clang-format on
    }

    void senderDropsBadPeer()
    {
        QFETCH(QByteArray, bytes);
        // Taken before the bad peer connects, so that the comparison at the end covers the whole
        // time it was there.
        NDIrt_recv_stats_t before{};
        NDIrt_recv_get_stats(m_good, &before);
        const int fd = connectTo(m_port);
        QVERIFY(fd >= 0);
        QVERIFY(bytes.isEmpty() || writeAll(fd, bytes));
        // The limit leaves room for the rows that send too little and are dropped by the handshake
        // deadline, not at the first wrong byte. A reply from the sender is read and dropped
        // meanwhile.
        const qint64 closed = msUntilClosed(fd, 8000);
        ::close(fd);
        QVERIFY2(closed >= 0, "the sender kept the connection");

        auto stats = [&] {
            NDIrt_recv_stats_t s{};
            NDIrt_recv_get_stats(m_good, &s);
            return s;
        };
        // Waits for a frame newer than the snapshot, which shows that the stream still flows. The
        // unchanged connection counter then shows that the good receiver did not lose its
        // connection and come back, which the frame count alone would hide.
        QTRY_VERIFY(stats().video_frames > before.video_frames);
        QCOMPARE(stats().connections, before.connections);
        QCOMPARE(NDIlib_recv_get_no_connections(m_good), 1);
    }

    // The handshake has a total deadline, whatever trickles in.
    void slowHelloIsCutAtTheDeadline()
    {
        const int fd = connectTo(m_port);
        QVERIFY(fd >= 0);
        QList<QByteArray> chunks;
        // 100 single bytes at 200 ms apart would last 20 s, well beyond the 6 s time-out, so the
        // hello is still incomplete and growing when the sender cuts it.
        for (char c : endlessHello().left(100))
            chunks << QByteArray(1, c);
        const qint64 closed = writeUntilClosed(fd, chunks, 200, 6000);
        ::close(fd);
        qInfo("closed after %lld ms", closed);
        QVERIFY2(closed >= 0, "the sender kept a hello that never ends");
        // The lower bound tells a deadline from a sender that gives up at the first incomplete
        // read, which would also close the connection but would turn away slow honest receivers.
        QVERIFY2(closed >= 2500, qPrintable(QString::number(closed)));
    }

    // 140 connections that never finish their hello, reconnecting when dropped,
    // as many as the sender's connection cap and more: a new receiver still gets
    // in at once, and the pending connections cost the sender no thread.
    void pendingHandshakesCannotLockOutReceivers_data()
    {
        QTest::addColumn<int>("addresses");
        // clang-format off
        QTest::newRow("from the receiver's own address") << 1;
        QTest::newRow("from 140 addresses") << 140;
        // clang-format on
    }

    void pendingHandshakesCannotLockOutReceivers()
    {
        QFETCH(int, addresses);
        // Counted before the first pending connection, with the shared sender, loop and receiver
        // already running, so the difference at the end is what this test added.
        const int threadsBefore = threadCount();
        const QByteArray hello = endlessHello();
        struct Attacker
        {
            uint32_t from = 0;
            int fd = -1;
            // Bytes of the hello sent on the current connection; a new connection starts again at
            // 0.
            qsizetype sent = 0;
        };
        std::vector<Attacker> attackers(140);
        auto open = [&](Attacker &a) {
            a.fd = connectTo(m_port, a.from);
            a.sent = 0;
        };
        for (size_t i = 0; i < attackers.size(); ++i) {
            attackers[i].from = addresses == 1 ? INADDR_LOOPBACK : INADDR_LOOPBACK + 1 + uint32_t(i);
            open(attackers[i]);
        }
        const auto closeAll = qScopeGuard([&] {
            for (auto &a : attackers)
                ::close(a.fd);
        });
        QElapsedTimer timer;
        NDIlib_recv_instance_t recv = nullptr;
        // Declared after closeAll and so run before it: the receiver goes while the pending
        // connections are still open.
        const auto destroy = qScopeGuard([&] { NDIlib_recv_destroy(recv); });
        qint64 connectedAt = -1;
        int mostThreads = 0;
        // At most 40 rounds of 250 ms, about 10 s, but no more than a second or so after the
        // receiver got in, to catch threads that start late. The timer is started in round 4;
        // until then connectedAt is negative and the condition does not read it.
        for (int tick = 0; tick < 40 && (connectedAt < 0 || timer.elapsed() < connectedAt + 1000); ++tick) {
            // The receiver comes once the attack is in full swing.
            if (tick == 4) {
                timer.start();
                recv = rt::makeReceiver(m_name);
            }
            for (auto &a : attackers) {
                pollfd p{a.fd, POLLIN, 0};
                char byte;
                // Readable with nothing to read means that the sender dropped this connection, and
                // it is replaced at once to keep the pressure up. A socket that failed to open is
                // tried again in the same way.
                if (a.fd < 0 || (::poll(&p, 1, 0) == 1 && ::recv(a.fd, &byte, 1, MSG_DONTWAIT) <= 0)) {
                    ::close(a.fd);
                    open(a);
                }
                // One byte per round, so even 40 rounds send 40 bytes of a hello of more than
                // 1000. MSG_DONTWAIT keeps one full socket from holding up the other 139.
                if (a.sent < hello.size()
                    && ::send(a.fd, hello.constData() + a.sent, 1, MSG_NOSIGNAL | MSG_DONTWAIT) == 1)
                    ++a.sent;
            }
            mostThreads = std::max(mostThreads, threadCount());
            if (recv && connectedAt < 0 && NDIlib_recv_get_no_connections(recv) > 0)
                connectedAt = timer.elapsed();
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        qInfo("connected after %lld ms; %d threads at most, %d before", connectedAt, mostThreads, threadsBefore);
        QVERIFY2(connectedAt >= 0, "the receiver was locked out");
        QVERIFY2(connectedAt < 4000, qPrintable(QString::number(connectedAt)));
        // The new receiver's thread and its sender connection's two.
        QVERIFY2(mostThreads - threadsBefore <= 6, qPrintable(QString::number(mostThreads)));
    }

    void otherVersionIsTold()
    {
        const int fd = connectTo(m_port);
        // The version just above the current one, in a hello that is otherwise valid, so the
        // refusal can come from the version alone.
        QVERIFY(writeAll(fd, helloBytes(m_name, wire::kProtocolVersion + 1)));
        uint8_t reply[wire::kHelloReplySize];
        QCOMPARE(::recv(fd, reply, sizeof reply, MSG_WAITALL), ssize_t(sizeof reply));
        ::close(fd);
        const auto parsed = wire::parseHelloReply(reply, sizeof reply);
        QVERIFY(parsed);
        QCOMPARE(parsed->status, wire::HelloStatus::VersionRefused);
        // The refusal carries the version that the sender does speak, which a peer needs to greet
        // it again in that version.
        QCOMPARE(parsed->version, wire::kProtocolVersion);
    }

    // A receiver of the first version is answered in it and gets raw frames.
    void olderReceiverIsAnsweredInItsVersion()
    {
        const int fd = connectTo(m_port);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([&] { ::close(fd); });
        QByteArray hello = helloBytes(m_name, 1);
        // Filled with ones to show that the sender does not read a meaning into these bytes when
        // the hello says version 1.
        hello[6] = hello[7] = '\xff'; // nothing there in version 1
        QVERIFY(writeAll(fd, hello));
        uint8_t reply[wire::kHelloReplySize];
        QCOMPARE(::recv(fd, reply, sizeof reply, MSG_WAITALL), ssize_t(sizeof reply));
        const auto parsed = wire::parseHelloReply(reply, sizeof reply);
        QVERIFY(parsed);
        QCOMPARE(parsed->status, wire::HelloStatus::Accepted);
        QCOMPARE(parsed->version, uint16_t(1));
        // Skips the messages that come before the first picture by their header alone, which
        // relies on them having no payload: otherwise the next read would start in the middle of a
        // message.
        for (;;) {
            uint8_t bytes[wire::kMessageHeaderSize];
            QCOMPARE(::recv(fd, bytes, sizeof bytes, MSG_WAITALL), ssize_t(sizeof bytes));
            const auto header = wire::parseHeader(bytes, sizeof bytes);
            QVERIFY(header);
            if (header->type != wire::MessageType::Video)
                continue;
            QCOMPARE(header->encoding, wire::Encoding::Raw);
            // The whole raw picture of the shared loop: 320 pixels of two bytes make 640 per line,
            // times 180 lines.
            QCOMPARE(header->dataSize, 640u * 180);
            break;
        }
    }

    // A sender of the first version refuses the newer hello: the receiver says it again in version 1.
    void olderSenderIsGreetedAgainInItsVersion()
    {
        FakeSender fake;
        // The address is given directly, so the receiver does not depend on discovery to find a
        // source that nobody announces.
        NDIlib_recv_instance_t recv = rt::makeReceiver("OLD (Source)", false, fake.url());
        const auto destroy = qScopeGuard([&] { NDIlib_recv_destroy(recv); });
        // 12 is the length of "OLD (Source)". The same buffer serves for both hellos, whose size
        // must therefore not differ between versions.
        QByteArray hello(int(wire::kHelloSize) + 12, 0);
        int fd = fake.accept(5000);
        QVERIFY(fd >= 0);
        QCOMPARE(::recv(fd, hello.data(), size_t(hello.size()), MSG_WAITALL), ssize_t(hello.size()));
        QCOMPARE(uint8_t(hello[4]), uint8_t(wire::kProtocolVersion));
        // The reply names version 1, the one that the receiver is expected to fall back to in its
        // next hello.
        const auto refused = wire::encodeHelloReply({1, wire::HelloStatus::VersionRefused});
        QVERIFY(writeAll(fd, QByteArray(reinterpret_cast<const char *>(refused.data()), int(refused.size()))));
        ::close(fd);

        // The refused connection is closed, so the second greeting has to arrive on a new one.
        fd = fake.accept(5000);
        QVERIFY2(fd >= 0, "the receiver did not say hello again");
        const auto closeFd = qScopeGuard([&] { ::close(fd); });
        QCOMPARE(::recv(fd, hello.data(), size_t(hello.size()), MSG_WAITALL), ssize_t(hello.size()));
        QCOMPARE(uint8_t(hello[4]), uint8_t(1));
        const auto accepted = wire::encodeHelloReply({1, wire::HelloStatus::Accepted});
        // Reply and frame go out in one write, so the receiver must not swallow or lose what
        // follows the reply. The frame then proves that the stream is usable after the fallback.
        QVERIFY(writeAll(fd, QByteArray(reinterpret_cast<const char *>(accepted.data()), int(accepted.size()))
                                 + headerBytes(videoHeader(2, 2, 4, 8)) + QByteArray(8, '\x10')));
        NDIlib_video_frame_v2_t video{};
        QVERIFY(rt::captureVideo(recv, video, 5000));
        QCOMPARE(video.xres, 2);
        NDIlib_recv_free_video_v2(recv, &video);
    }

    // A compressed picture that does not decode drops that frame only; one that
    // claims more than its picture breaks the protocol.
    void receiverDropsUndecodableFrame_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<bool>("keepsConnection");
        // clang-format off
        QTest::newRow("garbage bit stream") << "garbage" << true;
        QTest::newRow("cut short") << "cut" << true;
        QTest::newRow("all zero") << "zero" << true;
        QTest::newRow("larger than the picture") << "oversized" << false;
        // clang-format on
    }

    void receiverDropsUndecodableFrame()
    {
        QFETCH(QString, damage);
        QFETCH(bool, keepsConnection);
        auto header = videoHeader(640, 360, 1280, 0);
        header.encoding = wire::Encoding::SpeedHq;
        // A plain grey picture, 1280 bytes for each of the 360 lines. It is really encoded, so
        // that the damage below is applied to a valid bit stream.
        std::vector<uint8_t> pixels(1280 * 360, 0x80);
        VideoEncoder encoder;
        BufferPool pool;
        Buffer encoded;
        const auto size = encoder.encode(header.video, pixels.data(), pool, encoded);
        QVERIFY(size);
        QByteArray payload(reinterpret_cast<const char *>(encoded.bytes.get()), int(*size));
        // "garbage" keeps the first 40 bytes and overwrites the rest, "cut" drops half. The last
        // case claims 460801 bytes, one more than the 1280 x 360 = 460800 of the raw picture,
        // which can be refused from the header without decoding.
        if (damage == "garbage")
            for (int i = 40; i < payload.size(); ++i)
                payload[i] = char(i * 37);
        else if (damage == "cut")
            payload.chop(payload.size() / 2);
        else if (damage == "zero")
            payload.fill('\0');
        else
            payload = QByteArray(1280 * 360 + 1, 'x');
        // Set after the damage, so that the header tells the true length of what follows. The
        // receiver can then step over the bad payload and find the next header where it expects
        // it.
        header.dataSize = uint32_t(payload.size());
        auto good = videoHeader(2, 2, 4, 8);
        // Follows directly on the 1 of the damaged frame, so that no gap in the sequence adds to
        // the count of dropped frames.
        good.sequence = 2;

        FakeSender fake;
        NDIlib_recv_instance_t recv = rt::makeReceiver("BROKEN (Codec)", false, fake.url());
        const auto destroy = qScopeGuard([&] { NDIlib_recv_destroy(recv); });
        const int fd = fake.acceptHandshake(5000);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([&] { ::close(fd); });
        QVERIFY(writeAll(fd, headerBytes(header) + payload + headerBytes(good) + QByteArray(8, '\x10')));
        NDIlib_video_frame_v2_t video{};
        if (!keepsConnection) {
            QVERIFY2(msUntilClosed(fd, 5000) >= 0, "the receiver kept the connection");
            // A time-out of 0 asks for what is queued already: neither the oversized picture nor
            // the good one behind it may have come through.
            QCOMPARE(NDIlib_recv_capture_v3(recv, &video, nullptr, nullptr, 0), NDIlib_frame_type_none);
            return;
        }
        QVERIFY(rt::captureVideo(recv, video, 5000));
        QCOMPARE(video.xres, 2);
        NDIlib_recv_free_video_v2(recv, &video);
        NDIrt_recv_stats_t stats{};
        NDIrt_recv_get_stats(recv, &stats);
        // Exactly one of the two frames is lost and one delivered, over a connection that still
        // stands.
        QCOMPARE(stats.video_dropped, 1);
        QCOMPARE(stats.video_frames, 1);
        QCOMPARE(NDIlib_recv_get_no_connections(recv), 1);
    }

    void receiverDropsLyingSender_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("stream");
        const auto ok = wire::encodeHelloReply({});
        const QByteArray accepted(reinterpret_cast<const char *>(ok.data()), int(ok.size()));
        // clang-format off
        QTest::newRow("bad reply") << QByteArray(16, 'x') << QByteArray();
        QTest::newRow("garbage header") << accepted << QByteArray(80, '\x7f');
        // Stride times height, 400000 x 2, matches the payload, so the width is the one thing out
        // of range. The other rows are likewise kept consistent where they can be, to reach the
        // check they are named for.
        QTest::newRow("width beyond bound") << accepted << headerBytes(videoHeader(100000, 2, 400000, 800000));
        QTest::newRow("zero height") << accepted << headerBytes(videoHeader(16, 0, 32, 0));
        // 1920 pixels of UYVY need 3840 bytes per line; half of that is given, with a payload that
        // agrees with the short stride.
        QTest::newRow("stride below width") << accepted << headerBytes(videoHeader(1920, 1080, 1920, 1920 * 1080));
        // 16 lines of 32 bytes make 512, and the header claims 4096.
        QTest::newRow("payload beyond geometry") << accepted << headerBytes(videoHeader(16, 16, 32, 4096));
        // A stride of 2^20 times 16384 lines is 2^34, which a 32-bit product would wrap to 0. The
        // size check has to be done in wider numbers to see that the claim makes no sense.
        QTest::newRow("payload that overflows")
            << accepted << headerBytes(videoHeader(16384, 16384, 1 << 20, 0xffffffffu));
        QTest::newRow("too many channels") << accepted << headerBytes(audioHeader(1000, 100, 400, 400000));
        QTest::newRow("no samples") << accepted << headerBytes(audioHeader(2, 0, 0, 0));
        // 100 float samples need 400 bytes per channel. The 200 bytes of payload agree with the
        // stride of 100, so comparing the totals alone would not catch it.
        QTest::newRow("channel stride too short") << accepted << headerBytes(audioHeader(2, 100, 100, 200));
        // clang-format on
        auto metadata = videoHeader(2, 2, 4, 8);
        // 64 MiB of metadata is announced and none is sent: the receiver has to refuse at the
        // header, not wait for the data.
        metadata.metadataSize = 64u << 20;
        // clang-format off
        QTest::newRow("metadata beyond bound") << accepted << headerBytes(metadata);
        // clang-format on
        auto type = videoHeader(2, 2, 4, 8);
        type.type = wire::MessageType(9);
        // clang-format off
        QTest::newRow("unknown message") << accepted << headerBytes(type);
        // clang-format on
    }

    // Silence counts in whole messages: bytes that trickle in do not keep a
    // stalled sender connected, keep-alives do.
    void receiverDropsStalledSender_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<bool>("dropped");
        const QByteArray header = headerBytes(videoHeader(2, 2, 4, 8));
        QList<QByteArray> header1By1;
        for (char c : header)
            header1By1 << QByteArray(1, c);
        // The header arrives whole and the payload one byte every 800 ms. The eighth byte would
        // complete the frame only after 6.4 s, later than the 5 s of silence allowed, so the drop
        // has to come in the middle of the payload.
        QList<QByteArray> payload1By1{header};
        for (int i = 0; i < 8; ++i)
            payload1By1 << QByteArray(1, '\x10');
        // clang-format off
        QTest::newRow("header a byte at a time") << header1By1 << true;
        QTest::newRow("payload a byte at a time") << payload1By1 << true;
        // clang-format on
        wire::MessageHeader keepAlive;
        // clang-format off
        QTest::newRow("keep-alives") << QList<QByteArray>{headerBytes(keepAlive)} << false;
        // clang-format on
    }

    void receiverDropsStalledSender()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(bool, dropped);
        FakeSender fake;
        NDIlib_recv_instance_t recv = rt::makeReceiver("STALL (Source)", false, fake.url());
        const auto destroy = qScopeGuard([&] { NDIlib_recv_destroy(recv); });
        const int fd = fake.acceptHandshake(5000);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([&] { ::close(fd); });
        QVERIFY(rt::waitConnected(recv, 2000));
        // The runtime promises 5 s.
        const qint64 closed = writeUntilClosed(fd, chunks, 800, dropped ? 7000 : 8000);
        qInfo("closed after %lld ms", closed);
        if (dropped) {
            QVERIFY2(closed >= 0, "the receiver kept a stalled sender");
            // Dropping much earlier than promised would also be wrong: it would cut off a sender
            // that is merely slow.
            QVERIFY2(closed >= 4000, qPrintable(QString::number(closed)));
            QVERIFY(rt::waitConnected(recv, 1000, false));
        } else {
            QCOMPARE(closed, -1);
            QCOMPARE(NDIlib_recv_get_no_connections(recv), 1);
        }
    }

    // A sender may claim 64 MiB per audio frame: the receive queue is bounded in bytes.
    void audioFloodIsBoundedInBytes()
    {
        FakeSender fake;
        NDIlib_recv_instance_t recv = rt::makeReceiver("FLOOD (Source)", false, fake.url());
        const auto destroy = qScopeGuard([&] { NDIlib_recv_destroy(recv); });
        const int fd = fake.acceptHandshake(5000);
        QVERIFY(fd >= 0);
        const auto closeFd = qScopeGuard([&] { ::close(fd); });
        // 64 channels of 8192 samples of 4 bytes make 2 MiB per frame, so 48 frames are 96 MiB,
        // six times what the queue may hold.
        const int channels = 64, samples = 8192, frames = 48;
        const QByteArray frame = headerBytes(audioHeader(channels, samples, samples * 4, channels * samples * 4))
                                 + QByteArray(channels * samples * 4, '\0');
        for (int i = 0; i < frames; ++i) {
            const char *p = frame.constData();
            // A frame this large may leave in several pieces, hence a loop here in place of
            // writeAll().
            for (qsizetype left = frame.size(); left > 0;) {
                const ssize_t n = ::send(fd, p, size_t(left), MSG_NOSIGNAL);
                QVERIFY(n > 0);
                p += n;
                left -= n;
            }
        }
        auto received = [&] {
            NDIrt_recv_stats_t s{};
            NDIrt_recv_get_stats(recv, &s);
            return s.audio_frames;
        };
        // Waits until all frames have gone through the receiver before draining the queue.
        // Capturing earlier would make room for later frames and count more than the queue holds
        // at once.
        QTRY_COMPARE_WITH_TIMEOUT(received(), int64_t(frames), 10000);
        int queued = 0;
        NDIlib_audio_frame_v3_t audio{};
        // With a time-out of 0 the loop ends as soon as the queue is empty. Each frame is given
        // back before the next is taken.
        while (NDIlib_recv_capture_v3(recv, nullptr, &audio, nullptr, 0) == NDIlib_frame_type_audio) {
            ++queued;
            NDIlib_recv_free_audio_v3(recv, &audio);
        }
        // 2 MiB each: what 16 MiB hold.
        QCOMPARE(queued, 8);
    }

    // A receiver that takes nothing holds at most 16 MiB of audio queued for it at the sender.
    void slowReceiverHoldsBoundedAudio()
    {
        // Uses a sender of its own, so that the shared one and its good receiver are not involved
        // in the backlog.
        NDIlib_send_create_t settings{"Audio hoard", nullptr, false, false};
        NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
        QVERIFY(sender);
        const auto destroy = qScopeGuard([&] { NDIlib_send_destroy(sender); });
        const QByteArray name = NDIrt_send_get_name(sender);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto closeFd = qScopeGuard([&] { ::close(fd); });
        // Set before connecting, so that the small buffer applies from the start of the
        // connection. Linux doubles the value for its own bookkeeping, which is why the allowance
        // below counts it twice.
        const int small = 64 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(portOf(name));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        // Bandwidth 10: audio only.
        QVERIFY(writeAll(fd, helloBytes(name, wire::kProtocolVersion, 10)));
        uint8_t reply[wire::kHelloReplySize];
        QCOMPARE(::recv(fd, reply, sizeof reply, MSG_WAITALL), ssize_t(sizeof reply));
        // Frames sent before the sender has taken in the connection would not be queued for it,
        // and the test would measure less than the real backlog.
        QTRY_COMPARE(NDIrt_send_get_no_connections(sender), 1);

        // 2 MiB per frame again, 80 MiB in all: far more than the queue and the kernel's buffers
        // together. Nothing is read from the socket until all 40 have been handed over.
        const int channels = 64, samples = 8192, frames = 40;
        std::vector<float> data(size_t(channels) * samples, 0.0f);
        NDIlib_audio_frame_v3_t frame{};
        frame.sample_rate = 48000;
        frame.no_channels = channels;
        frame.no_samples = samples;
        frame.FourCC = NDIlib_FourCC_audio_type_FLTP;
        frame.p_data = reinterpret_cast<uint8_t *>(data.data());
        frame.channel_stride_in_bytes = samples * 4;
        for (int i = 0; i < frames; ++i)
            NDIlib_send_send_audio_v3(sender, &frame);

        int received = 0;
        std::vector<uint8_t> payload(size_t(channels) * samples * 4);
        // Until only keep-alives come.
        QElapsedTimer sinceAudio;
        sinceAudio.start();
        // The time runs from the last audio frame and keep-alives do not restart it, so the loop
        // ends once the backlog is used up although the connection stays alive.
        while (sinceAudio.elapsed() < 2500) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 500) != 1)
                continue;
            uint8_t bytes[wire::kMessageHeaderSize];
            QCOMPARE(::recv(fd, bytes, sizeof bytes, MSG_WAITALL), ssize_t(sizeof bytes));
            const auto header = wire::parseHeader(bytes, sizeof bytes);
            QVERIFY(header);
            if (header->type != wire::MessageType::Audio)
                continue;
            QCOMPARE(::recv(fd, payload.data(), header->dataSize, MSG_WAITALL), ssize_t(header->dataSize));
            ++received;
            sinceAudio.restart();
        }
        // 8 frames fill 16 MiB; add the frame being written and what the kernel's buffers hold.
        QFile wmem(QStringLiteral("/proc/sys/net/ipv4/tcp_wmem"));
        QVERIFY(wmem.open(QIODevice::ReadOnly));
        // The last of the three numbers in tcp_wmem is the largest send buffer that the kernel
        // grows to by itself.
        const qint64 kernel =
            QString::fromLatin1(wmem.readAll()).simplified().split(' ').last().toLongLong() + 2 * small;
        // Rounds the kernel's share up to whole frames. With a largest send buffer of 4 MiB it is
        // 4194304 + 131072 bytes, a little over two frames, so 3; the total allowed is then 8 + 1
        // + 3 = 12 of the 40.
        const qint64 allowed = 8 + 1 + (kernel + qint64(payload.size()) - 1) / qint64(payload.size());
        qInfo("%d of %d frames reached the slow receiver, %lld allowed", received, frames, allowed);
        // Without this, a sender that delivered nothing would pass the upper bound.
        QVERIFY(received > 0);
        QVERIFY2(received <= allowed, qPrintable(QString::number(received)));
    }

    void receiverDropsLyingSender()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, stream);
        FakeSender fake;
        NDIlib_recv_instance_t recv = rt::makeReceiver("LIAR (Source)", false, fake.url());
        const auto destroy = qScopeGuard([&] { NDIlib_recv_destroy(recv); });
        // The second round shows that the receiver comes back after dropping the sender, and that
        // it drops it again on the same lie.
        for (int attempt = 0; attempt < 2; ++attempt) {
            const int fd = fake.accept(5000);
            QVERIFY2(fd >= 0, "the receiver did not (re)connect");
            // 13 is the length of "LIAR (Source)", checked below as the end of the hello.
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
        // Nothing from the rejected streams may have reached the queue, and the count after it
        // shows that no frame was left allocated on the way. That count is not tied to one
        // receiver, so other tests must have freed what they captured.
        QCOMPARE(NDIlib_recv_capture_v3(recv, &video, &audio, nullptr, 0), NDIlib_frame_type_none);
        QCOMPARE(NDIrt_live_frame_count(), 0);
    }
};

HLR_TEST_MAIN(TestNdiMalformed)
#include "tst_ndimalformed.moc"
