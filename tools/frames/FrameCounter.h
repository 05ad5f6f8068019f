#pragma once

#include <QObject>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>

class QQuickWindow;

// Counts the frames a window synchronises and swaps. With the threaded render
// loop the render thread emits those signals, and it may still be inside an
// emission when the GUI thread has already gone on: whatever they call must
// outlive the window's rendering, never an object on a stack or a lambda
// holding references to one. This object is a child of its window and made
// only by `of()`; the window stops its rendering before its children go.
class FrameCounter : public QObject
{
    Q_OBJECT

public:
    /// The window's counter, made on first use; it lives as long as the window.
    static FrameCounter *of(QQuickWindow *window);

    /// Frames swapped so far.
    int swapped() const { return m_swapped.load(); }
    /// Synchronisations so far: a mark to compare with `drawnSince`.
    int synchronised() const { return m_synchronised.load(); }
    /// Whether a frame synchronised after `mark` has been swapped, so that
    /// whatever the GUI thread changed before taking the mark is on screen.
    bool drawnSince(int mark) const { return m_lastSwappedSync.load() > mark; }

    /// Starts timing the first frame synchronised from now on.
    void timeNextFrame();
    /// When that frame was swapped; nothing until then.
    std::optional<std::chrono::steady_clock::time_point> timedFrameSwap() const;

private:
    explicit FrameCounter(QQuickWindow *window);

    void onSynchronised();
    void onSwapped();

    std::atomic<int> m_swapped{0};
    std::atomic<int> m_synchronised{0};
    std::atomic<int> m_lastSwappedSync{0};
    mutable std::mutex m_timingLock; // held for a few instructions, by either thread
    std::optional<int> m_timedAfter;
    std::optional<std::chrono::steady_clock::time_point> m_timedSwap;
};
