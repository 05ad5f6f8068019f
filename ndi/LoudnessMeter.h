#pragma once

#include "NdiApi.h"

#include <limits>
#include <memory>
#include <vector>

// Loudness of a source's audio after ITU-R BS.1770 / EBU R128, measured by
// libebur128: momentary (400 ms) and short-term (3 s) loudness, integrated
// loudness and the highest true peak since the last reset, and the highest true
// peak since the previous reading. Takes planar float frames of any rate the
// receiver accepts and up to MaxChannels channels (the rest are left out); a
// change of rate or channel count starts the measure again. Channels follow
// the order L, R, C, LFE, Ls, Rs: the LFE and channels past the sixth count for
// the true peak only; a mono source counts as heard on two speakers. Used by
// one thread at a time (the receive thread).
class LoudnessMeter
{
public:
    static constexpr int MaxChannels = 16;
    /// A loudness or a peak with nothing to show: no audio, or below the gate.
    static constexpr double None = -std::numeric_limits<double>::infinity();

    struct Reading
    {
        /// Channels measured; 0 while no audio was measured.
        int channels = 0;
        /// LUFS.
        double momentary = None;
        double shortTerm = None;
        double integrated = None;
        /// dBTP: the highest since the reset, and since the previous reading.
        double truePeak = None;
        double recentTruePeak = None;

        bool operator==(const Reading &) const = default;
    };

    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter &) = delete;
    LoudnessMeter &operator=(const LoudnessMeter &) = delete;

    /// Measures one frame. Frames other than planar float, and frames whose
    /// channels overlap, are left out.
    void add(const ndi::AudioFrame &frame);
    /// The measures as they stand.
    Reading take();
    /// Starts the integrated loudness and the highest true peak again.
    void resetIntegrated();
    /// Forgets the source: the next frame starts a new measure.
    void reset();

private:
    // The library's state (an unnamed struct of its header, hence this wrapper).
    struct State;
    struct StateDeleter
    {
        void operator()(State *state) const;
    };

    // A new state for this format; false (and no state) when the library refuses it.
    bool open(int channels, int rate);

    std::unique_ptr<State, StateDeleter> m_state;
    int m_channels = 0;
    int m_rate = 0;
    double m_recentPeak = 0.0;
    // Interleaved samples of one frame, kept between frames.
    std::vector<float> m_interleaved;
};
