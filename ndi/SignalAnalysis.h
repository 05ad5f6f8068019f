#pragma once

#include "NdiApi.h"

#include <chrono>
#include <cstdint>
#include <optional>

// What a receiver tells of its source's signal: black, frozen, silent, lost,
// frames per second, and when the level meters are due. It is told the facts
// of each frame with the time it came, and polled with the time after every
// capture wait; each call returns what changed. No clock or thread of its own.
class SignalAnalysis
{
public:
    using Clock = std::chrono::steady_clock;
    /// Dark pictures in a row before the source counts as black.
    static constexpr int BlackAfterDarkFrames = 5;
    /// -60 dBFS: what counts as sound for the silence watch.
    static constexpr float SoundPeak = 0.001f;
    /// A source whose pictures stop for longer than this is lost.
    static constexpr Clock::duration LossAfter = std::chrono::seconds(1);
    /// Meters fall back to nothing when audio stops for this long.
    static constexpr Clock::duration MeterTimeout = std::chrono::milliseconds(500);
    static constexpr Clock::duration LevelEvery = std::chrono::milliseconds(80);
    /// The window over which frames are counted for the rate shown.
    static constexpr Clock::duration RateWindow = std::chrono::seconds(1);

    /// What the analysis needs of one video frame.
    struct Picture
    {
        int width = 0;
        int height = 0;
        /// As the sender declares it; 0 when it declares none.
        double rate = 0.0;
        /// Its pixels can be read (see hasPixels()); the others are not looked at.
        bool readable = false;
        bool bright = false;
        /// A digest of the sampled pixels, taken only while freezes are watched.
        std::optional<uint64_t> digest;

        /// Reads the facts from a frame; digests only when asked.
        static Picture of(const ndi::VideoFrame &frame, bool digest);
    };
    /// Data, both sizes above 0, every line long enough for its width, and a
    /// size a mapped plane can express.
    static bool hasPixels(const ndi::VideoFrame &frame);

    struct Status
    {
        int width = 0;
        int height = 0;
        double rate = 0.0;
        bool black = false;
        bool operator==(const Status &) const = default;
    };
    struct Watch
    {
        bool frozen = false;
        bool silent = false;
        bool operator==(const Watch &) const = default;
    };
    /// What a poll found, to be told in this order.
    struct Changes
    {
        /// No picture for LossAfter: everything shown goes back to no signal.
        bool lost = false;
        /// No audio for MeterTimeout while meters were shown.
        bool metersQuiet = false;
        std::optional<Watch> watch;
        /// Frames per second over the window that just closed.
        std::optional<double> fps;
    };

    explicit SignalAnalysis(Clock::time_point start);

    /// A video frame came at `now`. Returns the status when it differs from the
    /// last one told, or when none was told since the start or a loss.
    std::optional<Status> picture(const Picture &picture, Clock::time_point now);
    /// An audio frame with this linear peak came by `now`. Returns the highest
    /// peak since the last reading when a level reading is due.
    std::optional<float> sound(float peak, Clock::time_point now);
    /// After each capture wait; 0 ms does not watch.
    Changes poll(Clock::time_point now, int frozenAfterMs, int silentAfterMs);

private:
    void resetForLoss();

    Clock::time_point m_windowStart;
    Clock::time_point m_lastVideo;
    Clock::time_point m_lastLevel;
    Clock::time_point m_lastAudio;
    // The freeze and silence watches, measured from the first picture after a loss.
    Clock::time_point m_pictureChanged;
    Clock::time_point m_soundHeard;
    int m_darkFrames = 0;
    int m_frames = 0;
    float m_heldPeak = 0.0f;
    bool m_metersShown = false;
    std::optional<uint64_t> m_digest;
    std::optional<Status> m_toldStatus;
    Watch m_toldWatch;
    // Nothing counts as lost before the first picture.
    bool m_lost = true;
};
