#pragma once

// The byte layout of the transport, as pure functions over buffers so that the
// parsers can be tested and fuzzed on their own. All integers little-endian.
//
// A receiver opens a TCP connection and sends a Hello (fixed part + source
// name); the sender answers with a HelloReply. After an accepted handshake only
// the sender talks: a stream of messages, each a fixed MessageHeader followed by
// `dataSize` payload bytes and `metadataSize` metadata bytes (no terminator).
// The receiver's only words after the handshake are Tally messages: whether it
// has the source on programme or preview.
//
// Versions: 1 knew raw frames only. 2 adds the encodings a receiver accepts to
// the hello (bytes 6-7, zero in version 1). A sender takes hellos of either
// version and answers in the version of the hello, so an older receiver keeps
// its raw stream; a receiver refused by an older sender says hello again in
// version 1.
//
// A receiver on the sender's own host connects to the sender's local socket
// instead (a Unix socket, see LocalPath) and speaks the same protocol, with
// frames in shared memory: the sender passes each memory region once
// (a Region message with its file descriptor attached), then SharedVideo
// messages say where in a region a frame lies; the payload does not travel.
// Each such frame has a ticket that the receiver gives back in a Release
// message when it no longer reads the frame. Forget: a region the sender will
// not name again.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace ndirt::wire {

inline constexpr uint16_t kProtocolVersion = 2;
inline constexpr uint16_t kOldestProtocolVersion = 1;

inline constexpr size_t kHelloSize = 20;
inline constexpr size_t kHelloReplySize = 16;
inline constexpr size_t kMessageHeaderSize = 80;
inline constexpr size_t kTallySize = 8;
// What follows the header of a SharedVideo, Region or Forget message.
inline constexpr size_t kSharedRefSize = 24;
inline constexpr size_t kReleaseSize = kTallySize;

// Sane maxima for anything a peer claims; a violation drops the connection.
inline constexpr size_t kMaxNameBytes = 1024;
inline constexpr int kMaxVideoDimension = 16384;
inline constexpr int kMaxLineStride = 1 << 20;
inline constexpr uint64_t kMaxVideoBytes = 256ull << 20;
inline constexpr int kMaxSampleRate = 768000;
inline constexpr int kMaxChannels = 64;
inline constexpr int kMaxSamples = 1 << 20;
inline constexpr uint64_t kMaxAudioBytes = 64ull << 20;
inline constexpr uint32_t kMaxMetadataBytes = 1u << 20;

enum class HelloStatus : uint16_t {
    Accepted = 0,
    VersionRefused = 1,
    UnknownSource = 2,
    Busy = 3,
};

enum class MessageType : uint32_t {
    Video = 1,
    Audio = 2,
    KeepAlive = 3,
    // Local connections only.
    SharedVideo = 4,
    Region = 5,
    Forget = 6,
};

// Payload encodings. Every receiver takes raw frames; others only when its hello lists them.
enum class Encoding : uint32_t {
    Raw = 0,
    // Video only: SpeedHQ 4:2:2 pictures, see CompressedVideo.h.
    SpeedHq = 1,
};

// The hello's encoding bits (version 2).
inline constexpr uint16_t kAcceptsSpeedHq = 1u << 0;
// Compressed even when the receiver runs on the sender's host (tests, measurements).
inline constexpr uint16_t kCompressOnThisHost = 1u << 15;
// Only the reply is wanted: whether this address is the named source. The
// sender answers and closes; nothing streams and no receiver is counted.
// (A sender of an earlier build ignores the bit, and the asker closes.)
inline constexpr uint16_t kAnswerOnly = 1u << 14;

struct Hello
{
    uint16_t version = kProtocolVersion;
    // kAccepts* and kCompressOnThisHost bits; unknown bits are ignored.
    uint16_t encodings = 0;
    int32_t bandwidth = 100;
    int32_t colorFormat = 1;
    std::string sourceName;

    bool accepts(Encoding encoding) const
    {
        return encoding == Encoding::Raw || (encoding == Encoding::SpeedHq && (encodings & kAcceptsSpeedHq));
    }
};

struct HelloReply
{
    uint16_t version = kProtocolVersion;
    HelloStatus status = HelloStatus::Accepted;
};

struct VideoFields
{
    int32_t xres = 0;
    int32_t yres = 0;
    uint32_t fourcc = 0;
    int32_t lineStride = 0;
    int32_t frameRateN = 0;
    int32_t frameRateD = 0;
    float aspect = 0.0f;
    int32_t frameFormat = 1;
};

struct AudioFields
{
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int32_t samples = 0;
    uint32_t fourcc = 0;
    int32_t channelStride = 0;
};

struct MessageHeader
{
    MessageType type = MessageType::KeepAlive;
    Encoding encoding = Encoding::Raw;
    uint64_t sequence = 0;
    int64_t timecode = 0;
    int64_t timestamp = 0;
    uint32_t metadataSize = 0;
    uint32_t dataSize = 0;
    VideoFields video;
    AudioFields audio;
};

// Where a frame lies (SharedVideo), or a region passed (Region) or forgotten (Forget).
struct SharedRef
{
    uint32_t region = 0;
    uint32_t ticket = 0;
    // SharedVideo: the frame's first byte in the region; Region: the region's size.
    uint64_t offset = 0;
    uint64_t size = 0;
    friend bool operator==(const SharedRef &, const SharedRef &) = default;
};

struct Tally
{
    bool program = false;
    bool preview = false;
    friend bool operator==(const Tally &, const Tally &) = default;
};

using HelloBytes = std::array<uint8_t, kHelloSize>;
using HelloReplyBytes = std::array<uint8_t, kHelloReplySize>;
using HeaderBytes = std::array<uint8_t, kMessageHeaderSize>;
using TallyBytes = std::array<uint8_t, kTallySize>;

// Hello: the fixed part, then `nameLength` bytes of UTF-8 name.
HelloBytes encodeHelloFixed(const Hello &hello);
// Parses the fixed part; on success returns the length of the name that follows.
// A wrong magic, a version outside kOldestProtocolVersion..kProtocolVersion or an
// oversized name fail (the version is still reported through `version` so the
// refusal can say which one we speak). A version 1 hello accepts raw frames only.
std::optional<size_t> parseHelloFixed(const uint8_t *data, size_t size, Hello &hello, uint16_t *version = nullptr);
bool parseHelloName(const uint8_t *data, size_t size, Hello &hello);

HelloReplyBytes encodeHelloReply(const HelloReply &reply);
std::optional<HelloReply> parseHelloReply(const uint8_t *data, size_t size);

HeaderBytes encodeHeader(const MessageHeader &header);
// Decodes and validates a header: every field against the limits above and the
// payload size against the geometry. Returns nothing when anything is off. A
// compressed video header describes the decoded picture (stride: the least for
// its width) and carries 1 to that picture's size in bytes of payload.
std::optional<MessageHeader> parseHeader(const uint8_t *data, size_t size);

using SharedRefBytes = std::array<uint8_t, kSharedRefSize>;
SharedRefBytes encodeSharedRef(const SharedRef &ref);
std::optional<SharedRef> parseSharedRef(const uint8_t *data, size_t size);

TallyBytes encodeTally(const Tally &tally);
// A wrong magic, an unknown flag or a non-zero reserved byte fail.
std::optional<Tally> parseTally(const uint8_t *data, size_t size);
// A receiver's word on a local connection: the ticket of a frame given back.
std::array<uint8_t, kReleaseSize> encodeRelease(uint32_t ticket);
std::optional<uint32_t> parseRelease(const uint8_t *data, size_t size);

// Validation shared by both ends.
bool isVideoFourCC(uint32_t fourcc);
// Bytes one row needs at the least, or 0 for an unknown format or width.
int64_t minimumLineBytes(uint32_t fourcc, int64_t width);
bool validVideo(const VideoFields &video, uint64_t dataSize, Encoding encoding = Encoding::Raw);
bool validAudio(const AudioFields &audio, uint64_t dataSize);
// Well-formed UTF-8 without control characters, 1 to kMaxNameBytes bytes.
bool validName(const std::string &name);

} // namespace ndirt::wire
