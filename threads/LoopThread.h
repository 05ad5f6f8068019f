#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>
#include <thread>

// One long-lived loop on a thread of its own, never one of Qt's shared pool:
// Qt spreads large image work over that pool, so a loop that keeps one of its
// threads can starve every painter, and with one thread per core a loop
// queued behind another never starts.
//
// The thread is named (what `top -H` and a debugger show). requestStop() only
// asks: the owner on the GUI thread asks, goes on, and joins later, when the
// loop has ended or is sure to end within one of its iterations. The
// destructor asks and joins, so no loop outlives its owner.
class LoopThread
{
public:
    LoopThread() = default;
    ~LoopThread();
    LoopThread(const LoopThread &) = delete;
    LoopThread &operator=(const LoopThread &) = delete;

    /// Joins the previous run (which must have been asked to stop, or have
    /// ended), then runs `body` on a new thread called `name` (the kernel
    /// keeps 15 bytes of it).
    void start(const std::string &name, std::function<void()> body);
    /// Asks the body to end: stopRequested() turns true and sleepFor()
    /// returns at once. Never waits.
    void requestStop();
    bool stopRequested() const { return m_stop.load(); }
    /// For the body: waits `duration`, or less when a stop is asked; false
    /// when a stop was asked.
    bool sleepFor(std::chrono::nanoseconds duration);

    /// Started and not yet joined.
    bool joinable() const { return m_thread.joinable(); }
    /// The body of the current run has returned (join() is then immediate).
    bool finished() const { return m_finished.load(); }
    /// Waits for the body to return; at once when nothing runs.
    void join();

    /// Names the calling thread (at most 15 bytes are kept).
    static void nameCurrent(const std::string &name);
    /// The names of this process's threads, as `top -H` shows them.
    static std::vector<std::string> processThreadNames();

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::mutex m_mutex;
    std::condition_variable m_wake;
};
