#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// Splits one job into bands run at the same time: the calling thread runs
// band 0 and a fixed set of helper threads the others. The helpers live as
// long as the pool and are joined by its destructor.
class RowBandPool
{
public:
    /// `bands` - 1 helper threads; 1 runs everything on the caller.
    explicit RowBandPool(int bands);
    ~RowBandPool();
    RowBandPool(const RowBandPool &) = delete;
    RowBandPool &operator=(const RowBandPool &) = delete;

    int bands() const { return int(m_helpers.size()) + 1; }
    /// Calls job(b) for every band b and returns when all have returned.
    void run(const std::function<void(int band)> &job);

private:
    void helper(int band);

    std::vector<std::thread> m_helpers;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    const std::function<void(int)> *m_job = nullptr;
    unsigned m_round = 0;
    int m_pending = 0;
    bool m_quit = false;
};
