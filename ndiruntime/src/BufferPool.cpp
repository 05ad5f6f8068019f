#include "BufferPool.h"

namespace ndirt {

namespace {
bool similar(size_t a, size_t b) { return a / 2 <= b && b / 2 <= a; }
} // namespace

Buffer BufferPool::take(size_t size)
{
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_buffers.begin(); it != m_buffers.end(); ++it) {
            if (it->capacity >= size && similar(it->capacity, size)) {
                Buffer buffer = std::move(*it);
                m_buffers.erase(it);
                return buffer;
            }
        }
    }
    return {std::make_unique_for_overwrite<uint8_t[]>(size), size};
}

void BufferPool::give(Buffer &&buffer)
{
    if (!buffer.bytes)
        return;
    Buffer dropped;
    std::lock_guard lock(m_mutex);
    // A few of each size, so small audio buffers do not push out the large video ones.
    size_t pooled = buffer.capacity;
    size_t alike = 0;
    for (const auto &b : m_buffers) {
        pooled += b.capacity;
        alike += similar(b.capacity, buffer.capacity);
    }
    if (pooled > kMaxBytes || alike >= kMaxSimilar) {
        dropped = std::move(buffer);
        return;
    }
    if (m_buffers.size() >= kMaxBuffers) {
        dropped = std::move(m_buffers.front());
        m_buffers.erase(m_buffers.begin());
    }
    m_buffers.push_back(std::move(buffer));
}

void BufferPool::clear()
{
    std::vector<Buffer> buffers;
    std::lock_guard lock(m_mutex);
    buffers.swap(m_buffers);
}

} // namespace ndirt
