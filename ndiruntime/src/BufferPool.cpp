#include "BufferPool.h"

#include <algorithm>
#include <sys/mman.h>

namespace ndirt {

void BufferRelease::operator()(uint8_t *bytes) const
{
    if (mappedBytes)
        ::munmap(bytes, mappedBytes);
    else
        delete[] bytes;
}

Buffer Buffer::allocate(size_t size)
{
    if (size >= kMapThreshold) {
        // Whole huge pages where the system offers them: two faults for a 1080p frame instead of a thousand.
        constexpr size_t huge = 2u << 20;
        const size_t length = (size + huge - 1) / huge * huge;
        void *area = ::mmap(nullptr, length + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (area != MAP_FAILED) {
            auto *start = static_cast<uint8_t *>(area);
            auto *aligned = reinterpret_cast<uint8_t *>((reinterpret_cast<uintptr_t>(start) + huge - 1) & ~(huge - 1));
            if (aligned > start)
                ::munmap(start, size_t(aligned - start));
            ::munmap(aligned + length, size_t(start + length + huge - (aligned + length)));
            ::madvise(aligned, length, MADV_HUGEPAGE);
            return {std::unique_ptr<uint8_t[], BufferRelease>(aligned, BufferRelease{length}), size};
        }
    }
    return {std::unique_ptr<uint8_t[], BufferRelease>(new uint8_t[size]), size};
}

namespace {
bool similar(size_t a, size_t b) { return a / 2 <= b && b / 2 <= a; }
} // namespace

Buffer BufferPool::take(size_t size)
{
    {
        std::lock_guard lock(m_mutex);
        if (auto it = find(size); it != m_buffers.end()) {
            Buffer buffer = std::move(*it);
            m_buffers.erase(it);
            return buffer;
        }
    }
    return Buffer::allocate(size);
}

std::vector<Buffer>::iterator BufferPool::find(size_t size)
{
    return std::find_if(m_buffers.begin(), m_buffers.end(),
                        [size](const Buffer &b) { return b.capacity >= size && similar(b.capacity, size); });
}

void BufferPool::prepare(size_t size)
{
    {
        std::lock_guard lock(m_mutex);
        if (find(size) != m_buffers.end())
            return;
    }
    give(takeFaulted(size));
}

Buffer BufferPool::takeFaulted(size_t size)
{
    Buffer buffer = take(size);
    volatile uint8_t *bytes = buffer.bytes.get();
    for (size_t at = 0; at < size; at += 4096)
        bytes[at] = 0;
    return buffer;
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
