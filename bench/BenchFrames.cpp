#include "BenchFrames.h"

NDIlib_video_frame_v2_t benchUyvyFrame(int width, int height, uint8_t *pixels)
{
    NDIlib_video_frame_v2_t frame{};
    frame.xres = width;
    frame.yres = height;
    frame.FourCC = NDIlib_FourCC_video_type_UYVY;
    frame.frame_rate_N = 30;
    frame.frame_rate_D = 1;
    frame.picture_aspect_ratio = 16.0f / 9.0f;
    frame.frame_format_type = NDIlib_frame_format_type_progressive;
    frame.timecode = NDIlib_send_timecode_synthesize;
    frame.p_data = pixels;
    frame.line_stride_in_bytes = width * 2;
    return frame;
}
