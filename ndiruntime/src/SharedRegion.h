#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ndirt {

// Anonymous shared memory (a memfd) mapped into this process, through which
// frames pass between the processes of one host.
//
// A region this process makes is sealed before anybody else sees it: its size
// can neither shrink (a reader would fault on the vanished pages) nor grow, and
// no new writable mapping of it can be made, so the processes it is passed to
// read it and nothing else; only the maker's own mapping, made before the seal,
// writes. A region passed in is taken only when so sealed, and mapped read-only.
class SharedRegion
{
public:
    // A writable region of `size` bytes (whole pages); null when shared memory cannot be had.
    static std::shared_ptr<SharedRegion> create(size_t size);
    // Takes over `fd`, passed by a peer that says the region holds `size` bytes.
    // Null, with the reason in `why`, when it is not a sealed memfd that large.
    static std::shared_ptr<SharedRegion> adopt(int fd, uint64_t size, std::string &why);
    ~SharedRegion();
    SharedRegion(const SharedRegion &) = delete;
    SharedRegion &operator=(const SharedRegion &) = delete;

    // Unique within the process for its life.
    uint32_t id() const { return m_id; }
    int fd() const { return m_fd; }
    const uint8_t *data() const { return m_data; }
    // Only for a region this process made.
    uint8_t *writable() const { return m_writable ? m_data : nullptr; }
    size_t size() const { return m_size; }
    // Whether [offset, offset + length) lies inside, overflow-safe.
    bool contains(uint64_t offset, uint64_t length) const { return offset <= m_size && length <= m_size - offset; }

    // Regions mapped in the process, for tests.
    static int64_t alive();
    static constexpr size_t kPageSize = 4096;
    // Four of the largest frames the wire allows: what a sender of this runtime makes at most.
    static constexpr uint64_t kMaxAdoptedBytes = uint64_t(1) << 30;

private:
    SharedRegion(int fd, uint8_t *data, size_t size, bool writable);

    const uint32_t m_id;
    const int m_fd;
    uint8_t *const m_data;
    const size_t m_size;
    const bool m_writable;
};

// A frame in shared memory as it is passed on: where it lies, and a share of
// whatever keeps it there (a slot, or a frame lent by a receiver).
struct SharedSpan
{
    std::shared_ptr<const SharedRegion> region;
    uint64_t offset = 0;
    std::shared_ptr<const void> hold;
    explicit operator bool() const { return bool(region); }
};

} // namespace ndirt
