#pragma once

#include <QByteArray>
#include <QSize>
#include <QVideoFrame>

#include "threads/LoopThread.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

// Makes the JPEG pictures of the web panel on a thread of its own ("hlr-thumbs"),
// started with the first picture asked for: each received picture is scaled
// down to at most maxWidth pixels wide, converted to RGB on the way, and
// encoded. Jobs wait in a bounded queue; results wait until taken.
class PictureEncoder
{
public:
    struct Result
    {
        quint64 job = 0;
        /// Empty when the picture could not be read (an unknown pixel format).
        QByteArray jpeg;
        QSize size;
    };

    /// `done` runs on the encoding thread after each result: it may only wake
    /// its owner (ThreadWaker::wake).
    PictureEncoder(int maxWidth, int capacity, std::function<void()> done);
    ~PictureEncoder();
    PictureEncoder(const PictureEncoder &) = delete;
    PictureEncoder &operator=(const PictureEncoder &) = delete;

    /// Queues one picture (shared with its receiver, never copied here); false
    /// when the queue is full or no thread could be started.
    bool submit(quint64 job, const QVideoFrame &frame);
    /// The results made since the last call, oldest first.
    std::vector<Result> take();

    /// The size a picture of `source` pixels is made at: its own shape, at most `maxWidth` wide.
    static QSize scaledSize(QSize source, int maxWidth);

private:
    void run();

    struct Job
    {
        quint64 id = 0;
        QVideoFrame frame;
    };
    const int m_maxWidth;
    const size_t m_capacity;
    std::function<void()> m_done;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::vector<Result> m_results;
    bool m_stop = false;
    // Last: joined before the queue goes.
    LoopThread m_thread;
};
