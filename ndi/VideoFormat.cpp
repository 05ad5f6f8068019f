#include "VideoFormat.h"

namespace ndi {

VideoFrame VideoFormat::frame(const uint8_t *data, int stride) const
{
    VideoFrame video{};
    video.xres = width;
    video.yres = height;
    video.FourCC = fourcc;
    video.frame_rate_N = rateNumerator;
    video.frame_rate_D = rateDenominator;
    video.picture_aspect_ratio = aspect > 0.0f ? aspect : height > 0 ? float(width) / float(height) : 0.0f;
    video.frame_format_type = Progressive;
    video.timecode = TimecodeSynthesize;
    // The runtime only reads the pixels.
    video.p_data = const_cast<uint8_t *>(data);
    video.line_stride_in_bytes = stride;
    video.p_metadata = nullptr;
    video.timestamp = 0;
    return video;
}

} // namespace ndi
