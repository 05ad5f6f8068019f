#include "Clock.h"

#include <algorithm>
#include <thread>

namespace ndirt {

namespace {
// Further behind than this, the stream starts over instead of catching up in a burst.
constexpr auto kMaxLag = std::chrono::milliseconds(500);

// units * rateD / rateN seconds. The callers' rates and units are 32-bit, and a
// run's sum of units stays far below an overflow: frames longer than kMaxWait
// start a new run.
std::chrono::nanoseconds duration(int64_t units, int64_t rateN, int64_t rateD)
{
    const int64_t total = units * rateD;
    const int64_t seconds = total / rateN;
    if (seconds >= 1000000000)
        return std::chrono::nanoseconds::max() / 2;
    return std::chrono::nanoseconds(seconds * 1000000000 + total % rateN * 1000000000 / rateN);
}
} // namespace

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
    const auto due = m_start + duration(m_sent, rateN, rateD);
    if (now - due > kMaxLag) {
        m_start = now;
        m_sent = 0;
    } else if (due > now) {
        std::this_thread::sleep_until(std::min(due, now + kMaxWait));
    }
    if (duration(units, rateN, rateD) > kMaxWait) {
        // Paced as lasting kMaxWait: the next call is due that long after this one.
        m_start = std::max(clock::now(), due) + kMaxWait;
        m_sent = 0;
        return;
    }
    m_sent += units;
}

} // namespace ndirt
