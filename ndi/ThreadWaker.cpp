#include "ThreadWaker.h"

#include <QSocketNotifier>

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

ThreadWaker::ThreadWaker(std::function<void()> handler, QObject *parent)
    : QObject(parent)
    , m_handler(std::move(handler))
    , m_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
{
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &ThreadWaker::drain);
    }
}

ThreadWaker::~ThreadWaker()
{
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

void ThreadWaker::wake()
{
    if (m_fd >= 0) {
        const uint64_t one = 1;
        // Only fails when the counter is about to overflow, and then a wake is pending anyway.
        [[maybe_unused]] const ssize_t written = ::write(m_fd, &one, sizeof one);
        return;
    }
    // Without an eventfd (descriptors exhausted), a queued call still gets there.
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void ThreadWaker::drain()
{
    if (m_fd >= 0) {
        uint64_t count = 0;
        if (::read(m_fd, &count, sizeof count) != ssize_t(sizeof count))
            return;
    }
    m_handler();
}
