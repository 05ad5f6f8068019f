/*
 * Shrinks pictures with a box filter. proxyGeometry picks the factors and the output size, and dst
 * must hold height times lineStride bytes of that result before downscale runs. downscale adds up
 * the source rows behind one output row in 16 bits, then adds along that row in 32 bits and
 * divides once per output byte. Source columns and rows beyond the last whole block are left out.
 */
#include "Scaler.h"

#include "ndiruntime/ndi.h"

#include <algorithm>
#include <vector>

namespace ndirt {

namespace {

// Sums `factor` rows into a row of 16-bit sums (factor <= 256 keeps them exact).
void sumRows(const uint8_t *src, int srcStride, int factor, int bytes, uint16_t *sums)
{
    // The first row is assigned, not added, so sums needs no clearing between output rows.
    const uint8_t *row = src;
    for (int i = 0; i < bytes; ++i)
        sums[i] = row[i];
    for (int r = 1; r < factor; ++r) {
        row += srcStride;
        for (int i = 0; i < bytes; ++i)
            sums[i] = uint16_t(sums[i] + row[i]);
    }
}

struct Divider
{
    // Replaces the division by a multiplication with 2^24 / count. For count 9 the scale is
    // 1864135 and the half 4, so a sum of 900 gives 904 * 1864135 >> 24 = 100.
    explicit Divider(int count)
        : m_scale(uint32_t((1u << 24) / uint32_t(count)))
        , m_half(uint32_t(count / 2))
    {}
    uint8_t operator()(uint32_t sum) const
    {
        return uint8_t(std::min<uint32_t>(255, uint32_t((uint64_t(sum + m_half) * m_scale) >> 24)));
    }
    uint32_t m_scale;
    uint32_t m_half;
};

} // namespace

Scaler::Geometry Scaler::proxyGeometry(int width, int height, uint32_t fourcc)
{
    Geometry g;
    // Rounds up: 1920 gives 2559 / 640 = 3 and a width of 640, 1000 gives 1639 / 640 = 2 and a
    // width of 500.
    g.factor = std::max(1, (width + kProxyMaxWidth - 1) / kProxyMaxWidth);
    g.width = std::max(1, width / g.factor);
    // A picture 2 rows high with factor 3 is averaged over 2 rows, as a third would lie past its
    // end.
    g.rowFactor = std::max(1, std::min(g.factor, height));
    g.height = std::max(1, height / g.rowFactor);
    if (fourcc == NDIlib_FourCC_video_type_UYVY) {
        // UYVY stores pixels in pairs, so the width must be even: 1282 / 3 = 427 becomes 426.
        g.width = std::max(2, g.width & ~1);
        g.lineStride = g.width * 2;
    } else {
        g.lineStride = g.width * 4;
    }
    return g;
}

void Scaler::downscale(const uint8_t *src, int srcStride, uint32_t fourcc, const Geometry &g, uint8_t *dst)
{
    const int k = g.factor;
    const bool uyvy = fourcc == NDIlib_FourCC_video_type_UYVY;
    const int usedBytes = uyvy ? g.width * k * 2 : g.width * k * 4;
    std::vector<uint16_t> sums(static_cast<size_t>(usedBytes));
    const int kr = g.rowFactor;
    // Both counts are k * kr: the 2k source pixels behind an output pair hold k U, k V and 2k Y
    // samples per row, and the Y samples are shared by two outputs.
    const Divider luma(k * kr);
    const Divider block(k * kr);
    for (int oy = 0; oy < g.height; ++oy) {
        sumRows(src + size_t(oy) * kr * size_t(srcStride), srcStride, kr, usedBytes, sums.data());
        uint8_t *out = dst + size_t(oy) * size_t(g.lineStride);
        const uint16_t *s = sums.data();
        if (uyvy) {
            // One output pair (U Y0 V Y1) covers k source pairs: chroma over all of
            // them, each luma over its own k source pixels.
            for (int ox = 0; ox < g.width / 2; ++ox) {
                uint32_t u = 0, v = 0, y0 = 0, y1 = 0;
                const uint16_t *pair = s + size_t(ox) * k * 4;
                for (int j = 0; j < k; ++j) {
                    u += pair[j * 4];
                    v += pair[j * 4 + 2];
                }
                // Luma of source pixel p sits at byte 4*(p/2) + 1 + 2*(p%2).
                for (int p = 0; p < k; ++p)
                    y0 += pair[(p >> 1) * 4 + 1 + 2 * (p & 1)];
                // With k = 3, y0 takes bytes 1, 3 and 5 and y1 takes 7, 9 and 11, so an odd k
                // splits the middle pair.
                for (int p = k; p < 2 * k; ++p)
                    y1 += pair[(p >> 1) * 4 + 1 + 2 * (p & 1)];
                out[ox * 4] = block(u);
                out[ox * 4 + 1] = luma(y0);
                out[ox * 4 + 2] = block(v);
                out[ox * 4 + 3] = luma(y1);
            }
        } else {
            for (int ox = 0; ox < g.width; ++ox) {
                uint32_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
                const uint16_t *px = s + size_t(ox) * k * 4;
                for (int j = 0; j < k; ++j) {
                    c0 += px[j * 4];
                    c1 += px[j * 4 + 1];
                    c2 += px[j * 4 + 2];
                    c3 += px[j * 4 + 3];
                }
                out[ox * 4] = block(c0);
                out[ox * 4 + 1] = block(c1);
                out[ox * 4 + 2] = block(c2);
                out[ox * 4 + 3] = block(c3);
            }
        }
    }
}

} // namespace ndirt
