#include "LoopThread.h"

#include <filesystem>
#include <fstream>
#include <pthread.h>

LoopThread::~LoopThread()
{
    requestStop();
    join();
}

void LoopThread::nameCurrent(const std::string &name)
{
    // The kernel refuses longer names outright: cut them to what it keeps.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

void LoopThread::start(const std::string &name, std::function<void()> body)
{
    join();
    m_stop.store(false);
    m_finished.store(false);
    m_thread = std::thread([this, name, body = std::move(body)] {
        nameCurrent(name);
        // Set however the body ends, so that an owner polling finished() sees it.
        struct Finished
        {
            std::atomic<bool> &done;
            ~Finished() { done.store(true); }
        } finished{m_finished};
        body();
    });
}

void LoopThread::requestStop()
{
    {
        // Under the lock, so that a sleeper between its check and its wait sees it.
        std::lock_guard lock(m_mutex);
        m_stop.store(true);
    }
    m_wake.notify_all();
}

bool LoopThread::sleepFor(std::chrono::nanoseconds duration)
{
    std::unique_lock lock(m_mutex);
    return !m_wake.wait_for(lock, duration, [this] { return m_stop.load(); });
}

void LoopThread::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<std::string> LoopThread::processThreadNames()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name))
            names.push_back(name);
    }
    return names;
}
