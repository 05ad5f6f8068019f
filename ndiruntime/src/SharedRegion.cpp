/*
 * Makes and takes in the sealed memfd mappings that frames lie in. create() sizes, maps and then
 * seals a new memfd, while adopt() checks the seals and size of a descriptor that was passed in
 * before mapping it read-only. Both end in the private constructor, after which the object owns
 * descriptor and mapping together and its destructor releases both. Ids come from a process-wide
 * counter.
 */
#include "SharedRegion.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef F_SEAL_FUTURE_WRITE
#define F_SEAL_FUTURE_WRITE 0x0010
#endif

namespace ndirt {

namespace {
std::atomic<uint32_t> g_nextId{1};
std::atomic<int64_t> g_alive{0};
} // namespace

SharedRegion::SharedRegion(int fd, uint8_t *data, size_t size, bool writable)
    : m_id(g_nextId.fetch_add(1, std::memory_order_relaxed))
    , m_fd(fd)
    , m_data(data)
    , m_size(size)
    , m_writable(writable)
{
    g_alive.fetch_add(1, std::memory_order_relaxed);
}

SharedRegion::~SharedRegion()
{
    ::munmap(m_data, m_size);
    ::close(m_fd);
    g_alive.fetch_sub(1, std::memory_order_relaxed);
}

int64_t SharedRegion::alive() { return g_alive.load(); }

std::shared_ptr<SharedRegion> SharedRegion::create(size_t size)
{
    if (size == 0 || size > (size_t(1) << 40))
        return nullptr;
    // Rounds up to whole pages, as adopt() refuses any other size: 5000 becomes 9095 / 4096 = 2
    // pages, 8192 bytes. The bound checked above keeps the addition from wrapping.
    size = (size + kPageSize - 1) / kPageSize * kPageSize;
    const int fd = ::memfd_create("hlr-ndi-frames", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return nullptr;
    if (::ftruncate(fd, off_t(size)) != 0) {
        ::close(fd);
        return nullptr;
    }
    void *area = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (area == MAP_FAILED) {
        ::close(fd);
        return nullptr;
    }
    // This mapping, made before the seal, is the only writable one there will be.
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL) != 0) {
        ::munmap(area, size);
        ::close(fd);
        return nullptr;
    }
    return std::shared_ptr<SharedRegion>(new SharedRegion(fd, static_cast<uint8_t *>(area), size, true));
}

std::shared_ptr<SharedRegion> SharedRegion::adopt(int fd, uint64_t size, std::string &why)
{
    // The descriptor belongs to this function from the call on, so each refusal closes it. `why`
    // is written only on refusal.
    auto refuse = [&](const char *reason) {
        why = reason;
        ::close(fd);
        return nullptr;
    };
    if (fd < 0)
        return refuse("no descriptor");
    // Without these seals the sender could take pages away under our readers, or keep writing.
    const int seals = ::fcntl(fd, F_GET_SEALS);
    if (seals < 0)
        return refuse("not sealable memory");
    constexpr int needed = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;
    if ((seals & needed) != needed)
        return refuse("not sealed against resizing");
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return refuse("not a memory file");
    // The file may be larger than `size`, but only the first `size` bytes get mapped. The size
    // seals are already confirmed here, so the length read by fstat cannot change afterwards. The
    // upper bound is checked before the value is narrowed to size_t.
    if (size == 0 || size % kPageSize != 0 || uint64_t(st.st_size) < size || size > kMaxAdoptedBytes)
        return refuse("size does not match");
    void *area = ::mmap(nullptr, size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (area == MAP_FAILED)
        return refuse("cannot be mapped");
    return std::shared_ptr<SharedRegion>(new SharedRegion(fd, static_cast<uint8_t *>(area), size_t(size), false));
}

} // namespace ndirt
