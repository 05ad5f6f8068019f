#pragma once

#include <functional>
#include <future>

// Runs one function on a thread reserved from Qt's global pool. Qt's painter
// spreads large fills over that pool unless it already runs on one of its
// threads, so painting there stays on one thread and never waits on others.
class ReservedThread
{
public:
    ReservedThread() = default;
    ~ReservedThread() { join(); }
    ReservedThread(const ReservedThread &) = delete;
    ReservedThread &operator=(const ReservedThread &) = delete;

    /// Starts `body`; the previous run must have been joined.
    void start(std::function<void()> body);
    bool running() const { return m_done.valid(); }
    /// Waits for the function to return; at once when nothing runs.
    void join();

private:
    std::future<void> m_done;
};
