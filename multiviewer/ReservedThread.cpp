#include "ReservedThread.h"

#include <QRunnable>
#include <QThreadPool>

#include <memory>
#include <mutex>

namespace {

// Held while a task is handed to the pool and taken by the task before it runs:
// what was written before the hand-off is then visible to the task through this
// lock, which thread checkers see, and not only through the pool's own.
std::mutex g_handoff;

class Task : public QRunnable
{
public:
    Task(std::function<void()> body, std::shared_ptr<std::promise<void>> done)
        : m_body(std::move(body))
        , m_done(std::move(done))
    {}
    void run() override
    {
        {
            std::lock_guard lock(g_handoff);
        }
        // Set however the body ends, so that join() never waits forever.
        struct Finished
        {
            std::promise<void> &done;
            ~Finished() { done.set_value(); }
        } finished{*m_done};
        m_body();
    }

private:
    std::function<void()> m_body;
    std::shared_ptr<std::promise<void>> m_done;
};

} // namespace

void ReservedThread::start(std::function<void()> body)
{
    join();
    auto done = std::make_shared<std::promise<void>>();
    m_done = done->get_future();
    QThreadPool *pool = QThreadPool::globalInstance();
    std::lock_guard lock(g_handoff);
    pool->reserveThread();
    pool->startOnReservedThread(new Task(std::move(body), std::move(done)));
}

void ReservedThread::join()
{
    if (!m_done.valid())
        return;
    m_done.wait();
    m_done = {};
}
