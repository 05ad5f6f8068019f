#pragma once

#include "NdiApi.h"

#include <cstdint>

namespace ndi {

/// What a sender's pictures are: size, rate and pixel layout. Builds the frame
/// descriptor that the send call takes: progressive, with a timecode that the
/// runtime synthesises and no timestamp of the caller's.
struct VideoFormat
{
    int width = 0;
    int height = 0;
    int rateNumerator = 30;
    int rateDenominator = 1;
    VideoFourCC fourcc = FourCC_BGRX;
    /// Width / height of the displayed picture; 0 means width / height.
    float aspect = 0.0f;

    /// The descriptor of one picture of this format at `data`, `stride` bytes a line.
    VideoFrame frame(const uint8_t *data, int stride) const;
};

} // namespace ndi
