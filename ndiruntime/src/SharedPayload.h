#pragma once

#include "BufferPool.h"
#include "SharedRegion.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace ndirt {

// A received frame's buffer once it is lent out: shared by the caller that
// holds the frame and by the senders that forward it, read-only for all.
//
// A connection may hand the kernel the buffer's pages by reference instead of
// copying them (splice). The kernel then reads them until the peer has taken
// the bytes, with no word to us, so such a buffer is never filled again: its
// last holder unmaps it, the kernel keeps the pages it still needs, and the
// pool gets a fresh buffer instead.
class SharedPayload
{
public:
    SharedPayload(Buffer buffer, std::shared_ptr<BufferPool> pool);
    // A frame that lies in shared memory at `offset`, its metadata in `buffer`;
    // `hold` (the sender's ticket) goes when the last share does.
    SharedPayload(std::shared_ptr<const SharedRegion> region, uint64_t offset, std::shared_ptr<const void> hold,
                  Buffer buffer, std::shared_ptr<BufferPool> pool);
    ~SharedPayload();
    SharedPayload(const SharedPayload &) = delete;
    SharedPayload &operator=(const SharedPayload &) = delete;

    const uint8_t *data() const { return m_region ? m_region->data() + m_offset : m_buffer.bytes.get(); }
    // The metadata of a frame in shared memory.
    const uint8_t *extra() const { return m_buffer.bytes.get(); }
    // Only a mapping of its own can be given away like this.
    bool spliceable() const { return !m_region && m_buffer.mapped(); }
    const std::shared_ptr<const SharedRegion> &region() const { return m_region; }
    uint64_t offset() const { return m_offset; }
    // Called before the first page is handed to the kernel.
    void markSpliced() const { m_spliced.store(true, std::memory_order_release); }

    // Payloads alive in the process, for tests.
    static int64_t alive();

private:
    Buffer m_buffer;
    std::shared_ptr<BufferPool> m_pool;
    std::shared_ptr<const SharedRegion> m_region;
    uint64_t m_offset = 0;
    std::shared_ptr<const void> m_hold;
    mutable std::atomic<bool> m_spliced{false};
};

} // namespace ndirt
