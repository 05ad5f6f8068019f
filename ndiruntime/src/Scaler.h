#pragma once

#include <cstdint>

namespace ndirt {

// Reduces a picture by an integer factor with a box filter, in its own pixel
// format (UYVY or 4 bytes per pixel), for the low-bandwidth stream.
class Scaler
{
public:
    static constexpr int kProxyMaxWidth = 640;

    struct Geometry
    {
        int factor = 1;
        // Equal to factor except for pictures fewer rows high than the factor.
        int rowFactor = 1;
        int width = 0;
        int height = 0;
        int lineStride = 0;
    };

    // The smallest integer factor that brings the width to at most 640 pixels.
    static Geometry proxyGeometry(int width, int height, uint32_t fourcc);
    static void downscale(const uint8_t *src, int srcStride, uint32_t fourcc, const Geometry &geometry, uint8_t *dst);
};

} // namespace ndirt
