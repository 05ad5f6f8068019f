#include "Clock.h"

#include <thread>

namespace ndirt {

namespace {
// Further behind than this, the stream starts over instead of catching up in a burst.
constexpr auto kMaxLag = std::chrono::milliseconds(500);
}

void Clock::pace(int64_t units, int64_t rateN, int64_t rateD)
{
    if (rateN <= 0 || rateD <= 0 || units < 0)
        return;
    const auto now = clock::now();
    if (!m_running || rateN != m_rateN || rateD != m_rateD) {
        m_running = true;
        m_start = now;
        m_sent = 0;
        m_rateN = rateN;
        m_rateD = rateD;
    }
    const int64_t total = m_sent * rateD;
    const int64_t ns = total / rateN * 1000000000 + total % rateN * 1000000000 / rateN;
    const auto due = m_start + std::chrono::nanoseconds(ns);
    if (now - due > kMaxLag) {
        m_start = now;
        m_sent = 0;
    } else if (due > now) {
        std::this_thread::sleep_until(due);
    }
    m_sent += units;
}

} // namespace ndirt
