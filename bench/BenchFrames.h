#pragma once

#include "ndiruntime/ndi.h"

#include <cstdint>

// The frame the benchmark sources send: progressive UYVY at 30/1, 16:9, with a
// timecode the runtime synthesises, over `pixels` (width * 2 bytes a line).
NDIlib_video_frame_v2_t benchUyvyFrame(int width, int height, uint8_t *pixels);
