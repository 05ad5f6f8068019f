#pragma once

#include "BufferPool.h"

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
class SharedPayload {
public:
    SharedPayload(Buffer buffer, std::shared_ptr<BufferPool> pool);
    ~SharedPayload();
    SharedPayload(const SharedPayload &) = delete;
    SharedPayload &operator=(const SharedPayload &) = delete;

    const uint8_t *data() const { return m_buffer.bytes.get(); }
    // Only a mapping of its own can be given away like this.
    bool spliceable() const { return m_buffer.mapped(); }
    // Called before the first page is handed to the kernel.
    void markSpliced() const { m_spliced.store(true, std::memory_order_release); }

    // Payloads alive in the process, for tests.
    static int64_t alive();

private:
    Buffer m_buffer;
    std::shared_ptr<BufferPool> m_pool;
    mutable std::atomic<bool> m_spliced{false};
};

} // namespace ndirt
