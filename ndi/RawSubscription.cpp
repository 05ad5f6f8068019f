#include "RawSubscription.h"

#include "RawSinks.h"

#include <utility>

RawSubscription::RawSubscription(std::weak_ptr<RawSinks> sinks, uint64_t id)
    : m_sinks(std::move(sinks))
    , m_id(id)
{}

RawSubscription::~RawSubscription() { reset(); }

RawSubscription::RawSubscription(RawSubscription &&other) noexcept
    : m_sinks(std::move(other.m_sinks))
    , m_id(std::exchange(other.m_id, 0))
{}

RawSubscription &RawSubscription::operator=(RawSubscription &&other) noexcept
{
    if (this != &other) {
        reset();
        m_sinks = std::move(other.m_sinks);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

void RawSubscription::reset()
{
    if (m_id == 0)
        return;
    if (const std::shared_ptr<RawSinks> sinks = m_sinks.lock())
        sinks->remove(m_id);
    m_id = 0;
    m_sinks.reset();
}
