#include "BenchFrames.h"

ndi::VideoFrame benchUyvyFrame(int width, int height, uint8_t *pixels)
{
    ndi::VideoFrame frame{};
    frame.xres = width;
    frame.yres = height;
    frame.FourCC = ndi::FourCC_UYVY;
    frame.frame_rate_N = 30;
    frame.frame_rate_D = 1;
    frame.picture_aspect_ratio = 16.0f / 9.0f;
    frame.frame_format_type = ndi::Progressive;
    frame.timecode = ndi::TimecodeSynthesize;
    frame.p_data = pixels;
    frame.line_stride_in_bytes = width * 2;
    return frame;
}
