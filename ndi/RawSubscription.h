#pragma once

#include <cstdint>
#include <memory>

class RawSinks;

// One raw-sink subscription to a receiver: its callbacks are called until the
// subscription is reset or destroyed. Safe to outlive the receiver.
class RawSubscription
{
public:
    RawSubscription() = default;
    RawSubscription(std::weak_ptr<RawSinks> sinks, uint64_t id);
    ~RawSubscription();
    RawSubscription(RawSubscription &&other) noexcept;
    RawSubscription &operator=(RawSubscription &&other) noexcept;
    RawSubscription(const RawSubscription &) = delete;
    RawSubscription &operator=(const RawSubscription &) = delete;

    /// Unsubscribes now; a callback already running may still finish its call.
    void reset();
    bool active() const { return m_id != 0; }

private:
    std::weak_ptr<RawSinks> m_sinks;
    uint64_t m_id = 0;
};
