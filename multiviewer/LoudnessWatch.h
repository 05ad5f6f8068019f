#pragma once

#include <chrono>
#include <optional>

// The loudness alarms of one tile, from the readings the receiver posts: too
// loud when the short-term loudness stays above the target's tolerance for
// HoldFor, too quiet when it stays more than QuietMargin below it for as long
// (never while the sound counts as silence, which has an alarm of its own), and
// a true peak above PeakLimit, held for PeakHold after the last one. Told the
// time with every reading: no clock of its own.
class LoudnessWatch
{
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration HoldFor = std::chrono::seconds(10);
    /// LU below the tolerance's lower end.
    static constexpr double QuietMargin = 10.0;
    /// dBTP.
    static constexpr double PeakLimit = -1.0;
    static constexpr Clock::duration PeakHold = std::chrono::seconds(3);

    struct State
    {
        bool loud = false;
        bool quiet = false;
        bool peak = false;
        bool operator==(const State &) const = default;
    };

    /// The target in LUFS and its tolerance in LU either side.
    void setTarget(double target, double tolerance);
    /// A reading at `now`: the short-term loudness (LUFS), the highest true
    /// peak since the reading before (dBTP), whether the sound counts as
    /// silence now, and whether audio comes at all; without audio every alarm ends.
    State update(Clock::time_point now, double shortTerm, double recentPeak, bool silent, bool audio = true);
    State state() const { return m_state; }
    void reset();

private:
    double m_target = -23.0;
    double m_tolerance = 1.0;
    std::optional<Clock::time_point> m_loudSince;
    std::optional<Clock::time_point> m_quietSince;
    std::optional<Clock::time_point> m_lastPeak;
    State m_state;
};
