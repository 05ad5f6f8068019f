#pragma once

#include "WireFormat.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ndirt {

// A frame copied once out of the caller's buffers and shared by every
// connection that sends it. Video frames make their reduced picture on first
// demand, so it is computed once per frame, and only when some low-bandwidth
// connection sends that frame.
class OutgoingFrame {
public:
    struct Wire {
        wire::HeaderBytes header{};
        const uint8_t *data = nullptr;
        size_t dataSize = 0;
        const uint8_t *metadata = nullptr;
        size_t metadataSize = 0;
    };

    OutgoingFrame(const wire::MessageHeader &header, std::unique_ptr<uint8_t[]> data,
                  std::string metadata);

    wire::MessageType type() const { return m_header.type; }
    const Wire &full() const { return m_full; }
    const Wire &proxy();

private:
    wire::MessageHeader m_header;
    std::unique_ptr<uint8_t[]> m_data;
    std::string m_metadata;
    Wire m_full;

    std::once_flag m_proxyOnce;
    std::unique_ptr<uint8_t[]> m_proxyData;
    Wire m_proxy;
};

} // namespace ndirt
