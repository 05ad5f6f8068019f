#pragma once

#include "ndi/NdiApi.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace hlr::test {

// An NDI sender inside the test process, sending exactly the frames a test
// asks for: single frames, or one frame repeated on its own thread.
class TestSender
{
public:
    explicit TestSender(const QString &sourcePart, bool clockVideo = false);
    ~TestSender();
    TestSender(const TestSender &) = delete;
    TestSender &operator=(const TestSender &) = delete;

    bool isValid() const { return m_sender != nullptr; }
    /// The full name under which the source is published, "MACHINE (part)".
    QString name() const;
    int connections() const;

    /// A UYVY frame of one colour, given as Y, Cb, Cr.
    void sendUyvy(int width, int height, uint8_t y, uint8_t cb = 128, uint8_t cr = 128);
    /// A 4-byte frame (BGRX or BGRA) of one colour.
    void sendBgrx(int width, int height, uint8_t b, uint8_t g, uint8_t r, ndi::VideoFourCC fourcc = ndi::FourCC_BGRX);
    /// Planar float audio: every sample 0 except the last sample of the last channel.
    void sendAudio(float peakSample, int channels = 2, int samples = 480, int sampleRate = 48000);
    /// Planar float audio: a 1 kHz sine at `dbfs` on every channel, from phase
    /// 0; with a multiple of 48 samples at 48 kHz, frames follow on seamlessly.
    void sendTone(double dbfs, int channels = 2, int samples = 4800, int sampleRate = 48000);

    /// Repeats a UYVY frame of one colour every `intervalMs` on a thread until stopRepeating().
    void repeatUyvy(int width, int height, uint8_t y, int intervalMs = 40, int rateN = 25, int rateD = 1,
                    uint8_t cb = 128, uint8_t cr = 128);
    void stopRepeating();

    /// The timecode every later video frame carries (100 ns units); the
    /// runtime makes one when not set.
    void setTimecode(int64_t ticks) { m_timecode = ticks; }

private:
    // Planar float samples, channel after channel, as one audio frame.
    void sendPlanar(std::vector<float> &data, int channels, int samples, int sampleRate);
    void sendFrame(int width, int height, ndi::VideoFourCC fourcc, int stride, const std::vector<uint8_t> &pixels,
                   int rateN = 30, int rateD = 1);

    ndi::SendInstance m_sender = nullptr;
    std::mutex m_sendMutex;
    std::atomic<bool> m_repeat{false};
    std::atomic<int64_t> m_timecode{ndi::TimecodeSynthesize};
    std::thread m_repeater;
};

} // namespace hlr::test
