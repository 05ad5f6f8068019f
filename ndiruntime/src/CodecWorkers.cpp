#include "CodecWorkers.h"

#include "ThreadName.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <string>

namespace ndirt {

struct CodecWorkers::Job
{
    const std::function<void(int)> *task = nullptr;
    int count = 0;
    std::atomic<int> next{0};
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
            work();
        });
}

void CodecWorkers::runParts(Job &job)
{
    for (int i; (i = job.next.fetch_add(1, std::memory_order_relaxed)) < job.count;) {
        (*job.task)(i);
        std::lock_guard lock(job.mutex);
        if (++job.done == job.count)
            job.finished.notify_all();
    }
}

void CodecWorkers::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || !m_jobs.empty(); });
        if (m_stop)
            return;
        std::shared_ptr<Job> job = m_jobs.front();
        // Its last part is being taken: the next worker looks at the next job.
        if (job->next.load(std::memory_order_relaxed) >= job->count - 1)
            m_jobs.pop_front();
        lock.unlock();
        runParts(*job);
        lock.lock();
    }
}

void CodecWorkers::run(int count, const std::function<void(int)> &task)
{
    if (count <= 0)
        return;
    auto job = std::make_shared<Job>();
    job->task = &task;
    job->count = count;
    size_t helpers = 0;
    if (count > 1) {
        {
            std::lock_guard lock(m_mutex);
            if (!m_started)
                start();
            m_jobs.push_back(job);
            helpers = std::min(m_threads.size(), size_t(count - 1));
        }
        // As many as have a part to take besides the caller's: the others would wake for nothing.
        for (size_t i = 0; i < helpers; ++i)
            m_wake.notify_one();
    }
    runParts(*job);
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
