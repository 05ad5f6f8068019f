#pragma once

#include "NdiApi.h"

#include <cstdint>

// What audio a receiver passes on. A peer's frame may claim any rate, channel
// count and length the wire carries; whoever plays, meters or forwards it would
// follow that claim (a sender clocked at 1 Hz waits, a 64 MiB frame is copied
// on every hop). Frames outside these bounds are refused on arrival.
namespace ndi::audiocheck {

inline constexpr int MinSampleRate = 8000;
inline constexpr int MaxSampleRate = 192000;
inline constexpr int MaxChannels = 64;
/// At most one second per frame.
inline constexpr int MaxSeconds = 1;
inline constexpr int64_t MaxBytes = int64_t(4) << 20;

/// A frame with planar float samples at a plausible rate, and a size within the bounds.
bool acceptable(const AudioFrame &frame);

} // namespace ndi::audiocheck
