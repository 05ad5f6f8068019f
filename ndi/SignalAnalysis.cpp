#include "SignalAnalysis.h"

#include "NdiVideoBuffer.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace {

// About 32 × 16 samples, read in place: luma for UYVY, the colour bytes otherwise.
bool hasBrightSample(const ndi::VideoFrame &frame)
{
    const int width = frame.xres;
    const int height = frame.yres;
    const int colStep = width < 96 ? 2 : width / 32;
    const int rowStep = std::max(1, height / 16);
    const bool uyvy = frame.FourCC == ndi::FourCC_UYVY;
    for (int y = 0; y < height; y += rowStep) {
        const uint8_t *row = frame.p_data + qsizetype(y) * frame.line_stride_in_bytes;
        for (int x = 0; x < width - 1; x += colStep) {
            if (uyvy) {
                if (row[(2 * x & ~3) + 1] > 32)
                    return true;
            } else {
                const uint8_t *pixel = row + 4 * qsizetype(x);
                if (pixel[0] > 24 || pixel[1] > 24 || pixel[2] > 24)
                    return true;
            }
        }
    }
    return false;
}

// A digest of about 64 × 64 words sampled across the picture: enough to tell a
// picture that moves from one that repeats, at a small share of a frame's bytes.
uint64_t pictureDigest(const ndi::VideoFrame &frame)
{
    const qsizetype line = ndi::minimumLineBytes(frame);
    const qsizetype words = line / 4;
    const int rowStep = std::max(1, frame.yres / 64);
    const qsizetype wordStep = std::max<qsizetype>(1, words / 64);
    uint64_t digest = 1469598103934665603ull;
    for (int y = 0; y < frame.yres; y += rowStep) {
        const uint8_t *row = frame.p_data + qsizetype(y) * frame.line_stride_in_bytes;
        for (qsizetype w = 0; w < words; w += wordStep) {
            uint32_t word;
            std::memcpy(&word, row + 4 * w, sizeof word);
            digest = (digest ^ word) * 1099511628211ull;
        }
    }
    return digest ^ (uint64_t(frame.xres) << 32) ^ uint64_t(frame.yres);
}

} // namespace

bool SignalAnalysis::hasPixels(const ndi::VideoFrame &frame)
{
    const qsizetype line = ndi::minimumLineBytes(frame);
    return frame.p_data && line > 0 && frame.line_stride_in_bytes >= line
           && qint64(frame.line_stride_in_bytes) * frame.yres <= INT_MAX;
}

SignalAnalysis::Picture SignalAnalysis::Picture::of(const ndi::VideoFrame &frame, bool digest)
{
    Picture picture;
    picture.width = frame.xres;
    picture.height = frame.yres;
    picture.rate =
        frame.frame_rate_N > 0 && frame.frame_rate_D > 0 ? double(frame.frame_rate_N) / frame.frame_rate_D : 0.0;
    picture.readable = hasPixels(frame);
    if (picture.readable) {
        picture.bright = hasBrightSample(frame);
        if (digest)
            picture.digest = pictureDigest(frame);
    }
    return picture;
}

SignalAnalysis::SignalAnalysis(Clock::time_point start)
    : m_windowStart(start)
    , m_lastVideo(start)
    , m_lastLevel(start)
    , m_lastAudio(start)
    , m_pictureChanged(start)
    , m_soundHeard(start)
{}

std::optional<SignalAnalysis::Status> SignalAnalysis::picture(const Picture &picture, Clock::time_point now)
{
    m_lastVideo = now;
    if (m_lost) {
        // The first picture since a loss starts both watches afresh.
        m_pictureChanged = now;
        m_soundHeard = std::max(m_soundHeard, now);
    }
    if (picture.readable) {
        m_darkFrames = picture.bright ? 0 : m_darkFrames + 1;
        if (picture.digest) {
            // A black picture is black, not also frozen: the freeze is measured
            // from the last dark picture.
            if (m_digest != picture.digest || m_darkFrames > 0)
                m_pictureChanged = now;
            m_digest = picture.digest;
        }
    }
    ++m_frames;
    m_lost = false;
    const Status status{picture.width, picture.height, picture.rate, m_darkFrames >= BlackAfterDarkFrames};
    if (m_toldStatus == status)
        return std::nullopt;
    m_toldStatus = status;
    return status;
}

std::optional<float> SignalAnalysis::sound(float peak, Clock::time_point now)
{
    m_lastAudio = now;
    if (peak >= SoundPeak)
        m_soundHeard = now;
    m_heldPeak = std::max(m_heldPeak, peak);
    if (now - m_lastLevel < LevelEvery)
        return std::nullopt;
    m_metersShown = true;
    m_lastLevel = now;
    return std::exchange(m_heldPeak, 0.0f);
}

void SignalAnalysis::resetForLoss()
{
    m_lost = true;
    m_toldStatus.reset();
    m_darkFrames = 0;
    m_metersShown = false;
    m_toldWatch = {};
    m_digest.reset();
}

SignalAnalysis::Changes SignalAnalysis::poll(Clock::time_point now, int frozenAfterMs, int silentAfterMs)
{
    Changes changes;
    // Lost once no picture came for the loss time, whatever the connection
    // says: a sender that stalls mid-frame, or is dropped and reconnects only
    // to stall again, keeps a connection up without ever sending a picture.
    if (!m_lost && now - m_lastVideo > LossAfter) {
        resetForLoss();
        changes.lost = true;
    }
    if (m_metersShown && now - m_lastAudio >= MeterTimeout) {
        m_metersShown = false;
        changes.metersQuiet = true;
    }
    if (frozenAfterMs <= 0)
        m_digest.reset();
    const Watch watch{frozenAfterMs > 0 && !m_lost && m_digest
                          && now - m_pictureChanged >= std::chrono::milliseconds(frozenAfterMs),
                      silentAfterMs > 0 && !m_lost && now - m_soundHeard >= std::chrono::milliseconds(silentAfterMs)};
    if (watch != m_toldWatch) {
        changes.watch = watch;
        m_toldWatch = watch;
    }
    if (now - m_windowStart >= RateWindow) {
        changes.fps = m_frames / std::chrono::duration<double>(now - m_windowStart).count();
        m_frames = 0;
        m_windowStart = now;
    }
    return changes;
}
