#include "AudioFrameCheck.h"

#include <algorithm>

namespace ndi::audiocheck {

bool acceptable(const AudioFrame &frame)
{
    if (!frame.p_data)
        return false;
    if (frame.sample_rate < MinSampleRate || frame.sample_rate > MaxSampleRate)
        return false;
    if (frame.no_channels < 1 || frame.no_channels > MaxChannels)
        return false;
    if (frame.no_samples < 1 || int64_t(frame.no_samples) > int64_t(frame.sample_rate) * MaxSeconds)
        return false;
    // Four bytes a sample, and whatever the stride says lies between channels.
    const int64_t channel = std::max<int64_t>(frame.channel_stride_in_bytes, int64_t(frame.no_samples) * 4);
    return channel * frame.no_channels <= MaxBytes;
}

} // namespace ndi::audiocheck
