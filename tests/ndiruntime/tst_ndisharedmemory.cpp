// Frames between processes of one host through shared memory: bit-exact in
// every format, the fall-back to TCP, receivers that hold frames or vanish, a
// sender killed under its receivers, a hostile sender, and forwarding without copy.
#include "ProbeProcess.h"
#include "RuntimeHelpers.h"
#include "FrameSlots.h"
#include "SameHost.h"
#include "SenderConnection.h"
#include "SharedRegion.h"
#include "Socket.h"
#include "TestEnvironment.h"
#include "TestPattern.h"
#include "WireFormat.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ndirt;

namespace {

// A LocalPeer that releases nothing is expected to end up with exactly this many tickets.
constexpr size_t kHeld = SenderConnection::kMaxHeldFrames;
// The regions that many held frames fill.
constexpr int kHeldRegions = int((kHeld + FrameSlots::kSlotsPerRegion - 1) / FrameSlots::kSlotsPerRegion);

// The text must have at least four characters, as they are read by index.
uint32_t fourccOf(const QByteArray &text) { return NDI_FOURCC(text[0], text[1], text[2], text[3]); }

NDIrt_recv_stats_t statsOf(NDIlib_recv_instance_t recv)
{
    NDIrt_recv_stats_t s{};
    NDIrt_recv_get_stats(recv, &s);
    return s;
}

// Mappings of frame memory in this process, as the kernel lists them.
int frameMappings()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    // The kernel writes one line for a mapping, so counting the name counts mappings, and a region
    // mapped twice counts twice. The -1 of a failed open cannot pass for the 0 that cleanup waits
    // for.
    return int(maps.readAll().count("memfd:hlr-ndi-frames"));
}

QProcessEnvironment withoutSharedMemory()
{
    auto env = QProcessEnvironment::systemEnvironment();
    // The variable goes into a copy of the environment meant for a child process; this process
    // keeps its own setting.
    env.insert(QStringLiteral("HLR_NDI_SHM"), QStringLiteral("0"));
    return env;
}

// A peer of the sender's own host that speaks the protocol itself: connects to
// a sender's local socket, then reads what comes and gives back only what it is told to.
class LocalPeer
{
public:
    // Does the whole handshake. m_ok stays false when connecting, writing or reading fails, so a
    // test checks ok() before it reads messages.
    explicit LocalPeer(uint16_t port, const QByteArray &sourceName)
        : m_socket(Socket::connectLocal(samehost::socketName(port)))
    {
        if (!m_socket.valid())
            return;
        wire::Hello hello;
        hello.sourceName = sourceName.toStdString();
        const auto fixed = wire::encodeHelloFixed(hello);
        // iovec has no const form, hence the casts; a write does not change the bytes. The name
        // follows directly on the fixed part, which carries its length.
        iovec iov[2] = {{const_cast<uint8_t *>(fixed.data()), fixed.size()},
                        {const_cast<char *>(sourceName.constData()), size_t(sourceName.size())}};
        uint8_t reply[wire::kHelloReplySize];
        // The reply is read in full so that the stream then stands at the first message header.
        // Its content is not looked at.
        m_ok = m_socket.writeFull(iov, 2) && m_socket.readFull(reply, sizeof reply);
    }
    bool ok() const { return m_ok; }
    // Reads messages for `ms`; counts the frames passed by reference, holds their tickets.
    void readFor(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            pollfd p{m_socket.fd(), POLLIN, 0};
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            // The wait shrinks with the time left. The test for zero or less must come before
            // poll, because poll takes a negative time-out as "wait without end".
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0)
                return;
            uint8_t bytes[wire::kMessageHeaderSize];
            // A message that has begun gets its own two seconds, even past `end`. Stopping halfway
            // would leave the stream inside a message, and a later readFor would take its middle
            // for a header.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            if (!m_socket.readFull(bytes, sizeof bytes, deadline, m_descriptors))
                return;
            const auto h = wire::parseHeader(bytes, sizeof bytes);
            if (!h)
                return;
            // Clearing destroys the Socket owners and so closes what came with the header. This
            // peer counts frames and does not map their memory, so it needs no descriptor.
            m_descriptors.clear();
            // These three types are followed by a shared reference and the metadata. For a
            // SharedVideo, dataSize tells the size of pixels that lie in the region and not in the
            // stream, so waiting for that many bytes here would stall the read.
            if (h->type == wire::MessageType::SharedVideo || h->type == wire::MessageType::Region
                || h->type == wire::MessageType::Forget) {
                uint8_t ref[wire::kSharedRefSize];
                std::vector<uint8_t> rest(h->metadataSize);
                if (!m_socket.readFull(ref, sizeof ref, deadline, m_descriptors)
                    || !m_socket.readFull(rest.data(), rest.size(), deadline, m_descriptors))
                    return;
                m_descriptors.clear();
                // The ticket is kept and not answered, so for the sender this frame stays in use
                // until releaseAll or a hang-up.
                if (h->type == wire::MessageType::SharedVideo)
                    m_tickets.push_back(wire::parseSharedRef(ref, sizeof ref)->ticket);
            } else {
                // The cast comes before the sum, so the addition is done in size_t. Messages of
                // other types are read to their end and dropped too, which keeps the stream at a
                // header.
                std::vector<uint8_t> rest(size_t(h->dataSize) + h->metadataSize);
                if (!m_socket.readFull(rest.data(), rest.size(), deadline, m_descriptors))
                    return;
                if (h->type == wire::MessageType::Video)
                    ++m_inline;
            }
        }
    }
    // Sends one release message for a ticket, then moves their number into m_released, so that
    // received() keeps the total while held() falls to zero.
    void releaseAll()
    {
        for (uint32_t t : m_tickets) {
            const auto bytes = wire::encodeRelease(t);
            m_socket.writeFull(bytes.data(), bytes.size());
        }
        m_released += m_tickets.size();
        m_tickets.clear();
    }
    size_t held() const { return m_tickets.size(); }
    size_t received() const { return m_tickets.size() + m_released; }
    int inlineFrames() const { return m_inline; }
    // Hangs up with the tickets unreturned, as a receiver that dies would. The sender has to take
    // those frames back by itself.
    void close() { m_socket.close(); }

private:
    Socket m_socket;
    bool m_ok = false;
    std::vector<Socket> m_descriptors;
    std::vector<uint32_t> m_tickets;
    size_t m_released = 0;
    int m_inline = 0;
};

// Looks up to 50 times with waits of up to 100 ms, so about five seconds at most. The result is 0
// when the name does not turn up, and callers treat that as a failure.
uint16_t portOf(const QByteArray &name)
{
    // The first field asks for sources of this same host, which is where the senders of these
    // tests run.
    NDIlib_find_create_t settings{true, nullptr, nullptr};
    NDIlib_find_instance_t finder = NDIlib_find_create_v2(&settings);
    uint16_t port = 0;
    for (int i = 0; i < 50 && port == 0; ++i) {
        uint32_t count = 0;
        const NDIlib_source_t *sources = NDIlib_find_get_current_sources(finder, &count);
        // The port is what follows the last colon, so "host:5961" gives 5961. It is copied out as
        // a number here because the list belongs to the finder, which is destroyed below.
        for (uint32_t k = 0; k < count; ++k)
            if (name == sources[k].p_ndi_name)
                port = uint16_t(QByteArray(sources[k].p_url_address).split(':').last().toUInt());
        if (!port)
            NDIlib_find_wait_for_sources(finder, 100);
    }
    NDIlib_find_destroy(finder);
    return port;
}

// A source of this host in a halvaro-probe process, and a receiver of it here.
class ProbeSource
{
public:
    ProbeSource() = default;
    // The destructor destroys m_recv, so a copy would destroy the same receiver twice.
    ProbeSource(const ProbeSource &) = delete;
    ProbeSource &operator=(const ProbeSource &) = delete;
    // The body runs before the members are destroyed, so the receiver goes first and the probe
    // process after it.
    ~ProbeSource()
    {
        if (m_recv)
            NDIlib_recv_destroy(m_recv);
    }

    // Starts `--send name` with `options`, then receives it (at the lowest
    // bandwidth with `lowest`); false unless the receiver got connected.
    bool start(const QString &name, const QStringList &options, bool lowest = false,
               const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        // An empty name means that the sender did not start. No receiver is made then, and the
        // destructor has nothing to destroy.
        m_name = m_probe.startSender(name, options, env);
        if (m_name.isEmpty())
            return false;
        // The handle is stored before the wait, so the destructor cleans it up when the connection
        // does not come within five seconds.
        m_recv = rt::makeReceiver(m_name.toUtf8(), lowest);
        return m_recv && rt::waitConnected(m_recv, 5000);
    }
    NDIlib_recv_instance_t recv() const { return m_recv; }
    // The receiver stays, so a test can look at what it still holds once its sender is dead.
    void killSender() { m_probe.kill(); }

private:
    ProbeProcess m_probe;
    QString m_name;
    NDIlib_recv_instance_t m_recv = nullptr;
};

// A sender in this process with the full name and port it published.
class LocalSender
{
public:
    explicit LocalSender(const char *name)
    {
        // The two false values switch off clocking, so a send call does not wait to keep a frame
        // rate. The pace comes from whoever calls it, such as the upstream source in
        // forwardsWithoutCopy.
        NDIlib_send_create_t settings{name, nullptr, false, false};
        m_sender = NDIlib_send_create(&settings);
        // The published name can differ from the one passed in, and finders list the published
        // one. It is copied into m_name and stays empty when there is no sender.
        if (m_sender)
            m_name = NDIrt_send_get_name(m_sender);
    }
    LocalSender(const LocalSender &) = delete;
    LocalSender &operator=(const LocalSender &) = delete;
    ~LocalSender()
    {
        if (m_sender)
            NDIlib_send_destroy(m_sender);
    }

    NDIlib_send_instance_t sender() const { return m_sender; }
    const QByteArray &name() const { return m_name; }
    // The port a finder lists it with (waiting a while for that); 0 when it is not listed.
    uint16_t port()
    {
        // The search runs on the first call and its result is kept. A 0 is not kept as an answer:
        // the next call searches again.
        if (!m_port)
            m_port = portOf(m_name);
        return m_port;
    }

private:
    NDIlib_send_instance_t m_sender = nullptr;
    QByteArray m_name;
    uint16_t m_port = 0;
};

// What a probe's summary line says.
QString summaryField(const QByteArray &output, const QString &key)
{
    // The dot does not match a newline, so the key must stand on the summary line itself. The word
    // boundary stops "frames" from matching the end of a longer key such as "copied_frames". A
    // missing key gives an empty string, which toInt reads as 0.
    const auto match =
        QRegularExpression(QStringLiteral("summary .*\\b%1=(\\S+)").arg(key)).match(QString::fromUtf8(output));
    return match.hasMatch() ? match.captured(1) : QString();
}

// A fake sender of this host: a TCP port for its address, the local socket of
// that port, and whatever the test writes after the handshake.
class HostileSender
{
public:
    HostileSender()
    {
        // Listening on TCP fills in m_port, and the local socket's name is made from that port, so
        // the order of these two lines matters.
        m_tcp = Socket::listenTcp(true, m_port);
        m_local = Socket::listenLocal(samehost::socketName(m_port));
    }
    bool valid() const { return m_tcp.valid() && m_local.valid(); }
    QByteArray url() const { return "127.0.0.1:" + QByteArray::number(m_port); }
    // Accepts the receiver's local connection and answers its hello.
    bool accept(int timeoutMs)
    {
        // Polling first bounds the wait, so a receiver that does not come to the local socket
        // fails the test instead of blocking it in accept4.
        pollfd p{m_local.fd(), POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        m_peer = Socket(::accept4(m_local.fd(), nullptr, nullptr, SOCK_CLOEXEC));
        uint8_t fixed[wire::kHelloSize];
        wire::Hello hello;
        if (!m_peer.readFull(fixed, sizeof fixed))
            return false;
        // The fixed part tells how long the name behind it is. The name must be read although it
        // is not used, or its bytes would be left in front of the next message.
        const auto nameLength = wire::parseHelloFixed(fixed, sizeof fixed, hello);
        std::vector<uint8_t> name(nameLength.value_or(0));
        if (!nameLength || !m_peer.readFull(name.data(), name.size()))
            return false;
        const auto reply = wire::encodeHelloReply({});
        return m_peer.writeFull(reply.data(), reply.size());
    }
    // Announces a region under `id` and attaches its descriptor; a negative fd sends the same
    // bytes with none attached.
    bool sendRegion(uint32_t id, uint64_t size, int fd)
    {
        wire::MessageHeader h;
        h.type = wire::MessageType::Region;
        const auto header = wire::encodeHeader(h);
        // The size is whatever the caller claims. It is not compared with the file, which lets a
        // test announce 64 pages for a file of four.
        const auto ref = wire::encodeSharedRef({id, 0, 0, size});
        std::vector<uint8_t> bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), ref.begin(), ref.end());
        return fd >= 0 ? m_peer.writeWithDescriptor(bytes.data(), bytes.size(), fd)
                       : m_peer.writeFull(bytes.data(), bytes.size());
    }
    // Writes a header and a reference and no pixels; these are expected at `offset` in the region.
    // `claimed` goes into the reference while dataSize comes from width and height: 64 by 16 by 4
    // is 4096 bytes. Nothing is checked here, as judging the values is the receiver's part.
    bool sendFrame(uint32_t region, uint64_t offset, uint64_t claimed, int width = 64, int height = 16)
    {
        wire::MessageHeader h;
        h.type = wire::MessageType::SharedVideo;
        // The number rises with each frame and also serves as the ticket in the reference below.
        h.sequence = ++m_sequence;
        h.video.xres = width;
        h.video.yres = height;
        h.video.fourcc = NDIlib_FourCC_video_type_BGRA;
        h.video.lineStride = width * 4;
        h.video.frameRateN = 30;
        h.video.frameRateD = 1;
        h.video.frameFormat = NDIlib_frame_format_type_progressive;
        h.dataSize = uint32_t(width * height * 4);
        const auto header = wire::encodeHeader(h);
        const auto ref = wire::encodeSharedRef({region, uint32_t(m_sequence), offset, claimed});
        std::vector<uint8_t> bytes(header.begin(), header.end());
        bytes.insert(bytes.end(), ref.begin(), ref.end());
        return m_peer.writeFull(bytes.data(), bytes.size());
    }
    // Whether the receiver hung up within the time-out.
    bool peerClosed(int timeoutMs)
    {
        pollfd p{m_peer.fd(), POLLIN, 0};
        uint8_t byte;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            if (::poll(&p, 1, 50) == 1) {
                // Zero means that the peer closed in an orderly way, and an error other than
                // EAGAIN, such as a reset, counts as closed too. Bytes the receiver had sent are
                // taken off one at a time and dropped, so the end behind them is reached.
                const ssize_t n = ::recv(m_peer.fd(), &byte, 1, MSG_DONTWAIT);
                if (n == 0 || (n < 0 && errno != EAGAIN))
                    return true;
            }
        }
        return false;
    }

private:
    Socket m_tcp;
    Socket m_local;
    Socket m_peer;
    uint16_t m_port = 0;
    uint64_t m_sequence = 0;
};

// A memfd of `size` bytes holding `fill`, sealed with `seals`.
int memoryFile(size_t size, int seals, uint8_t fill = 0x5a)
{
    // Without MFD_ALLOW_SEALING the kernel refuses to add seals later.
    const int fd = ::memfd_create("hlr-test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0 || ::ftruncate(fd, off_t(size)) != 0)
        return -1;
    std::vector<uint8_t> bytes(size, fill);
    // The bytes go in before the seals, so a seal against writing could not get in their way.
    if (::pwrite(fd, bytes.data(), size, 0) != ssize_t(size))
        return -1;
    // Zero leaves the file unsealed, which the "no seals" row needs.
    if (seals && ::fcntl(fd, F_ADD_SEALS, seals) != 0)
        return -1;
    return fd;
}

} // namespace

// ProbeSource puts the sender in another process, LocalSender puts it in this one, and LocalPeer
// and HostileSender each play one end by hand. A test's locals are destroyed before cleanup
// counts, so a frame or mapping still there at that point was left behind.
class NdiSharedMemoryTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(NDIlib_initialize()); }

    void cleanup()
    {
        // Runs after each data row. The frame count is compared at once, while the mappings get a
        // few seconds to go, since other threads may still be letting go of them.
        QCOMPARE(NDIrt_live_frame_count(), 0);
        QTRY_COMPARE(frameMappings(), 0);
    }

    void framesArriveBitExact_data()
    {
        QTest::addColumn<QByteArray>("fourcc");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("lowest");
        QTest::addColumn<bool>("senderShares");
        // clang-format off
        QTest::newRow("UYVY 1080p") << QByteArray("UYVY") << 1920 << 1080 << false << true;
        // UYVY packs two pixels into four bytes, so an odd width ends in half a pair.
        QTest::newRow("UYVY odd width") << QByteArray("UYVY") << 725 << 405 << false << true;
        QTest::newRow("BGRX 360p") << QByteArray("BGRX") << 640 << 360 << false << true;
        // One frame is 3840 by 2160 by 4, or 33,177,600 bytes.
        QTest::newRow("BGRA 2160p") << QByteArray("BGRA") << 3840 << 2160 << false << true;
        // A whole frame is 8 bytes here, the smallest of the rows.
        QTest::newRow("BGRA two pixels") << QByteArray("BGRA") << 2 << 1 << false << true;
        QTest::newRow("UYVY 1080p reduced") << QByteArray("UYVY") << 1920 << 1080 << true << true;
        // The setting is given to the sender alone; the receiver in this process would share.
        QTest::newRow("HLR_NDI_SHM=0 sender: TCP") << QByteArray("UYVY") << 1280 << 720 << false << false;
        // clang-format on
    }

    void framesArriveBitExact()
    {
        QFETCH(QByteArray, fourcc);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, lowest);
        QFETCH(bool, senderShares);
        ProbeSource source;
        QVERIFY(source.start(
            QStringLiteral("Shm %1 %2 %3").arg(QString::fromLatin1(fourcc)).arg(width).arg(lowest),
            {"--size", QStringLiteral("%1x%2").arg(width).arg(height), "--fourcc", fourcc, "--rate", "30/1"}, lowest,
            senderShares ? QProcessEnvironment::systemEnvironment() : withoutSharedMemory()));
        NDIlib_recv_instance_t recv = source.recv();
        // Checked here and again after the eight frames, so a change of path on the way shows up.
        QCOMPARE(statsOf(recv).shared_memory, senderShares ? 1 : 0);

        std::unique_ptr<TestPattern> pattern;
        int64_t last = -1;
        for (int i = 0; i < 8; ++i) {
            NDIlib_video_frame_v2_t video{};
            // A 2160p pattern takes the sender a while under the sanitizers.
            QVERIFY(rt::captureVideo(recv, video, 20000));
            // The guard comes after the capture has succeeded, so there is a frame to free. It
            // also runs when a check below returns early, which keeps the live count right for
            // cleanup.
            const auto free = qScopeGuard([&] { NDIlib_recv_free_video_v2(recv, &video); });
            // The pattern is made from the first frame's own size, as a reduced frame is smaller
            // than what the sender was asked for.
            if (!pattern)
                pattern = std::make_unique<TestPattern>(video.xres, video.yres, fourccOf(fourcc));
            if (!lowest) {
                QCOMPARE(video.xres, width);
                QCOMPARE(video.yres, height);
            } else {
                QVERIFY(video.xres < width);
            }
            uint64_t k = 0;
            QVERIFY(TestPattern::frameFromMetadata(video.p_metadata, k));
            // Frames may be skipped but not repeated or swapped: 4 then 7 passes, 4 then 4 does
            // not. Starting from -1 lets frame 0 pass.
            QVERIFY2(int64_t(k) > last, "frames out of order");
            last = int64_t(k);
            // A reduced frame is checked for size and order; its pixels are not compared.
            if (!lowest)
                QVERIFY2(pattern->matches(video.p_data, video.line_stride_in_bytes, k), "pixels differ");
        }
        QCOMPARE(statsOf(recv).shared_memory, senderShares ? 1 : 0);
    }

    // A receiver asking for TCP gets it from a sender that would share.
    void receiverWithoutSharedMemoryUsesTcp()
    {
        ProbeProcess sender;
        const QString name = sender.startSender(QStringLiteral("Shm fallback"), {"--size", "320x180"});
        QVERIFY(!name.isEmpty());
        QByteArray output;
        for (const bool shared : {true, false}) {
            // The sender is already running and keeps its own environment, so this reaches the
            // probe started next. It is unset right after that run and before the checks, because
            // a failing check returns and would leave it set for later tests.
            if (!shared)
                qputenv("HLR_NDI_SHM", "0");
            const int rc = ProbeProcess::run({"--source", name, "--seconds", "1", "--check"}, output);
            qunsetenv("HLR_NDI_SHM");
            QCOMPARE(rc, 0);
            QCOMPARE(summaryField(output, QStringLiteral("path")),
                     shared ? QStringLiteral("shm") : QStringLiteral("tcp"));
            QCOMPARE(summaryField(output, QStringLiteral("mismatched")), QStringLiteral("0"));
        }
    }

    // The receiver's mapping cannot be made writable: the sender's memory is the sender's.
    void receiversCannotWrite()
    {
        auto region = SharedRegion::create(1 << 20);
        QVERIFY(region);
        QVERIFY(region->writable());
        std::string why;
        // The duplicate gives the adopted side a descriptor of its own, as passing it between
        // processes would, and region->fd() stays with the region.
        auto adopted = SharedRegion::adopt(::fcntl(region->fd(), F_DUPFD_CLOEXEC, 0), region->size(), why);
        QVERIFY2(adopted, why.c_str());
        QVERIFY(!adopted->writable());
        // Four ways to change the memory are tried: a new writable mapping, raising the rights of
        // the existing one, writing to the file and cutting it short.
        QCOMPARE(::mmap(nullptr, region->size(), PROT_READ | PROT_WRITE, MAP_SHARED, adopted->fd(), 0), MAP_FAILED);
        QVERIFY(::mprotect(const_cast<uint8_t *>(adopted->data()), region->size(), PROT_READ | PROT_WRITE) != 0);
        QVERIFY(::write(adopted->fd(), "x", 1) < 0);
        QVERIFY(::ftruncate(adopted->fd(), 0) != 0);
        // Writing through the creator's mapping after the adoption shows that both sides see the
        // same memory and not a copy.
        region->writable()[100] = 42;
        QCOMPARE(adopted->data()[100], uint8_t(42));
    }

    // One receiver that frees nothing: it is given at most its share, and the
    // sender and another receiver keep their rate.
    void receiverThatHoldsFramesCostsItsShareOnly()
    {
        LocalSender local("Shm holder");
        QVERIFY(local.sender());
        QVERIFY(local.port());
        NDIlib_send_instance_t sender = local.sender();
        const QByteArray &name = local.name();
        LocalPeer holder(local.port(), name);
        QVERIFY(holder.ok());
        // The sender may count the connection a little after the handshake. Waiting for it puts
        // the holder in place before the first frame is sent.
        QTRY_COMPARE(NDIrt_send_get_no_connections(sender), 1);
        rt::SendLoop loop(sender, 1920, 1080, NDIlib_FourCC_video_type_UYVY, 16);
        QByteArray output;
        // The run blocks until the probe ends, so it gets a thread while the holder reads on this
        // one. The 4.5 seconds of reading outlast the 3 seconds of watching. `output` belongs to
        // that thread until the join.
        std::thread watch([&] { ProbeProcess::run({"--source", QString::fromUtf8(name), "--seconds", "3"}, output); });
        holder.readFor(4500);
        watch.join();
        const int64_t sent = loop.sent();
        QVERIFY2(holder.held() == kHeld, qPrintable(QString::number(holder.held())));
        // With its share used up, the holder is given no frame at all; the sender does not switch
        // to sending it pixels through the stream.
        QCOMPARE(holder.inlineFrames(), 0);
        QCOMPARE(summaryField(output, QStringLiteral("path")), QStringLiteral("shm"));
        const int frames = summaryField(output, QStringLiteral("frames")).toInt();
        // The sender loops at up to 60 fps: the watcher sees most of what was sent meanwhile.
        QVERIFY2(frames > 45, output.constData());
        // At 60 fps, 4.5 seconds would be 270 frames and the watcher's 3 seconds 180, so the
        // bounds of 120 and 45 leave room for a slow machine.
        QVERIFY(sent > 120);
        // Frame memory: what the holder keeps, what is on its way, a spare region.
        QVERIFY2(frameMappings() <= kHeldRegions + 2, qPrintable(QString::number(frameMappings())));

        // Given back, it gets frames again.
        holder.releaseAll();
        // releaseAll has moved kHeld tickets to the released count, so one new frame is enough to
        // bring received() above kHeld.
        holder.readFor(500);
        QVERIFY(holder.held() > 0);
        QVERIFY(holder.received() > kHeld);
    }

    // A receiver that vanishes with frames gives them back, again and again.
    void vanishedReceiverReleasesItsFrames()
    {
        LocalSender local("Shm vanish");
        QVERIFY(local.sender());
        NDIlib_send_instance_t sender = local.sender();
        const QByteArray &name = local.name();
        // Declared after `local`, so the loop is destroyed before the sender it sends with.
        rt::SendLoop loop(sender, 1280, 720, NDIlib_FourCC_video_type_BGRA, 10);
        for (int round = 0; round < 4; ++round) {
            LocalPeer holder(local.port(), name);
            QVERIFY(holder.ok());
            holder.readFor(800);
            // Each new peer must get the full share, which would fail if frames of the vanished
            // ones still counted against it.
            QCOMPARE(holder.held(), kHeld);
            holder.close();
            // The next peer connects once the sender has noticed this hang-up, so two holders do
            // not overlap.
            QTRY_COMPARE(NDIrt_send_get_no_connections(sender), 0);
        }
        // Four rounds without giving back would keep about four times kHeldRegions mapped; the
        // bound allows one round's worth and one more.
        QVERIFY2(frameMappings() <= kHeldRegions + 1, qPrintable(QString::number(frameMappings())));
        // And it still serves a receiver as it should.
        QByteArray output;
        ProbeProcess::run({"--source", QString::fromUtf8(name), "--seconds", "1"}, output);
        QCOMPARE(summaryField(output, QStringLiteral("path")), QStringLiteral("shm"));
    }

    // Frames held when their sender dies stay readable until freed; the mapping goes with the last.
    void framesOutliveAKilledSender()
    {
        ProbeSource source;
        QVERIFY(source.start(QStringLiteral("Shm killed"), {"--size", "640x360", "--fourcc", "BGRA"}));
        NDIlib_recv_instance_t recv = source.recv();
        QCOMPARE(statsOf(recv).shared_memory, 1);
        const TestPattern pattern(640, 360, NDIlib_FourCC_video_type_BGRA);
        std::vector<NDIlib_video_frame_v2_t> held(3);
        for (auto &video : held)
            QVERIFY(rt::captureVideo(recv, video, 5000));
        source.killSender();
        // The false asks for the opposite wait: until the receiver is no longer connected.
        QVERIFY(rt::waitConnected(recv, 8000, false));
        QVERIFY(frameMappings() > 0);
        for (auto &video : held) {
            uint64_t k = 0;
            QVERIFY(TestPattern::frameFromMetadata(video.p_metadata, k));
            QVERIFY2(pattern.matches(video.p_data, video.line_stride_in_bytes, k), "pixels differ");
            // Each frame is freed right after its check, so the later ones are also read while
            // their neighbours are already gone.
            NDIlib_recv_free_video_v2(recv, &video);
        }
        // What was on its way when the sender died is still delivered, and freed.
        NDIlib_video_frame_v2_t video{};
        // The loop ends at the first 300 ms without a video frame.
        while (NDIlib_recv_capture_v3(recv, &video, nullptr, nullptr, 300) == NDIlib_frame_type_video)
            NDIlib_recv_free_video_v2(recv, &video);
        // Compared at once and without waiting: freeing the last frame must itself have removed
        // the mapping.
        QCOMPARE(frameMappings(), 0);
    }

    // What a sender of this host passes is checked before anything is read from it.
    void hostileSenderIsRefused_data()
    {
        QTest::addColumn<int>("seals");
        QTest::addColumn<qulonglong>("regionSize");
        QTest::addColumn<int>("fileSize");
        QTest::addColumn<qulonglong>("offset");
        QTest::addColumn<bool>("pipeInstead");
        // The well-formed row is the control. Each refused row departs from it in one thing, so a
        // refusal can be traced to that.
        QTest::addColumn<bool>("delivered");
        const int sealed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
        const qulonglong page = 4096;
        // clang-format off
        QTest::newRow("well-formed") << sealed << 4 * page << int(4 * page) << 0ull << false << true;
        // The frame ends at 12,292 + 4,096 = 16,388, four bytes past the region's 16,384.
        QTest::newRow("frame past the end") << sealed << 4 * page << int(4 * page) << 3 * page + 4 << false << false;
        // Adding the frame's 4,096 bytes to this offset wraps round to 3,995, which looks well
        // inside the region. A bound check on the plain sum would let it through.
        QTest::newRow("offset wraps around") << sealed << 4 * page << int(4 * page) << ~0ull - 100 << false << false;
        // The region claims 262,144 bytes and the file has 16,384. Reading a mapped page beyond
        // the end of the file raises SIGBUS.
        QTest::newRow("region larger than its file") << sealed << 64 * page << int(4 * page) << 0ull << false << false;
        // Without this seal the file could be cut short after it was mapped, and a later read
        // would raise SIGBUS although the size was right at first.
        QTest::newRow("not sealed against shrinking") << (F_SEAL_GROW | F_SEAL_SEAL) << 4 * page << int(4 * page)
                                                      << 0ull << false << false;
        QTest::newRow("no seals") << 0 << 4 * page << int(4 * page) << 0ull << false << false;
        QTest::newRow("a pipe, not memory") << sealed << 4 * page << int(4 * page) << 0ull << true << false;
        // 16,383 bytes fit in the file and the frame fits in them, so what remains wrong is that
        // the size is no multiple of the page.
        QTest::newRow("unaligned size") << sealed << 4 * page - 1 << int(4 * page) << 0ull << false << false;
        // clang-format on
    }

    void hostileSenderIsRefused()
    {
        QFETCH(int, seals);
        QFETCH(qulonglong, regionSize);
        QFETCH(int, fileSize);
        QFETCH(qulonglong, offset);
        QFETCH(bool, pipeInstead);
        QFETCH(bool, delivered);
        HostileSender fake;
        QVERIFY(fake.valid());
        const QByteArray url = fake.url();
        // The address is given directly, so the receiver needs no finder to reach the fake sender.
        NDIlib_recv_instance_t recv = rt::makeReceiver("HOSTILE (Shm)", false, url.constData());
        const auto destroy = qScopeGuard([&] { NDIlib_recv_destroy(recv); });
        QVERIFY(fake.accept(5000));
        int fd = -1;
        int pipeFds[2] = {-1, -1};
        if (pipeInstead) {
            QVERIFY(::pipe2(pipeFds, O_CLOEXEC) == 0);
            fd = pipeFds[0];
        } else {
            fd = memoryFile(size_t(fileSize), seals);
        }
        QVERIFY(fd >= 0);
        // The kernel hands the receiver a descriptor of its own, so ours can be closed straight
        // after sending.
        QVERIFY(fake.sendRegion(7, regionSize, fd));
        ::close(fd);
        if (pipeFds[1] >= 0)
            ::close(pipeFds[1]);
        // The result is ignored on purpose: a receiver that refused the region may have hung up
        // already, and then this write fails.
        fake.sendFrame(7, offset, 64 * 16 * 4);
        NDIlib_video_frame_v2_t video{};
        const auto type = NDIlib_recv_capture_v3(recv, &video, nullptr, nullptr, 1000);
        // For a refused row, anything but a video frame within the second will do.
        QCOMPARE(type == NDIlib_frame_type_video, delivered);
        if (delivered) {
            QCOMPARE(video.xres, 64);
            QCOMPARE(video.p_data[0], uint8_t(0x5a));
            // Index 4,095 is the frame's last byte, so both ends of it are read from the region.
            QCOMPARE(video.p_data[64 * 16 * 4 - 1], uint8_t(0x5a));
            NDIlib_recv_free_video_v2(recv, &video);
            // A frame in an unknown region ends the connection too.
            fake.sendFrame(8, 0, 64 * 16 * 4);
        }
        // A refused row must lose its connection over the region or the frame; the delivered row
        // loses it over region 8, which was not announced.
        QVERIFY(fake.peerClosed(3000));
    }

    // A local peer can attach a descriptor to every byte: the read takes each one
    // into its owner and stops once more than the bound have come; none stays open.
    void descriptorsPastTheBoundEndTheRead_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("read");
        // clang-format off
        QTest::newRow("one") << 1 << true;
        QTest::newRow("the bound") << int(Socket::kMaxDescriptors) << true;
        QTest::newRow("one past the bound") << int(Socket::kMaxDescriptors) + 1 << false;
        // clang-format on
    }

    void descriptorsPastTheBoundEndTheRead()
    {
        QFETCH(int, count);
        QFETCH(bool, read);
        // The count includes the directory entries and the descriptor used for listing. These are
        // the same both times, so comparing two counts still shows a descriptor left open.
        const auto openDescriptors = [] { return QDir(QStringLiteral("/proc/self/fd")).count(); };
        const auto before = openDescriptors();
        {
            int pair[2];
            QVERIFY(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0);
            // The inner block makes both sockets and `received` go out of scope before the
            // descriptors are counted again.
            const Socket reader(pair[0]);
            const Socket writer(pair[1]);
            const int attached = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            QVERIFY(attached >= 0);
            // Each byte is sent with its own duplicate of the same descriptor, so `count` bytes
            // bring `count` descriptors.
            for (int i = 0; i < count; ++i)
                QVERIFY(writer.writeWithDescriptor("x", 1, attached));
            ::close(attached);
            std::vector<Socket> received;
            QByteArray bytes(count, '\0');
            QCOMPARE(reader.readFull(bytes.data(), size_t(count),
                                     std::chrono::steady_clock::now() + std::chrono::seconds(2), received),
                     read);
            if (read)
                QCOMPARE(bytes, QByteArray(count, 'x'));
            // This holds for the failing row as well: the one past the bound is also in
            // `received`, and so it gets closed with the rest.
            QCOMPARE(int(received.size()), count);
        }
        QCOMPARE(openDescriptors(), before);
    }

    // A process that forwards frames it receives from a source of this host
    // passes them on in place: no copy in it, and its receiver reads the same pixels.
    void forwardsWithoutCopy()
    {
        ProbeSource upstream;
        QVERIFY(upstream.start(QStringLiteral("Shm upstream"), {"--size", "1280x720", "--rate", "60/1"}));
        NDIlib_recv_instance_t recv = upstream.recv();
        LocalSender local("Shm forward");
        QVERIFY(local.sender());
        NDIlib_send_instance_t sender = local.sender();
        const QString forwarded = QString::fromUtf8(local.name());

        std::atomic<bool> stop{false};
        std::atomic<int64_t> forwardedFrames{0};
        std::thread forwarder([&] {
            while (!stop) {
                // The 100 ms time-out lets the thread look at `stop` again when no frame comes.
                NDIlib_video_frame_v2_t video{};
                if (NDIlib_recv_capture_v3(recv, &video, nullptr, nullptr, 100) != NDIlib_frame_type_video)
                    continue;
                // The send is the synchronous one, which is done with the caller's frame when it
                // returns, so the frame can be freed right after it.
                NDIlib_send_send_video_v2(sender, &video);
                NDIlib_recv_free_video_v2(recv, &video);
                ++forwardedFrames;
            }
        });
        QByteArray output;
        // Both counters run from before the probe, so just the difference over its run is judged.
        const int64_t copiesBefore = NDIrt_send_copied_frames();
        const int64_t forwardedBefore = forwardedFrames;
        const int rc = ProbeProcess::run({"--source", forwarded, "--seconds", "3", "--check"}, output);
        const int64_t copies = NDIrt_send_copied_frames() - copiesBefore;
        const int64_t passed = forwardedFrames - forwardedBefore;
        // The thread is joined before the checks. A failing one returns from the test, and
        // destroying a thread that is still joinable ends the process.
        stop = true;
        forwarder.join();
        QCOMPARE(rc, 0);
        QCOMPARE(summaryField(output, QStringLiteral("path")), QStringLiteral("shm"));
        QVERIFY2(summaryField(output, QStringLiteral("checked")).toInt() >= 3, output.constData());
        QCOMPARE(summaryField(output, QStringLiteral("mismatched")), QStringLiteral("0"));
        // Zero copies would prove nothing if no frames had passed, so some must have been
        // forwarded during the run.
        QVERIFY(passed >= 3);
        QCOMPARE(copies, int64_t(0));
    }
};

HLR_TEST_MAIN(NdiSharedMemoryTest)
#include "tst_ndisharedmemory.moc"
