// Compressed video: the payload's parts, the coders on pictures made by the
// test (quality, alpha, damaged payloads) and which connections get it.
#include "CodecWorkers.h"
#include "CompressedVideo.h"
#include "ProbeProcess.h"
#include "RuntimeConfig.h"
#include "SenderConnection.h"
#include "TestEnvironment.h"
#include "TestPattern.h"
#include "VideoDecoder.h"
#include "VideoEncoder.h"

#include "ndiruntime/ndi.h"

#include <QProcess>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <cmath>
#include <cstring>
#include <netinet/in.h>
#include <random>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace ndirt;

// QtTest keeps column values in a QVariant, so the enum has to be a known metatype before
// addColumn and QFETCH use it below. The macro specialises a Qt template and therefore stands
// outside any namespace.
Q_DECLARE_METATYPE(ndirt::RuntimeConfig::Codec)

namespace {

// Describes a picture whose rows lie without padding: the line stride is the minimum for the
// format. The tests size their buffers as lineStride times height, and a test that wants padding
// raises lineStride in a copy.
wire::VideoFields fields(int width, int height, uint32_t fourcc)
{
    wire::VideoFields v;
    v.xres = width;
    v.yres = height;
    v.fourcc = fourcc;
    v.lineStride = int(wire::minimumLineBytes(fourcc, width));
    v.frameRateN = 30;
    v.frameRateD = 1;
    return v;
}

// PSNR over the bytes selected by `step`/`offset` in each group of `step`
// (UYVY luma: 2/1; one BGRA channel: 4/channel).
double psnr(const uint8_t *a, const uint8_t *b, size_t size, int step, int offset)
{
    double sum = 0;
    size_t n = 0;
    // Step 2 with offset 1 visits bytes 1, 3, 5 and so on, which are the luma samples of UYVY. n
    // counts the visited samples, not the bytes, so the mean below is per sample.
    for (size_t i = size_t(offset); i < size; i += size_t(step), ++n) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    // Equal pictures would divide by zero, so they count as 99 dB, above every threshold used
    // here. A mean squared error of 6.5 gives 10 * log10(65025 / 6.5), about 40 dB; at 33 dB the
    // error is about 32.6.
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

// Environment for a child process with the codec setting fixed. An empty codec removes the
// variable instead of leaving it, so a value set in the shell that runs the tests cannot change
// the outcome.
QProcessEnvironment codecEnvironment(const QString &codec)
{
    auto env = QProcessEnvironment::systemEnvironment();
    if (codec.isEmpty())
        env.remove(QStringLiteral("HLR_NDI_CODEC"));
    else
        env.insert(QStringLiteral("HLR_NDI_CODEC"), codec);
    return env;
}

// Finds the TCP port of a source by its full name through the library's own discovery. Returns 0
// if the source has not shown up after 50 rounds of up to 100 ms each, about five seconds; callers
// must check for that.
uint16_t portOf(const QString &name)
{
    NDIlib_find_create_t settings{true, nullptr, nullptr};
    NDIlib_find_instance_t finder = NDIlib_find_create_v2(&settings);
    uint16_t port = 0;
    for (int i = 0; i < 50 && port == 0; ++i) {
        uint32_t count = 0;
        const NDIlib_source_t *sources = NDIlib_find_get_current_sources(finder, &count);
        // The port is whatever follows the last colon of the address. Text that is no number
        // converts to 0, which counts as not found and keeps the outer loop going. Name and port
        // are taken before the next call on the finder, which may replace the list.
        for (uint32_t k = 0; k < count; ++k)
            if (name == QString::fromUtf8(sources[k].p_ndi_name))
                port = uint16_t(QByteArray(sources[k].p_url_address).split(':').last().toUInt());
        if (port == 0)
            NDIlib_find_wait_for_sources(finder, 100);
    }
    NDIlib_find_destroy(finder);
    return port;
}

// Says `hello` to the sender on `port` and returns the encoding of the first
// video frame it sends, or nothing.
std::optional<wire::Encoding> firstVideoEncoding(uint16_t port, wire::Hello hello)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Closes the socket on each of the early returns below as well as after a video frame was
    // found.
    const auto closeFd = qScopeGuard([&] { ::close(fd); });
    // Applies to each recv on its own: a sender that goes silent for five seconds makes the helper
    // return nothing, so the test fails instead of hanging.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return std::nullopt;
    // The hello goes out in two parts, the fixed fields and then the bytes of the name without a
    // terminator. A short send counts as failure and is not resumed.
    const auto fixed = wire::encodeHelloFixed(hello);
    if (::send(fd, fixed.data(), fixed.size(), MSG_NOSIGNAL) != ssize_t(fixed.size())
        || ::send(fd, hello.sourceName.data(), hello.sourceName.size(), MSG_NOSIGNAL)
               != ssize_t(hello.sourceName.size()))
        return std::nullopt;
    uint8_t reply[wire::kHelloReplySize];
    // MSG_WAITALL waits for the whole reply, since TCP may deliver it in pieces. A closed
    // connection or a timeout gives fewer bytes and ends the attempt.
    if (::recv(fd, reply, sizeof reply, MSG_WAITALL) != ssize_t(sizeof reply))
        return std::nullopt;
    const auto answer = wire::parseHelloReply(reply, sizeof reply);
    // The sender has to accept and to answer with the very version that was offered. Without the
    // version check, a test of a version 1 hello could pass on a connection that runs at another
    // version.
    if (!answer || answer->status != wire::HelloStatus::Accepted || answer->version != hello.version)
        return std::nullopt;
    std::vector<uint8_t> payload;
    // Reads message after message until a video header arrives. Other types may come first, so
    // their contents must be consumed in full or the next header would be read from the middle of
    // a payload.
    for (;;) {
        uint8_t bytes[wire::kMessageHeaderSize];
        if (::recv(fd, bytes, sizeof bytes, MSG_WAITALL) != ssize_t(sizeof bytes))
            return std::nullopt;
        const auto header = wire::parseHeader(bytes, sizeof bytes);
        if (!header)
            return std::nullopt;
        // The encoding stands in the header, so the frame's payload is left unread and the
        // connection is simply closed.
        if (header->type == wire::MessageType::Video)
            return header->encoding;
        // Data and metadata follow the header back to back and are skipped in one read. The cast
        // makes the sum a size_t. A message with neither part needs no read.
        payload.resize(size_t(header->dataSize) + header->metadataSize);
        if (!payload.empty() && ::recv(fd, payload.data(), payload.size(), MSG_WAITALL) != ssize_t(payload.size()))
            return std::nullopt;
    }
}

} // namespace

// QtTest runs each private slot as a test and calls the slot of the same name ending in _data
// first to fill its table of rows. The tests share no members: each builds its own encoder,
// decoder and buffer pool, so what one picture does to an encoder cannot reach another test.
class NdiCodecTest : public QObject
{
    Q_OBJECT

private slots:
    // The column "smaller" says whether the encoder is expected to gain anything. Where it is
    // false the encoder must report 0.
    void runLength_data()
    {
        QTest::addColumn<QByteArray>("plane");
        QTest::addColumn<bool>("smaller");
        // clang-format off
        QTest::newRow("flat") << QByteArray(5000, '\xff') << true;
        // clang-format on
        QByteArray edges;
        // Each of the 40 rows is 200 bytes: 100 zeros, four differing bytes and 96 bytes of 0xff.
        // Long runs thus alternate with short stretches that do not repeat, and both kinds must
        // come back.
        for (int row = 0; row < 40; ++row)
            edges += QByteArray(100, '\0') + QByteArray("\x20\x60\xa0\xe0", 4) + QByteArray(96, '\xff');
        // clang-format off
        QTest::newRow("key with soft edges") << edges << true;
        // Three adjoining runs of nearly equal length, 390 bytes in all. An error of one in
        // splitting a long run would show as a wrong total or as a byte of the neighbouring run.
        QTest::newRow("runs of 129 to 131") << QByteArray(129, 'a') + QByteArray(130, 'b') + QByteArray(131, 'c')
                                             << true;
        // clang-format on
        QByteArray noise(4096, 0);
        // The fixed seed gives the same bytes on each run and platform, because the standard
        // defines the output of mt19937. The expected result of "no gain" therefore cannot vary.
        std::mt19937 random(7);
        for (auto &c : noise)
            c = char(random());
        // clang-format off
        QTest::newRow("noise") << noise << false;
        QTest::newRow("one byte") << QByteArray(1, 'x') << false;
        // clang-format on
    }

    void runLength()
    {
        QFETCH(QByteArray, plane);
        QFETCH(bool, smaller);
        const auto *in = reinterpret_cast<const uint8_t *>(plane.constData());
        // The output has exactly as much room as the plane itself, so a coded form that is not
        // smaller has no use and the encoder returns 0 for it.
        std::vector<uint8_t> coded(size_t(plane.size()));
        const size_t size = compressed::runLengthEncode(in, coded.size(), coded.data());
        QCOMPARE(size > 0, smaller);
        if (!smaller)
            return;
        std::vector<uint8_t> back(coded.size());
        QVERIFY(compressed::runLengthDecode(coded.data(), size, back.data(), back.size()));
        QVERIFY(std::memcmp(back.data(), in, back.size()) == 0);
        // Cut, or asked for another size: refused, never written past.
        QVERIFY(!compressed::runLengthDecode(coded.data(), size - 1, back.data(), back.size()));
        QVERIFY(!compressed::runLengthDecode(coded.data(), size, back.data(), back.size() - 1));
        // Asks for one byte more than the buffer holds. The call is sound only because the coded
        // data runs out after back.size() bytes, so the decoder has to refuse before it could
        // write the extra one.
        QVERIFY(!compressed::runLengthDecode(coded.data(), size, back.data(), back.size() + 1));
    }

    // Expected layouts. In each row the stripe height is the picture height divided by the count,
    // rounded up to a multiple of 16: 1080 / 8 is 135, which becomes 144, and 720 / 6 is 120,
    // which becomes 128.
    void stripes_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("rows");
        // clang-format off
        QTest::newRow("33") << 33 << 1 << 48;
        QTest::newRow("270 (reduced 1080p)") << 270 << 2 << 144;
        QTest::newRow("720") << 720 << 6 << 128;
        QTest::newRow("1080") << 1080 << 8 << 144;
        QTest::newRow("1081") << 1081 << 8 << 144;
        QTest::newRow("2160") << 2160 << 8 << 272;
        QTest::newRow("16384") << 16384 << 8 << 2048;
        // clang-format on
    }

    void stripes()
    {
        QFETCH(int, height);
        QFETCH(int, count);
        QFETCH(int, rows);
        const auto layout = compressed::stripes(height);
        QCOMPARE(layout.count, count);
        QCOMPARE(layout.rows, rows);
        // Rounding the stripe height up must not leave the last stripe empty.
        QVERIFY(layout.rowsOf(count - 1, height) > 0);
        // The last stripe takes what is left and ends on the last row. For 1080 it starts at 7 *
        // 144 = 1008 and has 72 rows; for 1081 it has 73.
        QVERIFY(layout.firstRow(count - 1) + layout.rowsOf(count - 1, height) == height);
    }

    void pictureSurvives_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<uint32_t>("fourcc");
        QTest::addColumn<int>("noise");
        const uint32_t uyvy = NDIlib_FourCC_video_type_UYVY;
        const uint32_t bgra = NDIlib_FourCC_video_type_BGRA;
        const uint32_t bgrx = NDIlib_FourCC_video_type_BGRX;
        // clang-format off
        QTest::newRow("1080p bars") << 1920 << 1080 << uyvy << 0;
        QTest::newRow("1080p bars, noisy") << 1920 << 1080 << uyvy << 4;
        QTest::newRow("odd height") << 640 << 361 << uyvy << 0;
        // One row more and one pixel pair wider than pictures that pictureOfNoGainTravelsRaw
        // expects to be refused, which have 32 rows or 14 pixels a row.
        QTest::newRow("smallest") << 16 << 33 << uyvy << 0;
        // 1366 is 85 * 16 + 6, so the last block of each row is only partly covered by the
        // picture.
        QTest::newRow("width not a multiple of 16") << 1366 << 768 << uyvy << 0;
        QTest::newRow("BGRA, width not a multiple of 16") << 1366 << 100 << bgra << 0;
        QTest::newRow("BGRA keeps its alpha") << 1280 << 720 << bgra << 0;
        QTest::newRow("BGRA, noisy") << 640 << 360 << bgra << 4;
        QTest::newRow("BGRX") << 640 << 360 << bgrx << 0;
        // clang-format on
    }

    // Sends four frames through one encoder and one decoder, then compares the last decoded frame
    // with the pattern, which still holds frame 4. A quality threshold applies to the colour,
    // while alpha has to match exactly.
    void pictureSurvives()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(uint32_t, fourcc);
        QFETCH(int, noise);
        TestPattern pattern(width, height, fourcc);
        pattern.setNoise(noise);
        const auto v = fields(width, height, fourcc);
        const size_t size = size_t(v.lineStride) * size_t(height);
        VideoEncoder encoder;
        VideoDecoder decoder;
        BufferPool pool;
        std::vector<uint8_t> out(size);
        // A few frames, so that the quantiser has settled on the picture.
        for (uint64_t frame = 1; frame <= 4; ++frame) {
            pattern.render(frame);
            Buffer payload;
            // An empty result would mean that the picture should travel raw, which none of these
            // sizes may cause. The size limit after it is a quarter of raw, about 1.04 MB for
            // 1080p UYVY; the 16 pixel wide picture only has to stay below raw.
            const auto bytes = encoder.encode(v, pattern.data(), pool, payload);
            QVERIFY(bytes);
            // The budget is measured in the benchmark; here: far below raw.
            QVERIFY2(*bytes < size / (width > 16 ? 4 : 1), qPrintable(QString::number(*bytes)));
            QVERIFY(decoder.decode(v, payload.bytes.get(), *bytes, out.data()));
            // The buffer goes back once the decoder has read it, so the next frame can use it
            // again. Giving it back earlier would hand away bytes that are still needed.
            pool.give(std::move(payload));
        }
        if (fourcc == NDIlib_FourCC_video_type_UYVY) {
            const double y = psnr(pattern.data(), out.data(), size, 2, 1);
            QVERIFY2(y >= 40.0, qPrintable(QString::number(y)));
            return;
        }
        // Luma as the receiver would compute it; each channel also keeps close.
        const double y = pattern.psnr(out.data(), v.lineStride, 4);
        QVERIFY2(y >= 40.0, qPrintable(QString::number(y)));
        // Checks the three colour bytes of each pixel one by one, against a lower bar than luma.
        // An error that luma hides, such as two channels exchanged, shows here.
        for (int channel = 0; channel < 3; ++channel) {
            const double c = psnr(pattern.data(), out.data(), size, 4, channel);
            QVERIFY2(c >= 33.0, qPrintable(QStringLiteral("channel %1: %2").arg(channel).arg(c)));
        }
        // Byte 3 of each pixel. BGRA must return its alpha unchanged, without any loss; BGRX has
        // no alpha, and the decoder must fill in 255 whatever the source held there.
        for (size_t i = 3; i < size; i += 4)
            QCOMPARE(out[i], fourcc == NDIlib_FourCC_video_type_BGRA ? pattern.data()[i] : uint8_t(255));
    }

    // The row conversions on either side of the coder: every whole pair of
    // pixels sorted exactly (U Y V Y), the round trip exact, and nothing written
    // beyond the row, whatever the width's remainder in a vector step and
    // however the rows lie in memory.
    void rowConversion_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("offset");
        // clang-format off
        QTest::newRow("one pair") << 2 << 0;
        QTest::newRow("under one step") << 14 << 0;
        QTest::newRow("one step") << 16 << 0;
        QTest::newRow("one step and a pair") << 18 << 1;
        QTest::newRow("two steps less a pair") << 30 << 3;
        // 33 pixels make 16 whole pairs; the last pixel belongs to none and must be left alone.
        QTest::newRow("odd width") << 33 << 0;
        QTest::newRow("1366, rows not aligned") << 1366 << 5;
        QTest::newRow("1920") << 1920 << 0;
        QTest::newRow("3840 and a pair, rows not aligned") << 3842 << 7;
        // clang-format on
    }

    // Runs a row of random bytes to planes and back, with guard bytes before and after each output
    // row. For width 18 and offset 1 there are 9 pairs: luma fills bytes 1 to 18 of its buffer, U
    // and V fill bytes 1 to 9 of theirs.
    void rowConversion()
    {
        QFETCH(int, width);
        QFETCH(int, offset);
        // The integer division drops an odd last pixel, and all sizes below follow from the pairs.
        const size_t pairs = size_t(width / 2);
        constexpr uint8_t kGuard = 0xA5;
        std::mt19937 random{uint32_t(width)};
        // Sixteen bytes remain behind the row in every buffer, room in which a vector step that
        // goes too far is caught by the guard check instead of damaging other memory.
        std::vector<uint8_t> uyvy(size_t(offset) + 4 * pairs + 16);
        for (auto &b : uyvy)
            b = uint8_t(random());
        std::vector<uint8_t> y(size_t(offset) + 2 * pairs + 16, kGuard), u(size_t(offset) + pairs + 16, kGuard),
            v(size_t(offset) + pairs + 16, kGuard);
        const uint8_t *in = uyvy.data() + offset;
        compressed::uyvyToPlanar(in, width, y.data() + offset, u.data() + offset, v.data() + offset);
        for (size_t x = 0; x < pairs; ++x) {
            QCOMPARE(u[size_t(offset) + x], in[4 * x]);
            QCOMPARE(y[size_t(offset) + 2 * x], in[4 * x + 1]);
            QCOMPARE(v[size_t(offset) + x], in[4 * x + 2]);
            QCOMPARE(y[size_t(offset) + 2 * x + 1], in[4 * x + 3]);
        }
        // The address tells which plane it is: luma has two samples a pair, U and V have one.
        // Bytes outside offset to used must still hold the guard value.
        for (const auto *plane : {&y, &u, &v}) {
            const size_t used = size_t(offset) + (plane == &y ? 2 * pairs : pairs);
            for (size_t i = 0; i < plane->size(); ++i)
                if (i < size_t(offset) || i >= used)
                    QCOMPARE((*plane)[i], kGuard);
        }
        std::vector<uint8_t> back(uyvy.size(), kGuard);
        compressed::planarToUyvy(y.data() + offset, u.data() + offset, v.data() + offset, width,
                                 back.data() + offset);
        for (size_t i = 0; i < back.size(); ++i) {
            // Inside the row the original bytes must return; outside it the guard must remain,
            // although the source buffer holds random bytes there too.
            const bool inRow = i >= size_t(offset) && i < size_t(offset) + 4 * pairs;
            QCOMPARE(back[i], inRow ? uyvy[i] : kGuard);
        }
    }

    // Padding after each row is neither coded nor written: the same picture in
    // any line stride gives the same payload, and decodes to the same rows with
    // the receiver's padding left alone.
    void pictureIndependentOfStride_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("padding");
        // clang-format off
        QTest::newRow("1080p, 64 bytes") << 1920 << 1080 << 64;
        QTest::newRow("odd height, 4 bytes") << 640 << 361 << 4;
        QTest::newRow("width not a multiple of 16, 6 bytes") << 1366 << 100 << 6;
        QTest::newRow("smallest, 2 bytes") << 16 << 33 << 2;
        // clang-format on
    }

    // Encodes the same pixels from a tight and from a padded buffer, then decodes one payload into
    // both layouts. At width 1366 with 6 bytes of padding a row takes 2732 bytes in one and 2738
    // in the other.
    void pictureIndependentOfStride()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, padding);
        TestPattern pattern(width, height, NDIlib_FourCC_video_type_UYVY);
        pattern.setNoise(4);
        pattern.render(2);
        const auto tight = fields(width, height, NDIlib_FourCC_video_type_UYVY);
        auto padded = tight;
        padded.lineStride = tight.lineStride + padding;
        constexpr uint8_t kPad = 0x5A;
        // The padding starts as 0x5A and the rows are copied between it. An encoder that read the
        // padding would produce a different payload.
        std::vector<uint8_t> spaced(size_t(padded.lineStride) * size_t(height), kPad);
        for (int r = 0; r < height; ++r)
            std::memcpy(spaced.data() + size_t(r) * size_t(padded.lineStride),
                        pattern.data() + size_t(r) * size_t(tight.lineStride), size_t(tight.lineStride));
        BufferPool pool;
        Buffer a, b;
        // Two fresh encoders, because an encoder adapts its quantiser from frame to frame. With a
        // single one the second payload could differ for that reason alone.
        VideoEncoder tightEncoder, paddedEncoder;
        const auto aBytes = tightEncoder.encode(tight, pattern.data(), pool, a);
        const auto bBytes = paddedEncoder.encode(padded, spaced.data(), pool, b);
        QVERIFY(aBytes && bBytes);
        QCOMPARE(*bBytes, *aBytes);
        QVERIFY(std::memcmp(a.bytes.get(), b.bytes.get(), *aBytes) == 0);
        std::vector<uint8_t> tightOut(size_t(tight.lineStride) * size_t(height));
        std::vector<uint8_t> paddedOut(spaced.size(), kPad);
        VideoDecoder tightDecoder, paddedDecoder;
        QVERIFY(tightDecoder.decode(tight, a.bytes.get(), *aBytes, tightOut.data()));
        // The payload made from the tight picture is decoded with the padded fields: the stride
        // belongs to the receiver's buffer and is not a property of the payload.
        QVERIFY(paddedDecoder.decode(padded, a.bytes.get(), *aBytes, paddedOut.data()));
        for (int r = 0; r < height; ++r) {
            const uint8_t *row = paddedOut.data() + size_t(r) * size_t(padded.lineStride);
            QVERIFY2(std::memcmp(row, tightOut.data() + size_t(r) * size_t(tight.lineStride),
                                 size_t(tight.lineStride))
                         == 0,
                     qPrintable(QStringLiteral("row %1").arg(r)));
            for (int i = tight.lineStride; i < padded.lineStride; ++i)
                QCOMPARE(row[i], kPad);
        }
    }

    // Every part of every job runs exactly once, while other callers' jobs
    // keep the workers busy and take parts of their own.
    void workersRunEveryPartOnce_data()
    {
        QTest::addColumn<int>("parts");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("eight stripes") << 8;
        // With more parts than there can be worker threads, some threads have to come back for
        // another part.
        QTest::newRow("more than the workers") << int(CodecWorkers::kMaxThreads) + 3;
    }

    // Four threads submit 200 jobs each at the same time to the one shared pool. Each part counts
    // its own runs, so a part left out and a part run twice both show as a count other than 1.
    void workersRunEveryPartOnce()
    {
        QFETCH(int, parts);
        constexpr int kCallers = 4;
        constexpr int kJobs = 200;
        // Failures are counted here and compared after the join, on the test's own thread.
        // QCOMPARE inside the lambda would merely return from the lambda.
        std::atomic<int> wrong{0};
        std::vector<std::thread> callers;
        for (int c = 0; c < kCallers; ++c)
            callers.emplace_back([&] {
                for (int j = 0; j < kJobs; ++j) {
                    // The counters live for one job. run() must not return before the last part
                    // has ended, or a part would write to counters that are gone and the check
                    // below would read too low a count.
                    std::vector<std::atomic<int>> runs(static_cast<size_t>(parts));
                    CodecWorkers::instance().run(parts, [&](int i) { runs[size_t(i)].fetch_add(1); });
                    for (const auto &r : runs)
                        if (r.load() != 1)
                            wrong.fetch_add(1);
                }
            });
        for (auto &t : callers)
            t.join();
        QCOMPARE(wrong.load(), 0);
    }

    // A process allowed one core has no worker threads: the caller codes every
    // stripe itself, and the job still ends. Run again in a process of its own
    // (this test alone), pinned to one core before it starts.
    // On a process allowed one core the caller codes every stripe itself. Run by
    // the tst_ndicodec_one_core test, in a process of its own: the workers start
    // once per process, and a child started from here would fork a process whose
    // threads the thread sanitizer then misreads.
    void codingOnOneCore()
    {
        if (!qEnvironmentVariableIsSet("HLR_TEST_ONE_CORE"))
            QSKIP("run on its own by tst_ndicodec_one_core");
        // The mask must be in place before the first use of the workers in this process, since
        // they start once. The core the thread is running on is certainly one it may use, which a
        // fixed number such as 0 would not be.
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(::sched_getcpu(), &one);
        // Pid 0 stands for the calling thread, and threads started later inherit its mask.
        QCOMPARE(::sched_setaffinity(0, sizeof one, &one), 0);
        // Confirms that the count follows the affinity mask and not the number of cores in the
        // machine. Otherwise the rest would pass without testing the case.
        QCOMPARE(CodecWorkers::usableCores(), 1u);
        const auto v = fields(1920, 1080, NDIlib_FourCC_video_type_UYVY);
        TestPattern pattern(1920, 1080, v.fourcc);
        pattern.render(1);
        VideoEncoder encoder;
        VideoDecoder decoder;
        BufferPool pool;
        Buffer payload;
        std::vector<uint8_t> out(size_t(v.lineStride) * 1080);
        const auto bytes = encoder.encode(v, pattern.data(), pool, payload);
        QVERIFY(bytes);
        QVERIFY(decoder.decode(v, payload.bytes.get(), *bytes, out.data()));
        QVERIFY(psnr(pattern.data(), out.data(), out.size(), 2, 1) >= 40.0);
    }

    void pictureOfNoGainTravelsRaw_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        // clang-format off
        QTest::newRow("odd width") << 641 << 360;
        QTest::newRow("below a block") << 14 << 360;
        QTest::newRow("too few rows for the decoder") << 640 << 32;
        // clang-format on
    }

    void pictureOfNoGainTravelsRaw()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        const auto v = fields(width, height, NDIlib_FourCC_video_type_UYVY);
        // Flat grey would compress extremely well, so a refusal can come only from the picture's
        // dimensions and not from its content.
        std::vector<uint8_t> pixels(size_t(v.lineStride) * size_t(height), 0x80);
        VideoEncoder encoder;
        BufferPool pool;
        Buffer payload;
        QVERIFY(!encoder.encode(v, pixels.data(), pool, payload));
    }

    // A busy picture settles within its budget: the reduced picture's is a third
    // of the full one's, so 64 tiles of a wall fit a 1 Gbit/s link; what it
    // keeps of the picture is still a picture.
    void budgetHoldsOnGrain_data()
    {
        QTest::addColumn<double>("budget");
        QTest::addColumn<double>("lowestPsnr");
        // clang-format off
        QTest::newRow("full picture") << VideoEncoder::kBudgetBytesPerPixel << 30.0;
        QTest::newRow("reduced picture") << VideoEncoder::kProxyBudgetBytesPerPixel << 24.0;
        // clang-format on
    }

    // Codes 40 noisy frames with one encoder. The first 30 give it time to settle and are not
    // judged; the last 10 are measured for size and quality.
    void budgetHoldsOnGrain()
    {
        QFETCH(double, budget);
        QFETCH(double, lowestPsnr);
        const auto v = fields(640, 360, NDIlib_FourCC_video_type_UYVY);
        const size_t size = size_t(v.lineStride) * 360;
        TestPattern pattern(640, 360, v.fourcc);
        pattern.setNoise(24);
        VideoEncoder encoder(budget);
        VideoDecoder decoder;
        BufferPool pool;
        std::vector<uint8_t> out(size);
        double settled = 0;
        double worstPsnr = 99;
        for (uint64_t frame = 1; frame <= 40; ++frame) {
            pattern.render(frame);
            Buffer payload;
            const auto bytes = encoder.encode(v, pattern.data(), pool, payload);
            QVERIFY(bytes);
            if (frame > 30) {
                // Adds a tenth of each of the ten frames 31 to 40, which makes the mean size. One
                // frame may exceed the budget if the others make up for it.
                settled += double(*bytes) / 10.0;
                QVERIFY(decoder.decode(v, payload.bytes.get(), *bytes, out.data()));
                // Quality is judged by the worst of the ten frames, not by their mean, so a single
                // broken frame fails the test.
                worstPsnr = std::min(worstPsnr, psnr(pattern.data(), out.data(), size, 2, 1));
            }
            pool.give(std::move(payload));
        }
        // The budget is in bytes per pixel; at 640 by 360 it is multiplied by 230400.
        const double limit = budget * 640 * 360;
        QVERIFY2(settled <= limit, qPrintable(QStringLiteral("%1 bytes a frame, budget %2").arg(settled).arg(limit)));
        // The lower bound catches an encoder that stays within the budget by throwing away far
        // more of the picture than it has to.
        QVERIFY2(settled >= 0.4 * limit, qPrintable(QStringLiteral("%1 bytes a frame, budget %2").arg(settled).arg(limit)));
        QVERIFY2(worstPsnr >= lowestPsnr, qPrintable(QString::number(worstPsnr)));
    }

    // What a peer may send: every damage is refused, none is read past.
    void damagedPayloadIsRefused_data()
    {
        QTest::addColumn<QString>("damage");
        // clang-format off
        QTest::newRow("cut in the header") << "cut 6";
        QTest::newRow("cut in the last stripe") << "cut -100";
        QTest::newRow("one byte more") << "grow 1";
        QTest::newRow("another stripe count") << "count";
        QTest::newRow("alpha flag on UYVY") << "alpha";
        QTest::newRow("a stripe's size beyond the payload") << "size";
        QTest::newRow("garbage in the bit stream") << "garbage";
        QTest::newRow("all garbage") << "all";
        // clang-format on
    }

    // Damages a copy of a good payload in one way per row, expects a refusal, then gives the same
    // decoder the undamaged payload, so that nothing left over from the failure may disturb the
    // next picture.
    void damagedPayloadIsRefused()
    {
        QFETCH(QString, damage);
        const auto v = fields(640, 600, NDIlib_FourCC_video_type_UYVY);
        TestPattern pattern(640, 600, v.fourcc);
        pattern.render(3);
        VideoEncoder encoder;
        BufferPool pool;
        Buffer payload;
        const auto bytes = encoder.encode(v, pattern.data(), pool, payload);
        QVERIFY(bytes);
        // A copy, because the original is needed again at the end. It is copied once more before
        // decoding, since a vector made shorter by resize keeps its old capacity.
        std::vector<uint8_t> wire(payload.bytes.get(), payload.bytes.get() + *bytes);
        const QStringList words = damage.split(' ');
        std::mt19937 random(3);
        // A positive number is the length to keep, a negative one the bytes to drop: size_t(-100)
        // wraps, and adding it to 5000 gives 4900. The "garbage" case leaves the header and the 8
        // bytes after it intact, so the damage gets past the header checks and reaches the bit
        // stream decoder.
        if (words[0] == "cut")
            wire.resize(words[1].toInt() > 0 ? size_t(words[1].toInt()) : wire.size() + size_t(words[1].toInt()));
        else if (words[0] == "grow")
            wire.push_back(0);
        else if (words[0] == "count")
            wire[0] += 1;
        else if (words[0] == "alpha")
            wire[2] = 1;
        else if (words[0] == "size")
            wire[7] = 0x7f;
        else if (words[0] == "garbage")
            for (size_t i = compressed::headerBytes(compressed::stripes(600).count) + 8; i < wire.size(); ++i)
                wire[i] = uint8_t(random());
        else
            for (auto &b : wire)
                b = uint8_t(random());
        // Exactly as long as the payload: any read beyond shows under the address sanitizer.
        std::vector<uint8_t> exact(wire);
        std::vector<uint8_t> out(size_t(v.lineStride) * 600);
        VideoDecoder decoder;
        QVERIFY(!decoder.decode(v, exact.data(), exact.size(), out.data()));
        // And the decoder still decodes the next good picture.
        QVERIFY(decoder.decode(v, payload.bytes.get(), *bytes, out.data()));
    }

    // The table of the decision. Compression needs a version 2 hello that lists the encoding and a
    // sender not set to raw; on this host one side must also ask for it, while on another host
    // that is not needed.
    void encodingForConnection_data()
    {
        using Codec = RuntimeConfig::Codec;
        QTest::addColumn<int>("helloVersion");
        QTest::addColumn<int>("encodings");
        QTest::addColumn<bool>("onThisHost");
        QTest::addColumn<Codec>("sender");
        QTest::addColumn<bool>("compressed");
        // Two kinds of receiver: one that can take compressed video, and one that also wants it
        // from a sender on its own host.
        const int takes = wire::kAcceptsSpeedHq;
        const int asksHere = wire::kAcceptsSpeedHq | wire::kCompressOnThisHost;
        // clang-format off
        QTest::newRow("this host") << 2 << takes << true << Codec::Auto << false;
        QTest::newRow("another host") << 2 << takes << false << Codec::Auto << true;
        QTest::newRow("another host, receiver says raw") << 2 << 0 << false << Codec::Auto << false;
        QTest::newRow("another host, sender says raw") << 2 << takes << false << Codec::Raw << false;
        QTest::newRow("this host, receiver asks") << 2 << asksHere << true << Codec::Auto << true;
        QTest::newRow("this host, sender asks") << 2 << takes << true << Codec::SpeedHq << true;
        QTest::newRow("sender asks, receiver says raw") << 2 << 0 << true << Codec::SpeedHq << false;
        QTest::newRow("receiver asks, sender says raw") << 2 << asksHere << true << Codec::Raw << false;
        // Everything but the version speaks for compression here, so the version alone must
        // decide.
        QTest::newRow("older receiver on another host") << 1 << asksHere << false << Codec::SpeedHq << false;
        // clang-format on
    }

    void encodingForConnection()
    {
        QFETCH(int, helloVersion);
        QFETCH(int, encodings);
        QFETCH(bool, onThisHost);
        QFETCH(RuntimeConfig::Codec, sender);
        QFETCH(bool, compressed);
        wire::Hello hello;
        hello.version = uint16_t(helloVersion);
        hello.encodings = uint16_t(encodings);
        hello.sourceName = "A (B)";
        // Through the bytes, as the sender reads it.
        const auto fixed = wire::encodeHelloFixed(hello);
        wire::Hello read;
        // Only the fixed part is parsed; the name travels behind it and has no say in the choice.
        QVERIFY(wire::parseHelloFixed(fixed.data(), fixed.size(), read));
        QCOMPARE(SenderConnection::videoEncodingFor(read, onThisHost, sender),
                 compressed ? wire::Encoding::SpeedHq : wire::Encoding::Raw);
    }

    // Two processes of this host: raw unless either side asks, never against a "raw".
    void negotiatedBetweenProcesses_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QString>("receiver");
        QTest::addColumn<QString>("fourcc");
        QTest::addColumn<QString>("encoding");
        // clang-format off
        QTest::newRow("this host: raw") << "" << "" << "UYVY" << "raw";
        QTest::newRow("receiver asks") << "" << "speedhq" << "UYVY" << "speedhq";
        QTest::newRow("sender asks") << "speedhq" << "auto" << "UYVY" << "speedhq";
        QTest::newRow("sender asks, receiver says raw") << "speedhq" << "raw" << "UYVY" << "raw";
        QTest::newRow("receiver asks, sender says raw") << "raw" << "speedhq" << "UYVY" << "raw";
        QTest::newRow("BGRA keeps its alpha") << "" << "speedhq" << "BGRA" << "speedhq";
        // clang-format on
    }

    // Starts a sender and a receiver as processes of their own, each with its own codec setting,
    // and reads the result from the receiver's printed report.
    void negotiatedBetweenProcesses()
    {
        QFETCH(QString, sender);
        QFETCH(QString, receiver);
        QFETCH(QString, fourcc);
        QFETCH(QString, encoding);
        ProbeProcess source;
        const QString name = source.startSender(QStringLiteral("Codec"), {"--fourcc", fourcc, "--size", "960x540"},
                                                codecEnvironment(sender));
        QVERIFY(!name.isEmpty());
        QByteArray out;
        const int rc =
            ProbeProcess::run({"--source", name, "--seconds", "3", "--check"}, out, 30000, codecEnvironment(receiver));
        QVERIFY2(rc == 0, out.constData());
        // Every second that received something says how.
        const auto lines =
            QRegularExpression(QStringLiteral(" frames=[1-9].* encoding=(\\w+) mbps=([0-9.]+) path=\\w+\n"))
                .globalMatch(QString::fromUtf8(out));
        int seconds = 0;
        // The pattern asks for a frame count that does not begin with 0, so seconds without
        // frames, such as those before the connection stands, are passed over. The dot does not
        // match a line break, so each match stays within one line.
        for (auto it = lines; it.hasNext(); ++seconds)
            QCOMPARE(it.next().captured(1), encoding);
        // With no matching line the loop above would have compared nothing and passed.
        QVERIFY2(seconds >= 1, out.constData());
        const auto summary =
            QRegularExpression(QStringLiteral("compressed=(\\d+) psnr_min_db=([0-9.]+)")).match(QString::fromUtf8(out));
        // The quality summary must appear exactly when video was compressed; its presence on a raw
        // connection is an error too.
        QCOMPARE(summary.hasMatch(), encoding == "speedhq");
        if (summary.hasMatch())
            QVERIFY2(summary.captured(2).toDouble() >= 40.0, out.constData());
        QVERIFY(out.contains(" mismatched=0 path="));
    }

    // A sender that compresses for whoever takes it: never for a receiver of the
    // first version, nor for one whose hello does not list it.
    void olderReceiverGetsRaw_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<int>("encodings");
        QTest::addColumn<bool>("compressed");
        // clang-format off
        QTest::newRow("version 1") << 1 << int(wire::kAcceptsSpeedHq | wire::kCompressOnThisHost) << false;
        QTest::newRow("version 2, raw only") << 2 << 0 << false;
        QTest::newRow("version 2, takes SpeedHQ") << 2 << int(wire::kAcceptsSpeedHq) << true;
        // clang-format on
    }

    // Speaks the protocol by hand through firstVideoEncoding, because the hello needs a version
    // and encodings of the test's choosing.
    void olderReceiverGetsRaw()
    {
        QFETCH(int, version);
        QFETCH(int, encodings);
        QFETCH(bool, compressed);
        // The library is used in this process as well, for the discovery in portOf.
        QVERIFY(NDIlib_initialize());
        ProbeProcess source;
        // Sender and test share a host, where raw is the default. Setting the sender to speedhq
        // makes compression the expected choice, so a raw frame can only be due to the hello.
        const QString name = source.startSender(QStringLiteral("Old"), {}, codecEnvironment("speedhq"));
        QVERIFY(!name.isEmpty());
        const uint16_t port = portOf(name);
        QVERIFY(port != 0);
        wire::Hello hello;
        hello.version = uint16_t(version);
        hello.encodings = uint16_t(encodings);
        hello.sourceName = name.toStdString();
        const auto encoding = firstVideoEncoding(port, hello);
        QVERIFY(encoding);
        QCOMPARE(*encoding, compressed ? wire::Encoding::SpeedHq : wire::Encoding::Raw);
    }

    void codecSetting_data()
    {
        using Codec = RuntimeConfig::Codec;
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<Codec>("codec");
        QTest::addColumn<bool>("warned");
        // clang-format off
        QTest::newRow("unset") << QByteArray() << Codec::Auto << false;
        QTest::newRow("auto") << QByteArray("auto") << Codec::Auto << false;
        QTest::newRow("raw") << QByteArray("raw") << Codec::Raw << false;
        QTest::newRow("speedhq") << QByteArray("speedhq") << Codec::SpeedHq << false;
        // A value that is not known falls back to automatic choice and is reported, rather than
        // stopping the program.
        QTest::newRow("unknown") << QByteArray("h264") << Codec::Auto << true;
        // clang-format on
    }

    void codecSetting()
    {
        QFETCH(QByteArray, value);
        QFETCH(RuntimeConfig::Codec, codec);
        QFETCH(bool, warned);
        std::string warning;
        // An unset variable is a null pointer, as getenv returns it. constData() of a null
        // QByteArray points to an empty string instead, so the null has to be passed on
        // explicitly.
        QCOMPARE(RuntimeConfig::parseCodec(value.isNull() ? nullptr : value.constData(), &warning), codec);
        // The warning must be set for the unknown value and stay empty for the others, the unset
        // one included.
        QCOMPARE(!warning.empty(), warned);
    }
};

// The class is declared in a source file, so the moc output is included after it, where the full
// definition is visible.
HLR_TEST_MAIN(NdiCodecTest)
#include "tst_ndicodec.moc"
