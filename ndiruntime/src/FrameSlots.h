#pragma once

#include "SharedRegion.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace ndirt {

// A sender's frame memory: shared regions cut into slots of one size each,
// one frame per slot. A slot is in use while anybody holds its share: the
// frame being sent, and every local receiver that was given the frame and has
// not given it back. Regions are made as needed, up to kMaxBytes in all, and
// let go once idle when others of their size have room.
class FrameSlots : public std::enable_shared_from_this<FrameSlots>
{
public:
    struct Slot
    {
        std::shared_ptr<SharedRegion> region;
        uint64_t offset = 0;
        size_t capacity = 0;
        uint8_t *data() const { return region->writable() + offset; }
    };

    static std::shared_ptr<FrameSlots> make() { return std::shared_ptr<FrameSlots>(new FrameSlots); }

    // A free slot of at least `size` bytes; null when none can be had (no shared
    // memory, or all of it in use): the frame then travels in the socket.
    std::shared_ptr<const Slot> acquire(size_t size);

    static constexpr size_t kSlotsPerRegion = 4;
    static constexpr size_t kMaxBytes = size_t(1) << 30;

private:
    FrameSlots() = default;
    struct Region
    {
        std::shared_ptr<SharedRegion> memory;
        size_t slotSize = 0;
        std::vector<bool> used;
        size_t inUse = 0;
    };
    void release(uint32_t regionId, size_t index);
    // Called with the lock held.
    void retireIdle(size_t keepSlotSize);

    std::mutex m_mutex;
    std::vector<Region> m_regions;
    size_t m_bytes = 0;
    bool m_unavailable = false;
};

} // namespace ndirt
