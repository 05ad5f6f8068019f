// The parsers of the wire format and of discovery entries, and the picture
// reduction, on buffers built by the test.
#include "HostDirectory.h"
#if HLR_HAVE_AVAHI
#include "DnsSdDirectory.h"
#endif
#include "Groups.h"
#include "RuntimeConfig.h"
#include "Scaler.h"
#include "TestEnvironment.h"
#include "WireFormat.h"

#include "ndiruntime/ndi.h"

using namespace ndirt;

// Lets a whole header be a column of a data table. The macro has to stand outside any namespace,
// hence the qualified name.
Q_DECLARE_METATYPE(ndirt::wire::MessageHeader)

namespace {

// Builds a header that is valid as long as the caller's geometry and payload size agree. The size
// is taken as 64 bits so that callers can multiply freely, then narrowed to the 32 bits of the
// field.
wire::MessageHeader video(int width, int height, uint32_t fourcc, int stride, uint64_t dataSize)
{
    wire::MessageHeader h;
    h.type = wire::MessageType::Video;
    h.sequence = 42;
    // Negative, to show that the sign survives the encoding; the timestamp below needs more than
    // 32 bits for the same kind of reason.
    h.timecode = -5;
    h.timestamp = 17000000000000000;
    // Filled by position: width, height, FourCC, stride, frame rate as 60000/1001, aspect ratio
    // and frame format.
    h.video = {width, height, fourcc, stride, 60000, 1001, 1.5f, 1};
    h.dataSize = uint32_t(dataSize);
    return h;
}

// The audio is planar float: the stride is the bytes of one channel, and a matching payload is
// channels times stride.
wire::MessageHeader audio(int channels, int samples, int stride, uint64_t dataSize)
{
    wire::MessageHeader h;
    h.type = wire::MessageType::Audio;
    h.sequence = 7;
    h.audio = {48000, channels, samples, NDIlib_FourCC_audio_type_FLTP, stride};
    h.dataSize = uint32_t(dataSize);
    return h;
}

// Encodes and parses again. The bad headers go through it too, so a refusal by the parser shows as
// an empty optional.
std::optional<wire::MessageHeader> roundTrip(const wire::MessageHeader &h)
{
    const auto bytes = wire::encodeHeader(h);
    return wire::parseHeader(bytes.data(), bytes.size());
}

} // namespace

// Nothing here needs a network or a running sender: each test hands bytes, strings or pixels
// straight to a parser, formatter or scaler. Most are tables of one valid case beside near misses,
// so the row's name tells which rule broke.
class TestNdiWire : public QObject
{
    Q_OBJECT

private slots:
    void headersRoundTrip()
    {
        // UYVY takes 2 bytes a pixel, so a row of 1920 is 3840 bytes and the picture 4147200.
        const auto v = roundTrip(video(1920, 1080, NDIlib_FourCC_video_type_UYVY, 3840, 3840ull * 1080));
        QVERIFY(v);
        QCOMPARE(v->sequence, 42u);
        QCOMPARE(v->timecode, -5);
        QCOMPARE(v->timestamp, 17000000000000000);
        QCOMPARE(v->video.xres, 1920);
        QCOMPARE(v->video.frameRateN, 60000);
        QCOMPARE(v->video.frameRateD, 1001);
        QCOMPARE(v->video.aspect, 1.5f);
        QCOMPARE(v->dataSize, 3840u * 1080);
        // 1602 samples of 4 bytes make a channel stride of 6408, and two channels a payload of
        // 12816, which is 1602 * 8.
        const auto a = roundTrip(audio(2, 1602, 1602 * 4, 1602 * 8));
        QVERIFY(a);
        QCOMPARE(a->audio.samples, 1602);
        QCOMPARE(a->audio.channelStride, 1602 * 4);
    }

    // Where possible the other fields agree with the broken one, so that the refusal comes from
    // the rule named by the row and not from a payload that no longer fits.
    void badHeadersAreRefused_data()
    {
        QTest::addColumn<wire::MessageHeader>("header");
        const auto uyvy = NDIlib_FourCC_video_type_UYVY;
        const auto bgrx = NDIlib_FourCC_video_type_BGRX;
        // clang-format off
        QTest::newRow("zero width") << video(0, 2, uyvy, 4, 8);
        QTest::newRow("negative height") << video(2, -2, uyvy, 4, 8);
        // 80000 is exactly 20000 pixels of 4 bytes, in one row, so only the width is out of range.
        QTest::newRow("width beyond bound") << video(20000, 1, bgrx, 80000, 80000);
        // UYVY stores pixels in pairs of 4 bytes. 101 pixels need 51 pairs, or 204 bytes, so 202
        // is too short although it is 101 * 2.
        QTest::newRow("stride below UYVY row") << video(101, 2, uyvy, 202, 404);
        // 100 pixels of 4 bytes need 400; the payload is twice the short stride and so agrees with
        // it.
        QTest::newRow("stride below BGRX row") << video(100, 2, bgrx, 399, 798);
        // The stride is a multiple of 4 and far longer than 16 pixels need, so only the upper
        // bound can refuse it.
        QTest::newRow("stride beyond bound") << video(16, 2, bgrx, (1 << 20) + 4, ((1 << 20) + 4) * 2);
        // 64 * 16 is 1024 bytes. This row and the next are one byte below and above, so the
        // payload must match exactly when it is not compressed.
        QTest::newRow("payload short of geometry") << video(16, 16, bgrx, 64, 64 * 16 - 1);
        QTest::newRow("payload beyond geometry") << video(16, 16, bgrx, 64, 64 * 16 + 1);
        // 65536 * 16384 is 1073741824 bytes, a size that still fits in 32 bits, so a check for
        // overflow alone would not catch it.
        QTest::newRow("geometry beyond bound") << video(16384, 16384, bgrx, 65536, 0);
        QTest::newRow("unknown FourCC") << video(16, 16, NDI_FOURCC('N', 'V', '1', '2'), 64, 1024);
        // clang-format on
        auto field = video(16, 16, bgrx, 64, 1024);
        field.video.frameFormat = 9;
        // clang-format off
        QTest::newRow("unknown frame format") << field;
        // No channel times 400 is 0, so the empty payload is consistent and the count itself has
        // to be refused.
        QTest::newRow("no channel") << audio(0, 100, 400, 0);
        // The payload is the full 65 * 400, leaving the channel count as the only fault.
        QTest::newRow("too many channels") << audio(65, 100, 400, 400 * 65);
        QTest::newRow("no sample") << audio(2, 0, 0, 0);
        // One sample more than 1048576, with stride and payload computed to match.
        QTest::newRow("too many samples") << audio(1, (1 << 20) + 1, ((1 << 20) + 1) * 4, ((1 << 20) + 1) * 4);
        // 100 samples of 4 bytes need 400 bytes a channel; 399 is one short, and 798 agrees with
        // it.
        QTest::newRow("channel stride short") << audio(2, 100, 399, 798);
        // Two channels of 400 make 800, so this payload is one byte too long.
        QTest::newRow("audio payload mismatch") << audio(2, 100, 400, 801);
        // clang-format on
        auto rate = audio(2, 100, 400, 800);
        rate.audio.sampleRate = 0;
        // clang-format off
        QTest::newRow("no sample rate") << rate;
        // clang-format on
        auto interleaved = audio(2, 100, 400, 800);
        interleaved.audio.fourcc = NDI_FOURCC('F', 'L', 'T', '1');
        // clang-format off
        QTest::newRow("unknown audio FourCC") << interleaved;
        // clang-format on
        auto metadata = video(2, 2, uyvy, 4, 8);
        // The picture is valid, 2 rows of 4 bytes, and only the announced metadata size is too
        // large. No metadata needs to exist: the header alone is refused.
        metadata.metadataSize = wire::kMaxMetadataBytes + 1;
        // clang-format off
        QTest::newRow("metadata beyond bound") << metadata;
        // clang-format on
        wire::MessageHeader keepAlive;
        // A header left at its defaults is a keep-alive, which may not carry any payload.
        keepAlive.dataSize = 1;
        // clang-format off
        QTest::newRow("keep-alive with payload") << keepAlive;
        // clang-format on
        auto encoding = video(2, 2, uyvy, 4, 8);
        // The cast gives the field a value outside the known encodings, as bytes from a peer
        // could.
        encoding.encoding = wire::Encoding(2);
        // clang-format off
        QTest::newRow("unknown encoding") << encoding;
        // clang-format on
        // A compressed picture: the decoded geometry, at most its size in payload.
        auto compressed = [&](int width, int stride, uint64_t dataSize) {
            auto h = video(width, 16, uyvy, stride, dataSize);
            h.encoding = wire::Encoding::SpeedHq;
            return h;
        };
        // clang-format off
        QTest::newRow("compressed, empty") << compressed(16, 32, 0);
        // 513 bytes, one more than the uncompressed picture.
        QTest::newRow("compressed, beyond the picture") << compressed(16, 32, 32 * 16 + 1);
        // 16 UYVY pixels need 32 bytes. A stride of 64 would be accepted for a plain picture with
        // a matching payload, but a compressed one must have no padding.
        QTest::newRow("compressed, padded stride") << compressed(16, 64, 100);
        // clang-format on
        auto compressedAudio = audio(2, 100, 400, 800);
        // Without this the header is valid, 2 channels of 400 bytes; compression is accepted for
        // pictures only.
        compressedAudio.encoding = wire::Encoding::SpeedHq;
        // clang-format off
        QTest::newRow("compressed audio") << compressedAudio;
        // clang-format on
    }

    void compressedHeaderRoundTrips()
    {
        auto h = video(1920, 1080, NDIlib_FourCC_video_type_UYVY, 3840, 1);
        h.encoding = wire::Encoding::SpeedHq;
        // Both ends of the accepted range: a single byte, and 4147200 bytes, the whole
        // uncompressed picture.
        for (const uint64_t size : {uint64_t(1), uint64_t(3840) * 1080}) {
            h.dataSize = uint32_t(size);
            const auto parsed = roundTrip(h);
            QVERIFY(parsed);
            QCOMPARE(parsed->encoding, wire::Encoding::SpeedHq);
            QCOMPARE(parsed->dataSize, uint32_t(size));
        }
    }

    void badHeadersAreRefused()
    {
        QFETCH(wire::MessageHeader, header);
        QVERIFY(!roundTrip(header));
    }

    void unknownMessageTypeIsRefused()
    {
        auto bytes = wire::encodeHeader(video(2, 2, NDIlib_FourCC_video_type_UYVY, 4, 8));
        // The message type is in the first byte. It is overwritten after encoding, so the rest of
        // the header remains that of a valid picture.
        bytes[0] = 7;
        QVERIFY(!wire::parseHeader(bytes.data(), bytes.size()));
        QVERIFY(!wire::parseHeader(bytes.data(), bytes.size() - 1));
    }

    // Versions 1 and 2 are accepted, 0 and 3 are not. The rows with a bad name use version 1, so
    // the version cannot be the cause of the refusal.
    void hello_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("valid");
        // clang-format off
        QTest::newRow("accepted") << QByteArray("STUDIO-PC (Caméra 1)") << 2 << true;
        QTest::newRow("older version") << QByteArray("A (B)") << 1 << true;
        QTest::newRow("newer version") << QByteArray("A (B)") << 3 << false;
        QTest::newRow("no version") << QByteArray("A (B)") << 0 << false;
        QTest::newRow("empty name") << QByteArray() << 1 << false;
        QTest::newRow("control character") << QByteArray("A\n(B)") << 1 << false;
        // 0xC3 opens a two-byte character, but 0x28 is a plain parenthesis and cannot continue it.
        QTest::newRow("invalid UTF-8") << QByteArray("A (\xc3\x28)") << 1 << false;
        // 0xC0 0xAF is "/" written in two bytes instead of one, a form UTF-8 forbids.
        QTest::newRow("overlong UTF-8") << QByteArray("A (\xc0\xaf)") << 1 << false;
        QTest::newRow("name beyond bound") << QByteArray(int(wire::kMaxNameBytes) + 1, 'a') << 1 << false;
        // clang-format on
    }

    // A greeting is read in two steps: the fixed part gives the length of the name, then the name
    // is checked by itself. Both fill the same Hello, and a row is valid only if both succeed.
    void hello()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, version);
        QFETCH(bool, valid);
        wire::Hello out;
        out.version = uint16_t(version);
        out.bandwidth = 0;
        out.colorFormat = 1;
        // Both flags are sent whatever the version, so that the checks below can tell whether the
        // parser honours or ignores them.
        out.encodings = wire::kAcceptsSpeedHq | wire::kCompressOnThisHost;
        out.sourceName = name.toStdString();
        auto fixed = wire::encodeHelloFixed(out);
        // A version 1 receiver sent nothing there: whatever is there means nothing.
        if (version == 1)
            fixed[6] = fixed[7] = 0xff;
        wire::Hello in;
        // Compared for refused versions as well: the parser must report what the peer speaks even
        // when it returns nothing.
        uint16_t seen = 0;
        const auto length = wire::parseHelloFixed(fixed.data(), fixed.size(), in, &seen);
        QCOMPARE(seen, uint16_t(version));
        // The order matters: the length is an empty optional when the fixed part is refused, and
        // && stops before it is read.
        const bool parsed =
            length && *length == size_t(name.size())
            && wire::parseHelloName(reinterpret_cast<const uint8_t *>(name.constData()), size_t(name.size()), in);
        QCOMPARE(parsed, valid);
        if (valid) {
            QCOMPARE(in.bandwidth, 0);
            QCOMPARE(QByteArray::fromStdString(in.sourceName), name);
            // For version 1 the two bytes were set to 0xff, yet no encoding may be read from them;
            // from version 2 on they count.
            QCOMPARE(in.accepts(wire::Encoding::SpeedHq), version >= 2);
            QCOMPARE(bool(in.encodings & wire::kCompressOnThisHost), version >= 2);
        }
        // A changed copy of the fixed part: one wrong byte in the magic must be enough, even where
        // version and name are good.
        auto wrongMagic = fixed;
        wrongMagic[1] = 'X';
        QVERIFY(!wire::parseHelloFixed(wrongMagic.data(), wrongMagic.size(), in));
    }

    // A tally is 8 bytes: a magic of 4, one byte of flags and 3 reserved bytes. The lengths are
    // given explicitly because the literals contain NUL bytes, at which QByteArray would otherwise
    // stop.
    void tally_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("expected"); // -1 refused, else bit 0 programme, bit 1 preview
        // clang-format off
        QTest::newRow("neither") << QByteArray("HLRT\0\0\0\0", 8) << 0;
        QTest::newRow("programme") << QByteArray("HLRT\x01\0\0\0", 8) << 1;
        QTest::newRow("preview") << QByteArray("HLRT\x02\0\0\0", 8) << 2;
        QTest::newRow("both") << QByteArray("HLRT\x03\0\0\0", 8) << 3;
        // 0x05 is programme plus bit 2, which has no meaning. The message is refused whole instead
        // of being read as programme.
        QTest::newRow("unknown flag") << QByteArray("HLRT\x05\0\0\0", 8) << -1;
        // The stray 1 is in byte 6, one of the reserved bytes, which have to be zero.
        QTest::newRow("reserved byte set") << QByteArray("HLRT\x01\0\x01\0", 8) << -1;
        QTest::newRow("wrong magic") << QByteArray("HLRN\x01\0\0\0", 8) << -1;
        QTest::newRow("short") << QByteArray("HLRT\x01\0\0", 7) << -1;
        // clang-format on
    }

    void tally()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, expected);
        const auto parsed =
            wire::parseTally(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
        // Folds the result into one number to compare: programme adds 1, preview adds 2, and -1
        // stands for a refusal, which no pair of flags can give.
        QCOMPARE(parsed ? int(parsed->program) | (int(parsed->preview) << 1) : -1, expected);
        if (parsed) {
            // Whatever is accepted must encode to the very bytes it was read from, so each state
            // has one form on the wire.
            const auto again = wire::encodeTally(*parsed);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(again.data()), int(again.size())), bytes);
        }
    }

    // What senders and finders are given as groups, as announced and compared.
    void groupsFromSettings_data()
    {
        QTest::addColumn<QByteArray>("given");
        QTest::addColumn<QByteArray>("announced");
        // clang-format off
        QTest::newRow("none") << QByteArray() << QByteArray("public");
        QTest::newRow("empty") << QByteArray("") << QByteArray("public");
        // Spaces around a name go and the one inside "Studio A" stays; the empty entry after the
        // last comma is dropped.
        QTest::newRow("trimmed") << QByteArray(" Studio A , b.2_x-y ,") << QByteArray("Studio A,b.2_x-y");
        // The first spelling is the one kept.
        QTest::newRow("repeat ignoring case") << QByteArray("a,A, a") << QByteArray("a");
        // Each bad name is dropped by itself: "no!", "é" and "a;b" go, while "ok" stays.
        QTest::newRow("refused characters") << QByteArray("ok,no!,é,a;b") << QByteArray("ok");
        // When no name survives, the result is "public", the same as when none was given.
        QTest::newRow("none valid") << QByteArray("no!,\x01") << QByteArray("public");
        // 25 bytes is one too many, and the good name after it is still taken; the next row shows
        // that 24 is allowed.
        QTest::newRow("too long") << QByteArray(25, 'x') + ",y" << QByteArray("y");
        QTest::newRow("longest") << QByteArray(24, 'x') << QByteArray(24, 'x');
        // The ninth is left out and the first eight keep their order.
        QTest::newRow("at most eight") << QByteArray("1,2,3,4,5,6,7,8,9") << QByteArray("1,2,3,4,5,6,7,8");
        // clang-format on
    }

    void groupsFromSettings()
    {
        QFETCH(QByteArray, given);
        QFETCH(QByteArray, announced);
        // A null QByteArray stands for a setting that is absent. constData() would give a pointer
        // to an empty string, so nullptr has to be passed explicitly.
        const Groups groups = Groups::parse(given.isNull() ? nullptr : given.constData());
        QCOMPARE(QByteArray::fromStdString(groups.text()), announced);
        // Comparing with the upper-case form shows that groups meet regardless of case.
        QVERIFY(groups.meets(Groups::parse(announced.toUpper().constData())));
        // No setting parses as "public", so only rows that ended up as "public" may meet it.
        QCOMPARE(groups.meets(Groups::parse(nullptr)), announced == "public");
    }

    // Groups travel in both announcements; a sender in none announces nothing,
    // as senders of earlier versions did, and reads as "public".
    void groupsInAnnouncements_data()
    {
        QTest::addColumn<QByteArray>("groups");
        QTest::newRow("public") << QByteArray();
        QTest::newRow("two") << QByteArray("a,Studio B");
    }

    void groupsInAnnouncements()
    {
        QFETCH(QByteArray, groups);
        // Filled by position: name, host, port and pid, with the last two members left empty.
        SourceRecord sent{"PC (Cam 1)", "127.0.0.1", 5960, 1234, {}, {}};
        sent.groups = groups.toStdString();
        const std::string entry = HostDirectory::formatEntry(sent);
        // A sender without groups writes no "groups=" line at all.
        QCOMPARE(QByteArray::fromStdString(entry).contains("groups="), !groups.isEmpty());
        const auto local = HostDirectory::parseEntry(entry);
        QVERIFY(local);
        QCOMPARE(QByteArray::fromStdString(local->groups), groups);
#if HLR_HAVE_AVAHI
        const auto txt = DnsSdDirectory::txtFor(sent, "prod", "PC");
        // The record is parsed with the domain it was published in, "prod"; with another one it
        // would be refused before its groups could be compared.
        const auto network = DnsSdDirectory::parseService("PC (Cam 1)", txt, "10.0.0.2", 5960, "prod");
        QVERIFY(network);
        QCOMPARE(QByteArray::fromStdString(network->groups), groups);
        // The largest groups allowed fit in a TXT string.
        sent.groups = std::string(8 * 25 - 1, 'x');
        // Eight names of 24 bytes and seven commas make 199 bytes. txtFor() returns an empty list
        // when it cannot announce a record, so a non-empty one means that it fitted.
        QVERIFY(!DnsSdDirectory::txtFor(sent, "prod", "PC").empty());
#endif
    }

    // An entry is a header line, then name, port and pid in that order, then optionally groups,
    // each line ended by a newline. The parser allows no other line and no other order.
    void discoveryEntries_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("valid");
        // clang-format off
        QTest::newRow("written by a sender")
            << QByteArray::fromStdString(HostDirectory::formatEntry({"PC (Cam 1)", "127.0.0.1", 5960, 1234, {}, {}})) << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("other header") << QByteArray("HLRNDI 2\nname=A (B)\nport=1\npid=1\n") << false;
        // The final newline shows that the entry is complete: without it "pid=1" could be the
        // start of a longer number.
        QTest::newRow("no final newline") << QByteArray("HLRNDI 1\nname=A (B)\nport=1\npid=1") << false;
        QTest::newRow("extra line") << QByteArray("HLRNDI 1\nname=A (B)\nport=1\npid=1\nx=1\n") << false;
        QTest::newRow("groups")
            << QByteArray("HLRNDI 1\nname=PC (Cam 1)\nport=5960\npid=1234\ngroups=a\n") << true;
        QTest::newRow("groups then more")
            << QByteArray("HLRNDI 1\nname=PC (Cam 1)\nport=5960\npid=1234\ngroups=a\nx=1\n") << false;
        // The keys are all there, but their order is part of the format.
        QTest::newRow("keys swapped") << QByteArray("HLRNDI 1\nport=1\nname=A (B)\npid=1\n") << false;
        QTest::newRow("port zero") << QByteArray("HLRNDI 1\nname=A (B)\nport=0\npid=1\n") << false;
        // 65535 is the largest port. 65536 would become 0 if it were cut down to 16 bits
        // unchecked.
        QTest::newRow("port too big") << QByteArray("HLRNDI 1\nname=A (B)\nport=65536\npid=1\n") << false;
        // Numbers have one accepted spelling, so the sign here and the leading zero in the next
        // row are refused although both could be read as 80.
        QTest::newRow("port with sign") << QByteArray("HLRNDI 1\nname=A (B)\nport=+80\npid=1\n") << false;
        QTest::newRow("leading zero") << QByteArray("HLRNDI 1\nname=A (B)\nport=080\npid=1\n") << false;
        QTest::newRow("no pid") << QByteArray("HLRNDI 1\nname=A (B)\nport=80\npid=\n") << false;
        QTest::newRow("empty name") << QByteArray("HLRNDI 1\nname=\nport=80\npid=1\n") << false;
        // 0xFF and 0xFE occur nowhere in UTF-8.
        QTest::newRow("bad UTF-8 name") << QByteArray("HLRNDI 1\nname=\xff\xfe\nport=80\npid=1\n") << false;
        // clang-format on
        static const char withNul[] = "HLRNDI 1\nname=A\0B\nport=80\npid=1\n";
        // clang-format off
        QTest::newRow("NUL in name") << QByteArray(withNul, sizeof withNul - 1) << false;
        // clang-format on
    }

    // The text is passed with its length, so a NUL inside the name reaches the parser instead of
    // ending the string there.
    void discoveryEntries()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, valid);
        const auto record = HostDirectory::parseEntry(text.toStdString());
        QCOMPARE(bool(record), valid);
        // The accepted rows must all describe this same record, since its values are fixed here
        // and not in the table.
        if (valid) {
            QCOMPARE(QByteArray::fromStdString(record->name), QByteArray("PC (Cam 1)"));
            QCOMPARE(record->port, uint16_t(5960));
            QCOMPARE(record->pid, 1234);
        }
    }

#if HLR_HAVE_AVAHI
    // Network announcements: what a sender publishes is accepted; anything
    // else from the network is refused whole.
    void networkAnnouncements_data()
    {
        QTest::addColumn<QString>("instance");
        QTest::addColumn<QStringList>("txt");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("valid");
        const SourceRecord sent{"PC (Cam 1)", "127.0.0.1", 5960, 0, {}, {}};
        // The strings come from txtFor() itself, so the rows below start from what a sender really
        // publishes and change one thing.
        QStringList published;
        for (const auto &entry : DnsSdDirectory::txtFor(sent, "prod", "PC"))
            published << QString::fromStdString(entry);
        const QString ok = QStringLiteral("PC (Cam 1)");
        // Returns a copy without the given key. Rows that replace a value first remove the key and
        // then append it, so that no earlier entry is left beside the new one.
        auto without = [&](const char *key) {
            QStringList txt = published;
            txt.removeIf([&](const QString &e) { return e.startsWith(QLatin1String(key) + '='); });
            return txt;
        };
        // clang-format off
        QTest::newRow("published") << ok << published << "10.0.0.2" << 5960 << true;
        // The keys are found in upper, lower and mixed case, and the second version entry does not
        // get the record refused.
        QTest::newRow("keys in capitals, first one counts")
            << ok << QStringList{"V=1", "DOMAIN=prod", "machine=PC", "Name=PC (Cam 1)", "v=2"} << "10.0.0.2" << 5960
            << true;
        // DNS-SD renames an instance whose name is taken. The record then has the new name, while
        // its sender name still comes from the TXT strings.
        QTest::newRow("renamed by DNS-SD") << "PC (Cam 1) #2" << published << "10.0.0.2" << 5960 << true;
        QTest::newRow("no version") << ok << without("v") << "10.0.0.2" << 5960 << false;
        QTest::newRow("newer version") << ok << (without("v") << "v=2") << "10.0.0.2" << 5960 << true;
        QTest::newRow("version not spoken") << ok << (without("v") << "v=3") << "10.0.0.2" << 5960 << false;
        // A key with no "=" is allowed in a TXT record, but a version has to have a value.
        QTest::newRow("version without value") << ok << (without("v") << "v") << "10.0.0.2" << 5960 << false;
        QTest::newRow("no domain") << ok << without("domain") << "10.0.0.2" << 5960 << false;
        QTest::newRow("other domain") << ok << (without("domain") << "domain=other") << "10.0.0.2" << 5960 << false;
        QTest::newRow("no name") << ok << without("name") << "10.0.0.2" << 5960 << false;
        QTest::newRow("name with a control character")
            << ok << (without("name") << "name=PC (Cam\x01)") << "10.0.0.2" << 5960 << false;
        QTest::newRow("instance with a control character")
            << QStringLiteral("PC (Cam\x1b)") << published << "10.0.0.2" << 5960 << false;
        // An instance name is a single DNS label, which holds at most 63 bytes; this one has 64.
        QTest::newRow("instance longer than a label") << QString(64, 'x') << published << "10.0.0.2" << 5960 << false;
        // "x=" and 254 letters make 256 bytes, one more than the length byte of a TXT string can
        // count.
        QTest::newRow("TXT string too long") << ok << (published << "x=" + QString(254, 'y')) << "10.0.0.2" << 5960
                                             << false;
        // clang-format on
        QStringList many = published;
        // Each string is short, 23 or 24 bytes, but with their length bytes the 60 of them add
        // 1490 bytes to the record, so it is the total that must be refused.
        for (int i = 0; i < 60; ++i)
            many << QStringLiteral("k%1=%2").arg(i).arg(QString(20, 'z'));
        // clang-format off
        QTest::newRow("TXT record too long") << ok << many << "10.0.0.2" << 5960 << false;
        QTest::newRow("port 0") << ok << published << "10.0.0.2" << 0 << false;
        QTest::newRow("unspecified address") << ok << published << "0.0.0.0" << 5960 << false;
        // A multicast address names a group of hosts, so it cannot be where one source is reached.
        QTest::newRow("multicast address") << ok << published << "224.0.0.251" << 5960 << false;
        // Only three parts: the address must be written in full.
        QTest::newRow("not an address") << ok << published << "10.0.0" << 5960 << false;
        // clang-format on
    }

    void networkAnnouncements()
    {
        QFETCH(QString, instance);
        QFETCH(QStringList, txt);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, valid);
        std::vector<std::string> strings;
        for (const auto &entry : txt)
            strings.push_back(entry.toStdString());
        const auto record = DnsSdDirectory::parseService(instance.toStdString(), strings, address.toStdString(),
                                                         uint16_t(port), "prod");
        QCOMPARE(bool(record), valid);
        if (valid) {
            QCOMPARE(QString::fromStdString(record->name), instance);
            // The sender name is the same for each accepted row, even the renamed one, whose
            // instance ends in "#2".
            QCOMPARE(QString::fromStdString(record->senderName()), QStringLiteral("PC (Cam 1)"));
            QCOMPARE(QString::fromStdString(record->url()), address + ':' + QString::number(port));
        }
    }

    void instanceNamesFitALabel_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("instance");
        // clang-format off
        QTest::newRow("short") << "PC (Cam)" << "PC (Cam)";
        QTest::newRow("63 bytes") << QString(63, 'a') << QString(63, 'a');
        // 70 bytes are cut to the 63 that a DNS label may hold.
        QTest::newRow("cut") << QString(70, 'a') << QString(63, 'a');
        // 62 ASCII bytes, then a two-byte character that would end at byte 64.
        QTest::newRow("not inside a character") << QString(62, 'a') + QStringLiteral("éé") << QString(62, 'a');
        // clang-format on
    }

    void instanceNamesFitALabel()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, instance);
        QCOMPARE(QString::fromStdString(DnsSdDirectory::instanceNameFor(fullName.toStdString())), instance);
    }

    // Lifetimes from 2 to 4500 seconds are accepted. Anything else gives the default of 120 with a
    // warning, except an absent or empty value, which gives it silently.
    void announcementLifetime_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<unsigned>("seconds");
        QTest::addColumn<bool>("warned");
        // clang-format off
        QTest::newRow("unset") << QByteArray() << 120u << false;
        QTest::newRow("empty") << QByteArray("") << 120u << false;
        QTest::newRow("shortest") << QByteArray("2") << 2u << false;
        QTest::newRow("longest") << QByteArray("4500") << 4500u << false;
        QTest::newRow("too short") << QByteArray("1") << 120u << true;
        QTest::newRow("too long") << QByteArray("4501") << 120u << true;
        QTest::newRow("negative") << QByteArray("-5") << 120u << true;
        // The number must take up the whole value: 30 is in range, but "30s" is not read as 30.
        QTest::newRow("trailing text") << QByteArray("30s") << 120u << true;
        // Twenty digits, more than 64 bits can hold; the value must be refused, not wrapped into
        // the range.
        QTest::newRow("overflow") << QByteArray("99999999999999999999") << 120u << true;
        // clang-format on
    }

    void announcementLifetime()
    {
        QFETCH(QByteArray, value);
        QFETCH(unsigned, seconds);
        QFETCH(bool, warned);
        std::string warning;
        QCOMPARE(RuntimeConfig::parseAnnounceTtl(value.isNull() ? nullptr : value.constData(), &warning), seconds);
        QCOMPARE(!warning.empty(), warned);
    }

    void longNamesAreNotAnnounced()
    {
        // The name is 305 bytes long, too long for one TXT string of 255. Nothing is announced
        // then, instead of a name cut short.
        const SourceRecord record{"PC (" + std::string(300, 'n') + ")", "127.0.0.1", 5960, 0, {}, {}};
        QVERIFY(DnsSdDirectory::txtFor(record, "prod", "PC").empty());
    }
#endif

    // The factor is the smallest whole number that brings the width to 640 or less, and it divides
    // both sides. PAL shows this: 720 is over the limit, so it is halved to 360 by 288, not scaled
    // to 640.
    void proxyGeometry_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<uint>("fourcc");
        QTest::addColumn<QSize>("proxy");
        const uint uyvy = NDIlib_FourCC_video_type_UYVY;
        const uint bgra = NDIlib_FourCC_video_type_BGRA;
        // clang-format off
        QTest::newRow("1080p") << QSize(1920, 1080) << uyvy << QSize(640, 360);
        QTest::newRow("2160p") << QSize(3840, 2160) << bgra << QSize(640, 360);
        QTest::newRow("720p") << QSize(1280, 720) << uyvy << QSize(640, 360);
        QTest::newRow("PAL") << QSize(720, 576) << uyvy << QSize(360, 288);
        // A factor of 4 gives 481 pixels: UYVY pairs need an even width.
        QTest::newRow("UYVY width kept even") << QSize(1926, 1080) << uyvy << QSize(480, 270);
        // A picture no wider than 640 keeps its size.
        QTest::newRow("small enough") << QSize(640, 480) << bgra << QSize(640, 480);
        // 16384 / 25 is 655, still too wide, so the factor is 26 and the width 630. One row
        // divided by 26 would leave none, so the height is held at 1.
        QTest::newRow("one row") << QSize(16384, 1) << bgra << QSize(630, 1);
        // clang-format on
    }

    void proxyGeometry()
    {
        QFETCH(QSize, size);
        QFETCH(uint, fourcc);
        QFETCH(QSize, proxy);
        const auto g = Scaler::proxyGeometry(size.width(), size.height(), fourcc);
        QCOMPARE(QSize(g.width, g.height), proxy);
        QVERIFY(g.width <= 640);
        // The reduced picture has no padding: its stride is the least that its width needs.
        QCOMPARE(int64_t(g.lineStride), wire::minimumLineBytes(fourcc, g.width));
    }

    void reductionAveragesBlocks()
    {
        // A 1280-wide strip is reduced by 2: each output pixel is the mean of a 2x2 block.
        const int width = 1280, height = 4;
        std::vector<uint8_t> src(size_t(width) * height * 4);
        // Within a 2x2 block the values are 0, 100, 20 and 120 plus the channel number, with a
        // mean of 60 + c. The largest is 123, so nothing wraps in a byte, and a scaler that picked
        // one pixel or mixed channels would give another result.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < 4; ++c)
                    src[(size_t(y) * width + x) * 4 + c] = uint8_t((x % 2) * 100 + (y % 2) * 20 + c);
        const auto g = Scaler::proxyGeometry(width, height, NDIlib_FourCC_video_type_BGRA);
        QCOMPARE(g.factor, 2);
        std::vector<uint8_t> dst(size_t(g.lineStride) * g.height);
        Scaler::downscale(src.data(), width * 4, NDIlib_FourCC_video_type_BGRA, g, dst.data());
        for (int c = 0; c < 4; ++c)
            QCOMPARE(int(dst[size_t(c)]), 60 + c);

        // UYVY: chroma over the whole block, each luma over its own half.
        std::vector<uint8_t> uyvy(size_t(width) * 2 * height);
        // Four bytes are two pixels: one chroma value, the first luma, the other chroma value, the
        // second luma.
        for (size_t i = 0; i < uyvy.size(); i += 4) {
            uyvy[i] = 100;
            uyvy[i + 1] = 50;
            uyvy[i + 2] = 200;
            uyvy[i + 3] = 150;
        }
        const auto gu = Scaler::proxyGeometry(width, height, NDIlib_FourCC_video_type_UYVY);
        std::vector<uint8_t> out(size_t(gu.lineStride) * gu.height);
        Scaler::downscale(uyvy.data(), width * 2, NDIlib_FourCC_video_type_UYVY, gu, out.data());
        // Four output bytes cover 4 by 2 source pixels. Chroma is constant and stays 100 and 200.
        // Each output luma covers one source pair over two rows, so 50 and 150 average to 100.
        QCOMPARE(QList<int>({out[0], out[1], out[2], out[3]}), QList<int>({100, 100, 200, 100}));
    }
};

HLR_TEST_MAIN(TestNdiWire)
#include "tst_ndiwire.moc"
