#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ndirt {

struct Buffer {
    std::unique_ptr<uint8_t[]> bytes;
    size_t capacity = 0;
};

// Keeps a few buffers of recent frames for the next ones: fresh pages cost a
// fault each, which for a 1080p frame is more than the copy itself.
class BufferPool {
public:
    Buffer take(size_t size);
    // Keeps the buffer if there is room for it; otherwise it is freed.
    void give(Buffer &&buffer);
    void clear();

    static constexpr size_t kMaxBuffers = 8;
    static constexpr size_t kMaxSimilar = 3;
    static constexpr size_t kMaxBytes = 64u << 20;

private:
    std::mutex m_mutex;
    std::vector<Buffer> m_buffers;
};

} // namespace ndirt
