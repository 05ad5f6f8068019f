#include "SyncMeter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace {

// Marks kept while they wait: a few seconds' worth, whatever comes.
constexpr size_t kMaxMarks = 16;
// A beep shorter than this is a click, not a mark (windows of about 1 ms).
constexpr int kBeepWindows = 5;
// Beeps closer than this to the previous onset belong to it.
constexpr int64_t kOnsetGap = 300 * SyncMeter::TicksPerMs;
// A stream's time that jumps back further than this, or on further than
// kJumpAhead, is a new run of the source: the marks before it mean nothing.
constexpr int64_t kJumpBack = SyncMeter::TicksPerSecond;
constexpr int64_t kJumpAhead = 10 * SyncMeter::TicksPerSecond;
// The most by which the sound may lag the pictures and still be measured.
constexpr int64_t kMaxBehind = 2 * SyncMeter::TicksPerSecond;

bool jumped(const std::optional<int64_t> &last, int64_t now)
{
    return last && (now < *last - kJumpBack || now > *last + kJumpAhead);
}

} // namespace

std::optional<double> SyncMeter::flashLuma(const ndi::VideoFrame &frame)
{
    const int width = frame.xres;
    const int height = frame.yres;
    const bool uyvy = frame.FourCC == ndi::FourCC_UYVY;
    const bool bgr = frame.FourCC == ndi::FourCC_BGRX || frame.FourCC == ndi::FourCC_BGRA;
    if (!frame.p_data || width < 16 || height < 16 || (!uyvy && !bgr))
        return std::nullopt;
    const int64_t line = int64_t(width) * (uyvy ? 2 : 4);
    if (frame.line_stride_in_bytes < line)
        return std::nullopt;
    // The pattern paints a square of an eighth of the height near the
    // bottom-right corner, crossed at its top by the bar that runs along the
    // picture once a second. Its lower part, below the bar, read here, stays
    // inside it whatever the size the pattern was made at and scaled to.
    const int x0 = std::clamp(int(width - 0.12 * height), 0, width - 1);
    const int x1 = std::clamp(int(width - 0.04 * height), x0 + 1, width);
    const int y0 = std::clamp(int(0.93 * height), 0, height - 1);
    const int y1 = std::clamp(int(0.965 * height), y0 + 1, height);
    const int xStep = std::max(1, (x1 - x0) / 24);
    const int yStep = std::max(1, (y1 - y0) / 24);
    double sum = 0;
    int count = 0;
    for (int y = y0; y < y1; y += yStep) {
        const uint8_t *row = frame.p_data + int64_t(y) * frame.line_stride_in_bytes;
        for (int x = x0; x < x1; x += xStep) {
            if (uyvy) {
                // Video range: 16 black, 235 white.
                sum += (double(row[2 * int64_t(x) + 1]) - 16.0) * (255.0 / 219.0);
            } else {
                const uint8_t *p = row + 4 * int64_t(x);
                sum += 0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2];
            }
            ++count;
        }
    }
    return std::clamp(sum / count, 0.0, 255.0);
}

void SyncMeter::picture(double luma, int64_t time)
{
    if (jumped(m_lastVideo, time))
        reset();
    if (m_lastLuma && luma - *m_lastLuma >= FlashRise && luma >= FlashLuma) {
        pushBounded(m_flashes, time);
        pushBounded(m_flashLog, time);
    }
    m_lastLuma = luma;
    m_lastVideo = std::max(time, m_lastVideo.value_or(time));
    settle();
}

void SyncMeter::sound(const float *samples, int count, int sampleRate, int64_t time)
{
    if (!samples || count <= 0 || sampleRate < 8000 || sampleRate > 384000)
        return;
    if (jumped(m_audioClock, time))
        reset();
    if (sampleRate != m_sampleRate) {
        resetAudio();
        m_sampleRate = sampleRate;
        // About a millisecond: 48 samples at 48 kHz hold two whole periods of
        // 2 kHz and one of the pattern's steady 1 kHz, which then adds nothing.
        m_windowLength = std::max(8, sampleRate / 1000);
        m_coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * 2000.0 / sampleRate);
    }
    for (int i = 0; i < count; ++i) {
        if (m_windowCount == 0)
            m_windowStart = time + int64_t(i) * TicksPerSecond / sampleRate;
        const double x = samples[i];
        const double s = x + m_coefficient * m_s1 - m_s2;
        m_s2 = m_s1;
        m_s1 = s;
        m_energy += x * x;
        if (++m_windowCount == m_windowLength)
            endWindow();
    }
    const int64_t end = time + int64_t(count) * TicksPerSecond / sampleRate;
    m_audioClock = std::max(end, m_audioClock.value_or(end));
    settle();
}

void SyncMeter::endWindow()
{
    const double n = m_windowCount;
    // The tone's power at 2 kHz; a sine of amplitude A gives A²·n²/4.
    const double power = m_s1 * m_s1 + m_s2 * m_s2 - m_coefficient * m_s1 * m_s2;
    const double amplitude = 2.0 * std::sqrt(std::max(0.0, power)) / n;
    // Its energy over the window, A²·n/2, against the window's.
    const bool beep = amplitude >= BeepAmplitude && amplitude * amplitude * n / 2 >= BeepShare * m_energy;
    if (beep) {
        if (m_beepRun == 0)
            m_runStart = m_windowStart;
        if (++m_beepRun == kBeepWindows && (!m_lastOnset || m_runStart - *m_lastOnset >= kOnsetGap)) {
            m_lastOnset = m_runStart;
            pushBounded(m_beepTimes, m_runStart);
            pushBounded(m_beepLog, m_runStart);
        }
    } else {
        m_beepRun = 0;
    }
    m_s1 = m_s2 = m_energy = 0;
    m_windowCount = 0;
}

void SyncMeter::addVideo(const ndi::VideoFrame &frame)
{
    if (const std::optional<double> luma = flashLuma(frame))
        picture(*luma, frameTime(frame.timecode));
}

void SyncMeter::addAudio(const ndi::AudioFrame &frame)
{
    if (frame.FourCC != ndi::FourCC_FLTP || !frame.p_data || frame.no_channels < 1 || frame.no_samples < 1)
        return;
    sound(reinterpret_cast<const float *>(frame.p_data), frame.no_samples, frame.sample_rate,
          frameTime(frame.timecode));
}

void SyncMeter::settle()
{
    // A flash is paired once the sound has gone past every beep that could
    // match it; until then it waits.
    while (!m_flashes.empty() && m_audioClock && *m_audioClock >= m_flashes.front() + PairWithin) {
        const int64_t flash = m_flashes.front();
        m_flashes.pop_front();
        auto nearest = m_beepTimes.end();
        for (auto b = m_beepTimes.begin(); b != m_beepTimes.end(); ++b)
            if (std::abs(*b - flash) <= PairWithin
                && (nearest == m_beepTimes.end() || std::abs(*b - flash) < std::abs(*nearest - flash)))
                nearest = b;
        if (nearest != m_beepTimes.end()) {
            if (m_pairs.size() >= kMaxMarks)
                m_pairs.pop_front();
            m_pairs.push_back({flash, *nearest - flash});
            // A beep pairs once; those before it can pair with no later flash.
            m_beepTimes.erase(m_beepTimes.begin(), nearest + 1);
        }
    }
    // Beeps too early for any flash waiting or still to come.
    if (m_lastVideo) {
        const int64_t earliest = m_flashes.empty() ? *m_lastVideo : m_flashes.front();
        while (!m_beepTimes.empty() && m_beepTimes.front() < earliest - PairWithin)
            m_beepTimes.pop_front();
    }
    while (!m_pairs.empty() && m_pairs.front().flash < m_pairs.back().flash - AverageOver)
        m_pairs.pop_front();
}

bool SyncMeter::recognised() const
{
    if (m_pairs.size() < size_t(PairsToRecognise) || !m_lastVideo)
        return false;
    // Sound that comes behind the pictures pairs their flashes that much later.
    const int64_t behind = std::clamp<int64_t>(*m_lastVideo - m_audioClock.value_or(*m_lastVideo), 0, kMaxBehind);
    if (*m_lastVideo - m_pairs.back().flash > ForgetAfter + behind)
        return false;
    // The last pairs a whole number of seconds apart (one or two marks lost
    // at most), within a tenth: the rate of 30000/1001 makes 1.001 s.
    int inRow = 1;
    for (size_t i = m_pairs.size() - 1; i > 0 && inRow < PairsToRecognise; --i) {
        const double seconds = double(m_pairs[i].flash - m_pairs[i - 1].flash) / TicksPerSecond;
        const double whole = std::round(seconds);
        if (whole < 1 || whole > 3 || std::abs(seconds - whole) > 0.1 * whole)
            return false;
        ++inRow;
    }
    return inRow >= PairsToRecognise;
}

std::optional<double> SyncMeter::offsetMs() const
{
    if (!recognised())
        return std::nullopt;
    double sum = 0;
    for (const Pair &p : m_pairs)
        sum += double(p.offset);
    return sum / double(m_pairs.size()) / TicksPerMs;
}

std::string SyncMeter::describe(double offsetMs)
{
    const long ms = std::lround(offsetMs);
    if (ms == 0)
        return "son synchrone";
    char text[48];
    std::snprintf(text, sizeof text, "son en %s de %ld ms", ms > 0 ? "retard" : "avance", std::labs(ms));
    return text;
}

void SyncMeter::resetAudio()
{
    m_s1 = m_s2 = m_energy = 0;
    m_windowCount = 0;
    m_beepRun = 0;
}

void SyncMeter::reset()
{
    resetAudio();
    m_sampleRate = 0;
    m_lastLuma.reset();
    m_lastVideo.reset();
    m_lastOnset.reset();
    m_audioClock.reset();
    m_flashes.clear();
    m_beepTimes.clear();
    m_pairs.clear();
    m_flashLog.clear();
    m_beepLog.clear();
}

void SyncMeter::pushBounded(std::deque<int64_t> &list, int64_t value)
{
    if (list.size() >= kMaxMarks)
        list.pop_front();
    list.push_back(value);
}
