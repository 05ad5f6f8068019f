#include "RowBandPool.h"

#include "threads/LoopThread.h"

#include <algorithm>
#include <string>

RowBandPool::RowBandPool(int bands)
{
    for (int b = 1; b < std::max(bands, 1); ++b)
        m_helpers.emplace_back([this, b] {
            LoopThread::nameCurrent("hlr-band " + std::to_string(b));
            helper(b);
        });
}

RowBandPool::~RowBandPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
    }
    m_wake.notify_all();
    for (std::thread &t : m_helpers)
        t.join();
}

void RowBandPool::run(const std::function<void(int)> &job)
{
    if (m_helpers.empty()) {
        job(0);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_job = &job;
        m_pending = int(m_helpers.size());
        ++m_round;
    }
    m_wake.notify_all();
    job(0);
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_pending == 0; });
    m_job = nullptr;
}

void RowBandPool::helper(int band)
{
    unsigned seen = 0;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_quit || m_round != seen; });
        if (m_quit)
            return;
        seen = m_round;
        const std::function<void(int)> *job = m_job;
        lock.unlock();
        (*job)(band);
        lock.lock();
        if (--m_pending == 0)
            m_done.notify_one();
    }
}
