#pragma once

#include "NdiApi.h"

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

// Lip sync read from a test pattern's marks: a white square flashed on one
// frame each second, and a 2 kHz beep starting with that frame. Each flash is
// paired with the nearest beep within half a second; the offset of sound
// against picture is the mean over the pairs of the last five seconds.
//
// A source counts as a test pattern once its marks come in pairs about a
// second apart, whatever its name, so a pattern that went through a mixer or
// a coder is measured too. Times are the frames' own (100 ns units), in any
// order between the two streams; there is no clock or thread here.
//
// Without marks the cost is a mean over a few hundred pixels per picture and
// a two-term filter per audio sample of one channel.
class SyncMeter
{
public:
    static constexpr int64_t TicksPerSecond = 10'000'000;
    static constexpr int64_t TicksPerMs = TicksPerSecond / 1000;
    /// A flash and a beep further apart are not paired.
    static constexpr int64_t PairWithin = 500 * TicksPerMs;
    /// The offset is the mean over the pairs of this span.
    static constexpr int64_t AverageOver = 5 * TicksPerSecond;
    /// Pairs about a second apart in a row before the source counts as a pattern.
    static constexpr int PairsToRecognise = 3;
    /// With no pair for this long the offset is unknown again.
    static constexpr int64_t ForgetAfter = 3 * TicksPerSecond;
    /// The rise of the flash square's mean luma (0–255) that makes a flash,
    /// and the least luma it reaches.
    static constexpr double FlashRise = 48.0;
    static constexpr double FlashLuma = 144.0;
    /// The least amplitude of the 2 kHz beep (about −34 dBFS), and the least
    /// share of the sound's energy it holds.
    static constexpr double BeepAmplitude = 0.02;
    static constexpr double BeepShare = 0.5;

    /// The mean luma (0–255) of the lower part of the pattern's flash square, or
    /// nothing when the frame's pixels cannot be read. Any size of picture:
    /// the square is found in proportion to the height.
    static std::optional<double> flashLuma(const ndi::VideoFrame &frame);
    /// The time a frame stands for: its timecode (which the sender keeps in
    /// step between its pictures and its sound).
    static int64_t frameTime(int64_t timecode) { return timecode; }

    /// A picture whose flash square has this mean luma, at `time`.
    void picture(double luma, int64_t time);
    /// `count` samples of one channel at `sampleRate`, the first at `time`.
    void sound(const float *samples, int count, int sampleRate, int64_t time);
    /// The same from received frames (first audio channel; 32-bit float planar only).
    void addVideo(const ndi::VideoFrame &frame);
    void addAudio(const ndi::AudioFrame &frame);
    /// Forgets everything: a new source, or a loss.
    void reset();

    /// Whether the marks come as a test pattern's do.
    bool recognised() const;
    /// Sound against picture in milliseconds, positive when the sound comes
    /// late; nothing until the source is recognised, or once its marks stop.
    std::optional<double> offsetMs() const;
    /// "son en retard de 40 ms", "son en avance de 40 ms", "son synchrone".
    static std::string describe(double offsetMs);

    /// The marks found, for tests: flash and beep onset times.
    const std::deque<int64_t> &flashes() const { return m_flashLog; }
    const std::deque<int64_t> &beeps() const { return m_beepLog; }

private:
    struct Pair
    {
        int64_t flash;
        int64_t offset;
    };
    void settle();
    void endWindow();
    void resetAudio();
    static void pushBounded(std::deque<int64_t> &list, int64_t value);

    // Pictures.
    std::optional<double> m_lastLuma;
    std::optional<int64_t> m_lastVideo;
    // Sound: one Goertzel window of about a millisecond at a time.
    int m_sampleRate = 0;
    int m_windowLength = 0;
    double m_coefficient = 0;
    double m_s1 = 0;
    double m_s2 = 0;
    double m_energy = 0;
    int m_windowCount = 0;
    int64_t m_windowStart = 0;
    // Consecutive beep windows, and where the run began.
    int m_beepRun = 0;
    int64_t m_runStart = 0;
    std::optional<int64_t> m_lastOnset;
    std::optional<int64_t> m_audioClock;
    // Marks waiting to be paired, and the pairs.
    std::deque<int64_t> m_flashes;
    std::deque<int64_t> m_beepTimes;
    std::deque<Pair> m_pairs;
    std::deque<int64_t> m_flashLog;
    std::deque<int64_t> m_beepLog;
};
