/*
 * Writes and reads the fixed-size messages of the transport and checks what a peer claims in them.
 * Encoders start from a zeroed array and store fields at fixed offsets, so unused bytes go out as
 * zero. Parsers test the length before reading, then return a value or nothing. The header parser
 * leans on the validators at the end, which bound sizes before multiplying them. Nothing here
 * keeps state between calls.
 */
#include "WireFormat.h"

#include "ndiruntime/ndi.h"

#include <cstring>

namespace ndirt::wire {

namespace {

// The magics differ in their last letter alone, which tells the kinds of message apart.
constexpr uint8_t kHelloMagic[4] = {'H', 'L', 'R', 'N'};
constexpr uint8_t kReplyMagic[4] = {'H', 'L', 'R', 'S'};
constexpr uint8_t kTallyMagic[4] = {'H', 'L', 'R', 'T'};
constexpr uint8_t kReleaseMagic[4] = {'H', 'L', 'R', 'F'};
constexpr uint8_t kTallyProgram = 1;
constexpr uint8_t kTallyPreview = 2;

// Storing byte by byte gives the same layout on any host and needs no alignment: 0x0102 becomes 02
// 01.
void put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void put64(uint8_t *p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

uint32_t get32(const uint8_t *p)
{
    // Widened before shifting: a byte of 0x80 or more moved up by 24 would overflow a signed int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint64_t get64(const uint8_t *p)
{
    uint64_t v = 0;
    // Starts at the highest byte, which is stored last, and shifts it up as the lower ones follow.
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// Undoes the senders' cast to unsigned, so ff ff ff ff reads as -1.
int32_t getI32(const uint8_t *p) { return int32_t(get32(p)); }

uint32_t floatBits(float f)
{
    uint32_t u;
    // Copies the bit pattern, not the number: 1.0f becomes 0x3f800000. A pointer cast would break
    // the aliasing rules.
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float bitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

} // namespace

HelloBytes encodeHelloFixed(const Hello &hello)
{
    HelloBytes b{};
    std::memcpy(b.data(), kHelloMagic, 4);
    put16(b.data() + 4, hello.version);
    // In version 1 these two bytes stay zero, whatever encodings the caller has set.
    if (hello.version >= 2)
        put16(b.data() + 6, hello.encodings);
    put32(b.data() + 8, uint32_t(hello.bandwidth));
    put32(b.data() + 12, uint32_t(hello.colorFormat));
    // Just the length goes here; the name's bytes are sent after this part. It is not checked, so
    // the caller must keep the name within kMaxNameBytes.
    put16(b.data() + 16, uint16_t(hello.sourceName.size()));
    return b;
}

std::optional<size_t> parseHelloFixed(const uint8_t *data, size_t size, Hello &hello, uint16_t *version)
{
    if (size < kHelloSize || std::memcmp(data, kHelloMagic, 4) != 0)
        return std::nullopt;
    hello.version = get16(data + 4);
    // Reported before the range check, so a caller can still answer a version it refuses. When the
    // length or magic is wrong, nothing is stored.
    if (version)
        *version = hello.version;
    if (hello.version < kOldestProtocolVersion || hello.version > kProtocolVersion)
        return std::nullopt;
    // Version 1 gave these bytes no meaning, so they are ignored rather than read as flags.
    hello.encodings = hello.version >= 2 ? get16(data + 6) : 0;
    hello.bandwidth = getI32(data + 8);
    hello.colorFormat = getI32(data + 12);
    const size_t nameLength = get16(data + 16);
    // Bounds the length before the caller reads that many bytes from the peer.
    if (nameLength == 0 || nameLength > kMaxNameBytes)
        return std::nullopt;
    return nameLength;
}

bool parseHelloName(const uint8_t *data, size_t size, Hello &hello)
{
    // Takes exactly the given bytes, so a zero byte inside the name is kept and then refused by
    // validName(). The hello's name changes only on success.
    std::string name(reinterpret_cast<const char *>(data), size);
    if (!validName(name))
        return false;
    hello.sourceName = std::move(name);
    return true;
}

HelloReplyBytes encodeHelloReply(const HelloReply &reply)
{
    HelloReplyBytes b{};
    std::memcpy(b.data(), kReplyMagic, 4);
    put16(b.data() + 4, reply.version);
    put16(b.data() + 6, uint16_t(reply.status));
    return b;
}

std::optional<HelloReply> parseHelloReply(const uint8_t *data, size_t size)
{
    if (size < kHelloReplySize || std::memcmp(data, kReplyMagic, 4) != 0)
        return std::nullopt;
    HelloReply reply;
    reply.version = get16(data + 4);
    const uint16_t status = get16(data + 6);
    // Tested before the cast to the enum. Busy must stay the highest status; a new one above it
    // has to move this bound.
    if (status > uint16_t(HelloStatus::Busy))
        return std::nullopt;
    reply.status = HelloStatus(status);
    return reply;
}

HeaderBytes encodeHeader(const MessageHeader &h)
{
    HeaderBytes b{};
    uint8_t *p = b.data();
    put32(p + 0, uint32_t(h.type));
    put32(p + 4, uint32_t(h.encoding));
    put64(p + 8, h.sequence);
    put64(p + 16, uint64_t(h.timecode));
    put64(p + 24, uint64_t(h.timestamp));
    put32(p + 32, h.metadataSize);
    put32(p + 36, h.dataSize);
    // From byte 40 on the layout depends on the type: video fields end at byte 71, audio fields at
    // 59, and other types leave the rest zero.
    if (h.type == MessageType::Video || h.type == MessageType::SharedVideo) {
        put32(p + 40, uint32_t(h.video.xres));
        put32(p + 44, uint32_t(h.video.yres));
        put32(p + 48, h.video.fourcc);
        put32(p + 52, uint32_t(h.video.lineStride));
        put32(p + 56, uint32_t(h.video.frameRateN));
        put32(p + 60, uint32_t(h.video.frameRateD));
        put32(p + 64, floatBits(h.video.aspect));
        put32(p + 68, uint32_t(h.video.frameFormat));
    } else if (h.type == MessageType::Audio) {
        put32(p + 40, uint32_t(h.audio.sampleRate));
        put32(p + 44, uint32_t(h.audio.channels));
        put32(p + 48, uint32_t(h.audio.samples));
        put32(p + 52, h.audio.fourcc);
        put32(p + 56, uint32_t(h.audio.channelStride));
    }
    return b;
}

std::optional<MessageHeader> parseHeader(const uint8_t *data, size_t size)
{
    if (size < kMessageHeaderSize)
        return std::nullopt;
    const uint8_t *p = data;
    MessageHeader h;
    const uint32_t type = get32(p);
    // Relies on the message types being numbered without gaps from Video to Forget.
    if (type < uint32_t(MessageType::Video) || type > uint32_t(MessageType::Forget))
        return std::nullopt;
    h.type = MessageType(type);
    const uint32_t encoding = get32(p + 4);
    // Shared video is refused with an encoding too: frames in shared memory are raw.
    if (encoding > uint32_t(Encoding::SpeedHq) || (encoding != 0 && h.type != MessageType::Video))
        return std::nullopt;
    h.encoding = Encoding(encoding);
    h.sequence = get64(p + 8);
    h.timecode = int64_t(get64(p + 16));
    h.timestamp = int64_t(get64(p + 24));
    h.metadataSize = get32(p + 32);
    h.dataSize = get32(p + 36);
    // Applies to all types; the payload size is checked per type below, since it depends on the
    // geometry.
    if (h.metadataSize > kMaxMetadataBytes)
        return std::nullopt;
    switch (h.type) {
        case MessageType::Video:
        case MessageType::SharedVideo:
            h.video.xres = getI32(p + 40);
            h.video.yres = getI32(p + 44);
            h.video.fourcc = get32(p + 48);
            h.video.lineStride = getI32(p + 52);
            h.video.frameRateN = getI32(p + 56);
            h.video.frameRateD = getI32(p + 60);
            h.video.aspect = bitsFloat(get32(p + 64));
            h.video.frameFormat = getI32(p + 68);
            // A raw UYVY picture of 1920x1080 with a stride of 3840 must claim exactly 4147200
            // bytes. For shared video the size describes the frame in memory, not bytes that
            // follow.
            if (!validVideo(h.video, h.dataSize, h.encoding))
                return std::nullopt;
            break;
        case MessageType::Audio:
            h.audio.sampleRate = getI32(p + 40);
            h.audio.channels = getI32(p + 44);
            h.audio.samples = getI32(p + 48);
            h.audio.fourcc = get32(p + 52);
            h.audio.channelStride = getI32(p + 56);
            if (!validAudio(h.audio, h.dataSize))
                return std::nullopt;
            break;
        case MessageType::KeepAlive:
        case MessageType::Region:
        case MessageType::Forget:
            // The reference that follows a Region or Forget header is not counted in dataSize, so
            // both sizes must be zero here as well.
            if (h.dataSize != 0 || h.metadataSize != 0)
                return std::nullopt;
            break;
    }
    return h;
}

TallyBytes encodeTally(const Tally &tally)
{
    TallyBytes b{};
    std::memcpy(b.data(), kTallyMagic, 4);
    // Programme and preview are independent bits: both together give 3.
    b[4] = uint8_t((tally.program ? kTallyProgram : 0) | (tally.preview ? kTallyPreview : 0));
    return b;
}

std::optional<Tally> parseTally(const uint8_t *data, size_t size)
{
    // Refusing unknown bits and non-zero spare bytes also catches a stream that has lost its
    // place.
    if (size < kTallySize || std::memcmp(data, kTallyMagic, 4) != 0 || (data[4] & ~(kTallyProgram | kTallyPreview))
        || data[5] || data[6] || data[7])
        return std::nullopt;
    return Tally{(data[4] & kTallyProgram) != 0, (data[4] & kTallyPreview) != 0};
}

SharedRefBytes encodeSharedRef(const SharedRef &ref)
{
    SharedRefBytes b{};
    put32(b.data(), ref.region);
    put32(b.data() + 4, ref.ticket);
    put64(b.data() + 8, ref.offset);
    put64(b.data() + 16, ref.size);
    return b;
}

// Checks the length alone. Whether offset and size fit the region can be judged only by a caller
// that knows the region.
std::optional<SharedRef> parseSharedRef(const uint8_t *data, size_t size)
{
    if (size < kSharedRefSize)
        return std::nullopt;
    SharedRef ref;
    ref.region = get32(data);
    ref.ticket = get32(data + 4);
    ref.offset = get64(data + 8);
    ref.size = get64(data + 16);
    return ref;
}

// As long as a tally, so a reader can take a receiver's messages in units of 8 bytes and tell them
// apart by the magic.
std::array<uint8_t, kReleaseSize> encodeRelease(uint32_t ticket)
{
    std::array<uint8_t, kReleaseSize> b{};
    std::memcpy(b.data(), kReleaseMagic, 4);
    put32(b.data() + 4, ticket);
    return b;
}

std::optional<uint32_t> parseRelease(const uint8_t *data, size_t size)
{
    if (size < kReleaseSize || std::memcmp(data, kReleaseMagic, 4) != 0)
        return std::nullopt;
    return get32(data + 4);
}

bool isVideoFourCC(uint32_t fourcc)
{
    return fourcc == NDIlib_FourCC_video_type_UYVY || fourcc == NDIlib_FourCC_video_type_BGRA
           || fourcc == NDIlib_FourCC_video_type_BGRX;
}

int64_t minimumLineBytes(uint32_t fourcc, int64_t width)
{
    // Zero stands for "not usable", so callers must test for it before comparing strides.
    if (width <= 0 || width > kMaxVideoDimension)
        return 0;
    // Two pixels share four bytes, so an odd width rounds up to a whole pair: 5 pixels take 12
    // bytes.
    if (fourcc == NDIlib_FourCC_video_type_UYVY)
        return (width + 1) / 2 * 4;
    if (isVideoFourCC(fourcc))
        return width * 4;
    return 0;
}

bool validVideo(const VideoFields &v, uint64_t dataSize, Encoding encoding)
{
    if (v.xres <= 0 || v.yres <= 0 || v.xres > kMaxVideoDimension || v.yres > kMaxVideoDimension)
        return false;
    if (v.frameFormat < NDIlib_frame_format_type_interleaved || v.frameFormat > NDIlib_frame_format_type_field_1)
        return false;
    const int64_t minLine = minimumLineBytes(v.fourcc, v.xres);
    // Without the test for zero, an unknown format would pass with any stride from 0 up.
    if (minLine == 0 || v.lineStride < minLine || v.lineStride > kMaxLineStride)
        return false;
    // Both factors are bounded above, so the product cannot overflow.
    const uint64_t expected = uint64_t(v.lineStride) * uint64_t(v.yres);
    // The separate limits are not enough: 16384 rows of 65536 bytes would be 1 GiB, four times
    // what is allowed.
    if (expected > kMaxVideoBytes)
        return false;
    if (encoding == Encoding::Raw)
        return dataSize == expected;
    // Decoded into rows of the least stride; never more bytes than the picture itself.
    return v.lineStride == minLine && dataSize > 0 && dataSize <= expected;
}

bool validAudio(const AudioFields &a, uint64_t dataSize)
{
    if (a.fourcc != NDIlib_FourCC_audio_type_FLTP)
        return false;
    if (a.sampleRate <= 0 || a.sampleRate > kMaxSampleRate || a.channels <= 0 || a.channels > kMaxChannels
        || a.samples <= 0 || a.samples > kMaxSamples)
        return false;
    // Four bytes per float sample. Channels lie one after another, so the stride is the distance
    // between channels, not between samples.
    const int64_t minStride = int64_t(a.samples) * 4;
    // Some slack after each channel is allowed, but bounded, which keeps the product below small.
    if (a.channelStride < minStride || int64_t(a.channelStride) > minStride + kMaxLineStride)
        return false;
    // Two channels of 1600 samples without slack have a stride of 6400 and need exactly 12800
    // bytes.
    const uint64_t expected = uint64_t(a.channelStride) * uint64_t(a.channels);
    return expected <= kMaxAudioBytes && dataSize == expected;
}

bool validName(const std::string &name)
{
    if (name.empty() || name.size() > kMaxNameBytes)
        return false;
    // Unsigned, because bytes from 0x80 up could be negative as plain char and would pass for
    // ASCII.
    const auto *s = reinterpret_cast<const unsigned char *>(name.data());
    const size_t n = name.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            // Refuses control characters and DEL, including an embedded zero byte.
            if (c < 0x20 || c == 0x7f)
                return false;
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        // The lead byte's high bits give the length of the sequence and its low bits the top of
        // the code point. A stray continuation byte matches none of the patterns.
        if ((c & 0xe0) == 0xc0) {
            len = 2;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            len = 3;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the name fails here, before its missing bytes are read.
        if (i + len > n)
            return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xc0) != 0x80)
                return false;
            // Each further byte adds six bits: c3 a9 gives 3, then 3 * 64 + 41 = 233, which is
            // U+00E9.
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        // Smallest code point that needs each length. It refuses overlong forms, such as c0 af for
        // a plain slash, so a character has one spelling and names can be compared by bytes.
        static constexpr uint32_t kMinForLength[5] = {0, 0, 0x80, 0x800, 0x10000};
        // Also refuses surrogates, values past the end of Unicode and the control characters
        // U+0080 to U+009F, which the ASCII branch cannot see.
        if (cp < kMinForLength[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || (cp >= 0x80 && cp < 0xa0))
            return false;
        i += len;
    }
    return true;
}

} // namespace ndirt::wire
