#include "FrameCounter.h"

#include <QQuickWindow>

FrameCounter *FrameCounter::of(QQuickWindow *window)
{
    if (auto *counter = window->findChild<FrameCounter *>(QString(), Qt::FindDirectChildrenOnly))
        return counter;
    return new FrameCounter(window);
}

FrameCounter::FrameCounter(QQuickWindow *window)
    : QObject(window)
{
    // Direct: called on the render thread, where the frame is; the counts are atomic.
    connect(window, &QQuickWindow::afterSynchronizing, this, &FrameCounter::onSynchronised, Qt::DirectConnection);
    connect(window, &QQuickWindow::frameSwapped, this, &FrameCounter::onSwapped, Qt::DirectConnection);
}

void FrameCounter::timeNextFrame()
{
    const std::lock_guard lock(m_timingLock);
    m_timedAfter = m_synchronised.load();
    m_timedSwap.reset();
}

std::optional<std::chrono::steady_clock::time_point> FrameCounter::timedFrameSwap() const
{
    const std::lock_guard lock(m_timingLock);
    return m_timedSwap;
}

void FrameCounter::onSynchronised()
{
    // The GUI thread is blocked meanwhile: a mark it takes is before or after this frame's state.
    ++m_synchronised;
}

void FrameCounter::onSwapped()
{
    // The frame just swapped shows the state of the latest synchronisation.
    const int sync = m_synchronised.load();
    m_lastSwappedSync = sync;
    ++m_swapped;
    const std::lock_guard lock(m_timingLock);
    if (m_timedAfter && sync > *m_timedAfter) {
        m_timedSwap = std::chrono::steady_clock::now();
        m_timedAfter.reset();
    }
}
