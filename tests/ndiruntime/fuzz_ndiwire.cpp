// libFuzzer target for everything the runtime parses from outside: the
// handshake, message headers, tally messages, discovery entries and compressed
// pictures (the decoder behind the runtime's own checks).
#include "CompressedVideo.h"
#include "HostDirectory.h"
#include "VideoDecoder.h"
#include "WireFormat.h"

#include "ndiruntime/ndi.h"

#include <vector>

#include <cstdlib>
#include <string>

using namespace ndirt;

namespace {

// As the receiver does: only what the header's bounds allow reaches the decoder.
void decode(const wire::VideoFields &video, const uint8_t *payload, size_t size)
{
    static VideoDecoder decoder;
    std::vector<uint8_t> picture(size_t(video.lineStride) * size_t(video.yres));
    decoder.decode(video, payload, size, picture.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // A small picture of a geometry the first byte picks, the rest its payload:
    // random payloads reach the decoder without a valid header first.
    if (size > 1) {
        static const uint32_t kFourCCs[3] = {NDIlib_FourCC_video_type_UYVY, NDIlib_FourCC_video_type_BGRA,
                                             NDIlib_FourCC_video_type_BGRX};
        wire::VideoFields video;
        video.xres = 16 * (1 + (data[0] >> 6));
        video.yres = 48 + 8 * ((data[0] >> 2) & 15);
        video.fourcc = kFourCCs[(data[0] & 3) % 3];
        video.lineStride = int(wire::minimumLineBytes(video.fourcc, video.xres));
        decode(video, data + 1, size - 1);
        std::vector<uint8_t> plane(size_t(video.xres) * 64);
        compressed::runLengthDecode(data + 1, size - 1, plane.data(), plane.size());
    }

    wire::Hello hello;
    if (const auto length = wire::parseHelloFixed(data, size, hello)) {
        if (*length > wire::kMaxNameBytes)
            std::abort();
        if (size >= wire::kHelloSize + *length)
            wire::parseHelloName(data + wire::kHelloSize, *length, hello);
    }
    wire::parseHelloReply(data, size);

    if (const auto header = wire::parseHeader(data, size)) {
        // Whatever passes must describe a payload within bounds, and survive a round trip.
        const uint64_t picture = uint64_t(header->video.lineStride) * uint64_t(header->video.yres);
        const bool raw = header->encoding == wire::Encoding::Raw;
        if (header->type == wire::MessageType::Video
            && (header->dataSize > wire::kMaxVideoBytes
                || (raw ? picture != header->dataSize : header->dataSize == 0 || header->dataSize > picture)))
            std::abort();
        if (header->type != wire::MessageType::Video && !raw)
            std::abort();
        // Small pictures only, to keep the runs fast.
        if (!raw && picture <= (1u << 20) && size >= wire::kMessageHeaderSize + header->dataSize)
            decode(header->video, data + wire::kMessageHeaderSize, header->dataSize);
        if (header->type == wire::MessageType::Audio
            && (header->dataSize > wire::kMaxAudioBytes
                || uint64_t(header->audio.channelStride) * uint64_t(header->audio.channels) != header->dataSize))
            std::abort();
        if (header->metadataSize > wire::kMaxMetadataBytes)
            std::abort();
        const auto bytes = wire::encodeHeader(*header);
        if (!wire::parseHeader(bytes.data(), bytes.size()))
            std::abort();
    }

    if (const auto tally = wire::parseTally(data, size)) {
        const auto bytes = wire::encodeTally(*tally);
        if (wire::parseTally(bytes.data(), bytes.size()) != tally)
            std::abort();
    }

    const std::string text(reinterpret_cast<const char *>(data), size);
    if (const auto record = HostDirectory::parseEntry(text)) {
        if (record->port == 0 || !wire::validName(record->name))
            std::abort();
        if (HostDirectory::parseEntry(HostDirectory::formatEntry(*record))->name != record->name)
            std::abort();
    }
    return 0;
}
