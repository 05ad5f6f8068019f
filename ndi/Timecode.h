#pragma once

#include <QString>

#include <cstdint>

namespace ndi {

/// A frame's own timecode as its source stamped it (100 ns units, the time of
/// day in its low part) with the frame's rate.
struct Timecode
{
    int64_t ticks = -1;
    int rateN = 0;
    int rateD = 0;

    /// A frame carries one: not negative, and not the "make one for me" value
    /// a sender hands its runtime.
    bool valid() const;
    /// "HH:MM:SS:FF", the frame number within its second counted at the frame's
    /// rate ("HH:MM:SS:--" without a usable rate); "" without a timecode.
    QString text() const;
};

} // namespace ndi
