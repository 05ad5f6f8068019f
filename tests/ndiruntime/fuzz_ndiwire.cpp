// libFuzzer target for everything the runtime parses from outside: the
// handshake, message headers, tally messages and discovery entries.
#include "HostDirectory.h"
#include "WireFormat.h"

#include <cstdlib>
#include <string>

using namespace ndirt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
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
        if (header->type == wire::MessageType::Video
            && (header->dataSize > wire::kMaxVideoBytes
                || uint64_t(header->video.lineStride) * uint64_t(header->video.yres) != header->dataSize))
            std::abort();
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
