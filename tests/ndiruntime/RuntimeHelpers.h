/*
 * Drives the NDI runtime from tests by polling: source lists, connection counts and captures are
 * asked for again until a condition holds or the time-out passes. Handles belong to the caller,
 * who creates and destroys them around these calls, including the receiver that makeReceiver
 * returns. SendLoop is the other end: it feeds a sender from its own thread, so a test can wait
 * and capture on the calling thread meanwhile.
 */
#pragma once

#include "ndiruntime/ndi.h"

#include <QElapsedTimer>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace rt {

inline QStringList currentSources(NDIlib_find_instance_t finder)
{
    uint32_t count = 0;
    const NDIlib_source_t *sources = NDIlib_find_get_current_sources(finder, &count);
    QStringList names;
    for (uint32_t i = 0; i < count; ++i)
        names << QString::fromUtf8(sources[i].p_ndi_name);
    return names;
}

// Milliseconds until `listed(names)` holds, or -1 after the time-out.
template<typename Predicate>
qint64 msUntil(NDIlib_find_instance_t finder, Predicate listed, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The list is checked before the first wait, so a source already known returns almost at once,
    // and a time-out of 0 still gets one check.
    while (timer.elapsed() <= timeoutMs) {
        if (listed(currentSources(finder)))
            return timer.elapsed();
        NDIlib_find_wait_for_sources(finder, 50);
    }
    return -1;
}

inline NDIlib_recv_instance_t makeReceiver(const QByteArray &name, bool lowest = false, const char *url = nullptr)
{
    NDIlib_recv_create_v3_t settings{};
    settings.source_to_connect_to.p_ndi_name = name.constData();
    settings.source_to_connect_to.p_url_address = url;
    settings.color_format = NDIlib_recv_color_format_UYVY_BGRA;
    settings.bandwidth = lowest ? NDIlib_recv_bandwidth_lowest : NDIlib_recv_bandwidth_highest;
    return NDIlib_recv_create_v3(&settings);
}

inline bool waitConnected(NDIlib_recv_instance_t recv, int timeoutMs, bool connected = true)
{
    QElapsedTimer timer;
    timer.start();
    // Comparing with `connected` lets one loop wait for either a connection or the loss of the
    // last one.
    while ((NDIlib_recv_get_no_connections(recv) > 0) != connected) {
        if (timer.elapsed() > timeoutMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Captures until a video frame arrives (audio frames are freed on the way).
inline bool captureVideo(NDIlib_recv_instance_t recv, NDIlib_video_frame_v2_t &video, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        NDIlib_audio_frame_v3_t audio{};
        video = {};
        const auto type = NDIlib_recv_capture_v3(recv, &video, &audio, nullptr, 100);
        // A true return hands the frame to the caller, who must free it with
        // NDIlib_recv_free_video_v2.
        if (type == NDIlib_frame_type_video)
            return true;
        if (type == NDIlib_frame_type_audio)
            NDIlib_recv_free_audio_v3(recv, &audio);
    }
    return false;
}

// Sends one still picture from a thread of its own until destroyed.
class SendLoop
{
public:
    SendLoop(NDIlib_send_instance_t sender, int width, int height, NDIlib_FourCC_video_type_e fourcc,
             int intervalMs = 33)
        : m_pixels(size_t(width) * size_t(height) * 4, 0x80)
    {
        // Started in the body, when the pixels, the stop flag and the counter are already
        // initialised; the thread uses them through `this`.
        m_thread = std::thread([=, this] {
            NDIlib_video_frame_v2_t frame{};
            frame.xres = width;
            frame.yres = height;
            frame.FourCC = fourcc;
            frame.frame_rate_N = 30;
            frame.frame_rate_D = 1;
            frame.frame_format_type = NDIlib_frame_format_type_progressive;
            frame.timecode = NDIlib_send_timecode_synthesize;
            frame.p_data = m_pixels.data();
            frame.line_stride_in_bytes = fourcc == NDIlib_FourCC_video_type_UYVY ? width * 2 : width * 4;
            while (!m_stop) {
                NDIlib_send_send_video_v2(sender, &frame);
                ++m_sent;
                if (intervalMs > 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
            }
        });
    }
    // Waits for a send or sleep in progress, so the sender must outlive this object.
    ~SendLoop()
    {
        m_stop = true;
        m_thread.join();
    }
    int64_t sent() const { return m_sent; }

private:
    std::vector<uint8_t> m_pixels;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_sent{0};
    std::thread m_thread;
};

} // namespace rt
