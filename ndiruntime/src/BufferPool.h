#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ndirt {

// Frees what Buffer::allocate made.
struct BufferRelease
{
    size_t mappedBytes = 0;
    void operator()(uint8_t *bytes) const;
};

struct Buffer
{
    std::unique_ptr<uint8_t[], BufferRelease> bytes;
    size_t capacity = 0;

    // Large buffers are mappings of their own, never heap memory: once freed,
    // their pages belong to nobody but the kernel, which may still be sending
    // them (see SharedPayload).
    static Buffer allocate(size_t size);
    bool mapped() const { return bytes.get_deleter().mappedBytes != 0; }

    static constexpr size_t kMapThreshold = 1u << 20;
};

// Keeps a few buffers of recent frames for the next ones: fresh pages cost a
// fault each, which for a 1080p frame is more than the copy itself.
class BufferPool
{
public:
    Buffer take(size_t size);
    // A buffer whose pages are all in place already, so that filling it costs no faults.
    Buffer takeFaulted(size_t size);
    // Makes sure that the next take(size) finds a buffer with its pages in place.
    void prepare(size_t size);
    // Keeps the buffer if there is room for it; otherwise it is freed.
    void give(Buffer &&buffer);
    void clear();

    static constexpr size_t kMaxBuffers = 8;
    static constexpr size_t kMaxSimilar = 3;
    static constexpr size_t kMaxBytes = 64u << 20;

private:
    // Called with the lock held.
    std::vector<Buffer>::iterator find(size_t size);

    std::mutex m_mutex;
    std::vector<Buffer> m_buffers;
};

} // namespace ndirt
