#pragma once

#include "ThreadWaker.h"

#include <QObject>
#include <QStringList>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

// Keeps the list of NDI sources visible on the network, sorted for people
// (digit runs by value, letter case ignored), and announces every change on
// the GUI thread. Discovery runs on its own thread from construction on.
class NdiFinder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList sources READ sources NOTIFY sourcesChanged)

public:
    explicit NdiFinder(QObject *parent = nullptr);
    /// Stops discovery; returns once the current wait (at most 500 ms) ended.
    ~NdiFinder() override;

    QStringList sources() const { return m_sources; }

signals:
    void sourcesChanged();

private:
    void run();
    void takeLists();
    void post(QStringList list);

    QStringList m_sources;
    std::atomic<bool> m_running{true};
    // Lists handed from the discovery thread, oldest first; read by takeLists().
    std::mutex m_postMutex;
    std::deque<QStringList> m_posted;
    ThreadWaker m_waker{[this] { takeLists(); }, this};
    std::thread m_thread;
};
