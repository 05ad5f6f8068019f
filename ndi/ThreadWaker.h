#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Runs a handler on the thread that owns this object whenever another thread
// calls wake(). A wake is one write to an eventfd: the waking thread touches no
// Qt object or event queue and never waits, and whatever the handler then reads
// crosses under its owner's own lock, where ThreadSanitizer can follow it.
// Wakes that arrive while one is pending are merged. Whoever calls wake() must
// be stopped (joined) before the waker is destroyed.
class ThreadWaker : public QObject
{
    Q_OBJECT

public:
    explicit ThreadWaker(std::function<void()> handler, QObject *parent = nullptr);
    ~ThreadWaker() override;

    /// Any thread.
    void wake();

private slots:
    void drain();

private:
    std::function<void()> m_handler;
    int m_fd = -1;
    QSocketNotifier *m_notifier = nullptr;
};
