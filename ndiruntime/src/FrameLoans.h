#pragma once

#include "BufferPool.h"
#include "FrameSlots.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ndirt {

// The video buffers a sender has lent its caller to draw into: a slot of its
// shared memory when it has one free, otherwise a buffer of its pool. A loan is
// the caller's alone until it comes back (sent, or given back unsent); nobody
// else reads or writes it meanwhile. At most kMaxLoans are out at a time, so a
// caller that lends and never sends holds that much memory and no more; what is
// out when the sender goes is freed with it.
class FrameLoans
{
public:
    struct Loan
    {
        std::shared_ptr<const FrameSlots::Slot> slot;
        Buffer buffer;
        size_t size = 0;
        uint8_t *data() const { return slot ? slot->data() : buffer.bytes.get(); }
    };

    // A buffer of `size` bytes from `slots` (may be null) or `pool`; null when
    // kMaxLoans are out already or `size` is 0.
    uint8_t *lend(size_t size, FrameSlots *slots, BufferPool &pool);
    // Takes back the loan that starts at `data`; nothing when none does.
    std::optional<Loan> take(const uint8_t *data);
    bool any() const;

    static constexpr size_t kMaxLoans = 4;

private:
    mutable std::mutex m_mutex;
    std::vector<Loan> m_loans;
};

} // namespace ndirt
