#pragma once

#include "SharedPayload.h"
#include "WireFormat.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace ndirt {

// Every frame the receivers of this process have lent out and not yet had back,
// by the address of its data. A sender asked to send such a frame shares its
// payload instead of copying it: lent data is read-only and lives as long as
// anyone holds a share, so the caller may free the frame as soon as the send
// returns.
class LentFrames
{
public:
    using Payload = std::shared_ptr<const SharedPayload>;

    static LentFrames &instance();

    // `payload` holds `header.dataSize` bytes laid out as `header` says.
    void add(Payload payload, const wire::MessageHeader &header);
    // Gives the registry's share back to the caller, who drops it outside any lock.
    Payload remove(const uint8_t *data);
    // The payload lent at exactly `data` when it is laid out as `header` asks
    // (same kind, size, geometry and stride); null otherwise, and the caller copies.
    Payload share(const uint8_t *data, const wire::MessageHeader &header) const;

private:
    struct Entry
    {
        Payload payload;
        wire::MessageHeader header;
    };
    static bool sameLayout(const wire::MessageHeader &lent, const wire::MessageHeader &asked);

    mutable std::mutex m_mutex;
    std::unordered_map<const uint8_t *, Entry> m_frames;
    // Lets senders skip the lock while nothing is lent, the usual case outside a router.
    std::atomic<size_t> m_count{0};
};

} // namespace ndirt
