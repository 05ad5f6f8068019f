#include "CodecWorkers.h"

#include "ThreadName.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <string>
#include <vector>

namespace ndirt {

struct CodecWorkers::Job
{
    explicit Job(int parts)
        : count(parts)
        , claimed(size_t(parts))
    {}
    const std::function<void(int)> *task = nullptr;
    const int count;
    // The caller and the workers woken for it: each takes its own share first.
    int sharers = 1;
    std::vector<std::atomic<bool>> claimed;
    std::atomic<int> taken{0};
    std::mutex mutex;
    std::condition_variable finished;
    int done = 0;
};

CodecWorkers &CodecWorkers::instance()
{
    static CodecWorkers workers;
    return workers;
}

CodecWorkers::~CodecWorkers()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_all();
    for (auto &t : m_threads)
        t.join();
}

unsigned CodecWorkers::usableCores()
{
    // The cores this process may run on (taskset, cgroups' cpusets), not all the machine has:
    // more threads than those only take turns, each turn a switch of context.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return unsigned(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

void CodecWorkers::start()
{
    m_started = true;
    const unsigned count = std::min(kMaxThreads, usableCores() - 1);
    for (unsigned i = 0; i < count; ++i)
        m_threads.emplace_back([this, i] {
            nameThisThread("hlr-codec " + std::to_string(i + 1));
            work(i);
        });
}

void CodecWorkers::runParts(Job &job, int share)
{
    const auto take = [&](int i) {
        if (job.claimed[size_t(i)].exchange(true, std::memory_order_relaxed))
            return;
        job.taken.fetch_add(1, std::memory_order_relaxed);
        (*job.task)(i);
        std::lock_guard lock(job.mutex);
        if (++job.done == job.count)
            job.finished.notify_all();
    };
    // The same parts on the same thread picture after picture, so that each
    // part's coder stays in one core's cache; then whatever is left.
    for (int i = share; share < job.sharers && i < job.count; i += job.sharers)
        take(i);
    for (int i = 0; i < job.count; ++i)
        take(i);
}

void CodecWorkers::work(unsigned index)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
        if (m_stop)
            return;
        std::shared_ptr<Job> job = m_jobs.front();
        // Its last part is being taken: the next worker looks at the next job.
        if (job->taken.load(std::memory_order_relaxed) >= job->count - 1)
            m_jobs.pop_front();
        lock.unlock();
        runParts(*job, int(index) + 1);
        lock.lock();
    }
}

void CodecWorkers::run(int count, const std::function<void(int)> &task)
{
    if (count <= 0)
        return;
    auto job = std::make_shared<Job>(count);
    job->task = &task;
    size_t helpers = 0;
    if (count > 1) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_started)
                start();
            m_jobs.push_back(job);
            helpers = std::min(m_threads.size(), size_t(count - 1));
            job->sharers = int(helpers) + 1;
        }
        // As many as have a part to take besides the caller's: the others would wake for nothing.
        for (size_t i = 0; i < helpers; ++i)
            m_wake.notify_one();
    }
    runParts(*job, 0);
    {
        std::unique_lock lock(job->mutex);
        job->finished.wait(lock, [&] { return job->done == job->count; });
    }
    if (count > 1) {
        // Still queued when the caller took the last parts itself.
        std::lock_guard lock(m_mutex);
        m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), job), m_jobs.end());
    }
}

} // namespace ndirt
