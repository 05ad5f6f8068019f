// Feeds arbitrary bytes to the TSL UMD decoders: as a 3.1 datagram, as a 5.0
// datagram, and as a 5.0 stream cut into two reads at a point the input picks.
#include "tally/TslParser.h"
#include "tally/TslStreamDecoder.h"

#include <cstddef>
#include <cstdint>

namespace {

void check(const QList<TslMessage> &messages)
{
    for (const TslMessage &m : messages) {
        const QString &t = m.text;
        if (t.size() > tsl::MaxTextChars || m.tally.brightness < 0 || m.tally.brightness > tally::MaxBrightness)
            __builtin_trap();
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t.at(i).isHighSurrogate() && !(i + 1 < t.size() && t.at(i + 1).isLowSurrogate()))
                __builtin_trap();
            if (t.at(i).isLowSurrogate() && !(i > 0 && t.at(i - 1).isHighSurrogate()))
                __builtin_trap();
            if (t.at(i).unicode() < 0x20)
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    QList<TslMessage> messages;
    tsl::parse31(bytes, messages);
    tsl::parse50Datagram(bytes, messages);

    TslStreamDecoder decoder;
    QList<QByteArray> packets;
    const qsizetype cut = size ? qsizetype(data[0]) * qsizetype(size) / 256 : 0;
    if (decoder.feed(bytes.first(cut), packets))
        decoder.feed(bytes.sliced(cut), packets);
    if (decoder.pending() > tsl::MaxPacket50Bytes)
        __builtin_trap();
    for (const QByteArray &p : packets) {
        if (p.size() > tsl::MaxPacket50Bytes)
            __builtin_trap();
        tsl::parse50(p, messages);
    }
    check(messages);
    return 0;
}
