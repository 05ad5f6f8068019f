#pragma once

#include "ndi/NdiApi.h"

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace hlr::test {

/// The full name of the published source "<machine> (shortName)", or empty after the time-out.
QString findSource(const QString &shortName, int timeoutMs = 8000);
/// True once no source "<machine> (shortName)" is listed any more.
bool waitSourceGone(const QString &shortName, int timeoutMs = 8000);

// An in-test NDI source: solid BGRX pictures at about `fps`, each carrying its
// sequence number as timecode, plus a 40 ms audio block with a constant level.
class TestSource
{
public:
    TestSource(const QString &name, QRgb colour, int width = 320, int height = 180, int fps = 25);
    ~TestSource();
    TestSource(const TestSource &) = delete;
    TestSource &operator=(const TestSource &) = delete;

    /// Publishes again after stop(); the name stays.
    void start();
    /// The source leaves the network.
    void stop();
    void setColour(QRgb colour) { m_colour.store(colour); }
    QString fullName() const { return m_fullName; }
    int64_t sent() const { return m_sent.load(); }

private:
    void run(ndi::SendInstance sender);

    const QByteArray m_name;
    const int m_width;
    const int m_height;
    const int m_fps;
    QString m_fullName;
    std::atomic<QRgb> m_colour;
    std::atomic<bool> m_running{false};
    std::atomic<int64_t> m_sent{0};
    std::thread m_thread;
};

struct Picture
{
    int width = 0;
    int height = 0;
    uint32_t fourcc = 0;
    int stride = 0;
    int64_t timecode = 0;
    // Plain containers: they are filled on the watcher's thread and copied out under its lock.
    std::vector<uint8_t> data;

    bool isNull() const { return data.empty(); }
    /// R, G, B of the pixel (x, y) of a BGRX/BGRA picture.
    QRgb bgrx(int x, int y) const;
};

// Receives one source at full bandwidth on its own thread and keeps the last picture.
class TestWatcher
{
public:
    explicit TestWatcher(const QString &fullName);
    ~TestWatcher();
    TestWatcher(const TestWatcher &) = delete;
    TestWatcher &operator=(const TestWatcher &) = delete;

    int frames() const { return m_frames.load(); }
    int audioFrames() const { return m_audioFrames.load(); }
    Picture last() const;
    std::vector<int64_t> timecodes() const;
    /// Forgets what was received so far.
    void reset();

private:
    void run(ndi::RecvInstance recv);

    std::atomic<bool> m_running{true};
    std::atomic<int> m_frames{0};
    std::atomic<int> m_audioFrames{0};
    mutable std::mutex m_mutex;
    Picture m_last;
    std::vector<int64_t> m_timecodes;
    std::thread m_thread;
};

} // namespace hlr::test
