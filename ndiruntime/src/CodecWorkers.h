#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace ndirt {

// The process's threads for the parts of a picture that are coded
// independently (the stripes of VideoEncoder and VideoDecoder). Started at the
// first use and joined when the process ends. The caller works on its own job
// too, so a job finishes even while every worker is busy with others; on a
// process allowed one core it does every part itself.
class CodecWorkers
{
public:
    static CodecWorkers &instance();
    ~CodecWorkers();

    // Runs task(0) … task(count - 1), in parallel, and returns when all have returned.
    void run(int count, const std::function<void(int)> &task);

    static constexpr unsigned kMaxThreads = 8;
    // The cores this process may run on; the workers are one fewer (the caller works too), at most kMaxThreads.
    static unsigned usableCores();

private:
    struct Job;
    CodecWorkers() = default;
    void start();
    // `index`: the worker's place, from 0; its share of each job is index + 1.
    void work(unsigned index);
    // Runs the parts of `job` in `share` (0: the caller's), then any left untaken.
    static void runParts(Job &job, int share);

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::shared_ptr<Job>> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_started = false;
    bool m_stop = false;
};

} // namespace ndirt
