#pragma once

#include "ndi/NdiApi.h"

#include <cstdint>

// The frame the benchmark sources send: progressive UYVY at 30/1, 16:9, with a
// timecode the runtime synthesises, over `pixels` (width * 2 bytes a line).
ndi::VideoFrame benchUyvyFrame(int width, int height, uint8_t *pixels);
