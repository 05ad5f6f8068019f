#pragma once

#include "NdiApi.h"
#include "ThreadWaker.h"

#include "threads/LoopThread.h"

#include <QObject>
#include <QStringList>

#include <mutex>
#include <optional>

// Keeps the list of NDI sources visible on the network, sorted for people
// (digit runs by value, letter case ignored), and announces every change on
// the GUI thread. Discovery runs on its own thread from construction on.
// However often the network changes and however long the GUI thread is busy,
// only the newest list waits for it: each change costs it one list at most.
// It looks in the process's network scope, and again when that changes.
class NdiFinder : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QStringList sources READ sources NOTIFY sourcesChanged)
    /// The listed sources whose connections have been refused or timed out
    /// for a while (told by the own runtime only), in the list's order.
    Q_PROPERTY(QStringList unreachable READ unreachable NOTIFY unreachableChanged)

public:
    explicit NdiFinder(QObject *parent = nullptr);
    /// Stops discovery; returns once the current wait (at most 500 ms) ended.
    ~NdiFinder() override;

    QStringList sources() const { return m_sources; }
    QStringList unreachable() const { return m_unreachable; }

signals:
    void sourcesChanged();
    void unreachableChanged();

private:
    friend class TestNdiFinder;

    void run();
    // In the process's network scope (NetworkScope) of now, whose generation it tells.
    static ndi::FindInstance createFinder(uint64_t &generation);
    struct Listing
    {
        QStringList sources;
        QStringList unreachable;
        bool operator==(const Listing &) const = default;
    };
    void takeList();
    void post(Listing listing);

    QStringList m_sources;
    QStringList m_unreachable;
    // The newest list handed from the discovery thread and not yet taken by
    // takeList(); a newer one replaces it.
    std::mutex m_postMutex;
    std::optional<Listing> m_posted;
    ThreadWaker m_waker{[this] { takeList(); }, this};
    // Last: stopped and joined before the waker and the list it hands over go.
    LoopThread m_loop;
};
