#include "LoudnessWatch.h"

#include <cmath>

void LoudnessWatch::setTarget(double target, double tolerance)
{
    m_target = target;
    m_tolerance = std::abs(tolerance);
}

LoudnessWatch::State LoudnessWatch::update(Clock::time_point now, double shortTerm, double recentPeak, bool silent,
                                           bool audio)
{
    if (!audio) {
        reset();
        return m_state;
    }
    // Since when a condition has held without a break; a reading outside it ends it.
    const auto follow = [now](std::optional<Clock::time_point> &since, bool holds) {
        if (!holds)
            since.reset();
        else if (!since)
            since = now;
        return holds && now - *since >= HoldFor;
    };
    // Below the gate (-inf) is neither loud nor, being no programme, quiet.
    const bool measured = std::isfinite(shortTerm);
    m_state.loud = follow(m_loudSince, measured && shortTerm > m_target + m_tolerance);
    m_state.quiet = follow(m_quietSince, measured && !silent && shortTerm < m_target - m_tolerance - QuietMargin);
    if (recentPeak > PeakLimit)
        m_lastPeak = now;
    m_state.peak = m_lastPeak && now - *m_lastPeak < PeakHold;
    return m_state;
}

void LoudnessWatch::reset()
{
    m_loudSince.reset();
    m_quietSince.reset();
    m_lastPeak.reset();
    m_state = {};
}
