/*
 * Hands out slots of shared memory and takes them back through the deleter of the pointer it
 * returns. acquire() prefers a free slot in a region of fitting size, and otherwise drops idle
 * regions of other sizes and creates a new one within the byte budget. The last holder letting go
 * leads to release(), which frees the slot and perhaps its region. One mutex guards the regions
 * and the byte count.
 */
#include "FrameSlots.h"

#include <algorithm>

namespace ndirt {

namespace {
// Big enough, but not over about twice the need: an 8192-byte slot serves 5000 bytes, not 4000.
bool similar(size_t slotSize, size_t size) { return slotSize >= size && slotSize / 2 <= size; }
} // namespace

std::shared_ptr<const FrameSlots::Slot> FrameSlots::acquire(size_t size)
{
    if (size == 0)
        return nullptr;
    std::shared_ptr<SharedRegion> memory;
    size_t index = 0, slotSize = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_unavailable)
            return nullptr;
        for (auto &r : m_regions) {
            if (!similar(r.slotSize, size) || r.inUse == r.used.size())
                continue;
            index = size_t(std::find(r.used.begin(), r.used.end(), false) - r.used.begin());
            r.used[index] = true;
            ++r.inUse;
            memory = r.memory;
            slotSize = r.slotSize;
            break;
        }
        if (!memory) {
            retireIdle(size);
            slotSize = (size + SharedRegion::kPageSize - 1) / SharedRegion::kPageSize * SharedRegion::kPageSize;
            const size_t bytes = slotSize * kSlotsPerRegion;
            if (m_bytes + bytes > kMaxBytes)
                return nullptr;
            memory = SharedRegion::create(bytes);
            // With other regions still held the flag stays false, so later calls can go on using
            // their slots.
            if (!memory) {
                // No memfd here: never try again.
                m_unavailable = m_regions.empty();
                return nullptr;
            }
            Region r;
            r.memory = memory;
            r.slotSize = slotSize;
            r.used.assign(kSlotsPerRegion, false);
            r.used[0] = true;
            r.inUse = 1;
            m_regions.push_back(std::move(r));
            m_bytes += bytes;
        }
    }
    const uint32_t regionId = memory->id();
    auto *slot = new Slot{std::move(memory), uint64_t(index * slotSize), slotSize};
    // Weak, so an outstanding slot does not keep this object alive; the slot's own share keeps its
    // memory mapped.
    std::weak_ptr<FrameSlots> owner = weak_from_this();
    return std::shared_ptr<const Slot>(slot, [owner, regionId, index](const Slot *s) {
        delete s;
        if (auto slots = owner.lock())
            slots->release(regionId, index);
    });
}

void FrameSlots::release(uint32_t regionId, size_t index)
{
    // Declared before the lock and so destroyed after it: if this is the last share, the region is
    // freed with the mutex released.
    std::shared_ptr<SharedRegion> retired;
    std::lock_guard lock(m_mutex);
    const auto it =
        std::find_if(m_regions.begin(), m_regions.end(), [&](const Region &r) { return r.memory->id() == regionId; });
    if (it == m_regions.end() || !it->used[index])
        return;
    it->used[index] = false;
    --it->inUse;
    if (it->inUse > 0)
        return;
    // An idle region goes when the others of its size have a whole region's room.
    size_t roomElsewhere = 0;
    // With four slots per region, three free elsewhere keep this one and four let it go, which
    // avoids remaking regions when use hovers around a boundary.
    for (const auto &r : m_regions)
        if (&r != &*it && r.slotSize == it->slotSize)
            roomElsewhere += r.used.size() - r.inUse;
    if (roomElsewhere < kSlotsPerRegion)
        return;
    retired = std::move(it->memory);
    m_bytes -= it->slotSize * it->used.size();
    m_regions.erase(it);
}

void FrameSlots::retireIdle(size_t keepSize)
{
    for (auto it = m_regions.begin(); it != m_regions.end();) {
        if (it->inUse == 0 && !similar(it->slotSize, keepSize)) {
            m_bytes -= it->slotSize * it->used.size();
            it = m_regions.erase(it);
        } else {
            ++it;
        }
    }
}


} // namespace ndirt
