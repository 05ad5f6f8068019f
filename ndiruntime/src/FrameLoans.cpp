#include "FrameLoans.h"

#include <algorithm>

namespace ndirt {

uint8_t *FrameLoans::lend(size_t size, FrameSlots *slots, BufferPool &pool)
{
    if (size == 0)
        return nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (m_loans.size() >= kMaxLoans)
            return nullptr;
    }
    // Made outside the lock: a fresh region or buffer costs a system call.
    Loan loan;
    loan.size = size;
    if (slots)
        loan.slot = slots->acquire(size);
    if (!loan.slot)
        loan.buffer = pool.take(size);
    uint8_t *data = loan.data();
    std::lock_guard lock(m_mutex);
    if (m_loans.size() >= kMaxLoans) {
        // Another thread lent the last one meanwhile: this one goes back.
        pool.give(std::move(loan.buffer));
        return nullptr;
    }
    m_loans.push_back(std::move(loan));
    return data;
}

std::optional<FrameLoans::Loan> FrameLoans::take(const uint8_t *data)
{
    if (!data)
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    const auto it = std::find_if(m_loans.begin(), m_loans.end(), [data](const Loan &l) { return l.data() == data; });
    if (it == m_loans.end())
        return std::nullopt;
    Loan loan = std::move(*it);
    m_loans.erase(it);
    return loan;
}

bool FrameLoans::any() const
{
    std::lock_guard lock(m_mutex);
    return !m_loans.empty();
}

} // namespace ndirt
