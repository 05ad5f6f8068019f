/*
 * Counts the payloads alive in the process and, when the last share of one goes, decides whether
 * its buffer returns to the pool.
 */
#include "SharedPayload.h"

namespace ndirt {

namespace {
std::atomic<int64_t> g_alive{0};
} // namespace

SharedPayload::SharedPayload(Buffer buffer, std::shared_ptr<BufferPool> pool)
    : m_buffer(std::move(buffer))
    , m_pool(std::move(pool))
{
    g_alive.fetch_add(1, std::memory_order_relaxed);
}

SharedPayload::SharedPayload(std::shared_ptr<const SharedRegion> region, uint64_t offset,
                             std::shared_ptr<const void> hold, Buffer buffer, std::shared_ptr<BufferPool> pool)
    : m_buffer(std::move(buffer))
    , m_pool(std::move(pool))
    , m_region(std::move(region))
    , m_offset(offset)
    , m_hold(std::move(hold))
{
    g_alive.fetch_add(1, std::memory_order_relaxed);
}

SharedPayload::~SharedPayload()
{
    // The acquire pairs with the release store in markSpliced(), so a mark set on another thread
    // is seen before the buffer could be reused.
    if (!m_spliced.load(std::memory_order_acquire))
        m_pool->give(std::move(m_buffer));
    g_alive.fetch_sub(1, std::memory_order_relaxed);
}

int64_t SharedPayload::alive() { return g_alive.load(); }

} // namespace ndirt
