#include "FrameDump.h"

#include "ndi/NdiApi.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

uint8_t clamp8(double v) { return uint8_t(std::clamp(v + 0.5, 0.0, 255.0)); }

std::string fourccText(uint32_t fourcc)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += char((fourcc >> (8 * i)) & 0xff);
    return s;
}

} // namespace

void FrameDump::capture(const uint8_t *data, int width, int height, int stride, uint32_t fourcc)
{
    m_pixels.assign(data, data + size_t(stride) * size_t(height));
    m_width = width;
    m_height = height;
    m_stride = stride;
    m_fourcc = fourcc;
}

bool FrameDump::writeRaw(const std::string &path) const
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(m_pixels.data(), 1, m_pixels.size(), f) == m_pixels.size();
    return std::fclose(f) == 0 && ok;
}

bool FrameDump::writePpm(const std::string &path) const
{
    std::vector<uint8_t> rgb(size_t(m_width) * size_t(m_height) * 3);
    // Limited-range video, BT.601 up to SD heights, BT.709 above.
    const bool hd = m_height > 576;
    const double kr = hd ? 0.2126 : 0.299, kb = hd ? 0.0722 : 0.114, kg = 1.0 - kr - kb;
    for (int y = 0; y < m_height; ++y) {
        const uint8_t *row = m_pixels.data() + size_t(y) * size_t(m_stride);
        uint8_t *out = rgb.data() + size_t(y) * size_t(m_width) * 3;
        for (int x = 0; x < m_width; ++x) {
            if (m_fourcc == ndi::FourCC_UYVY) {
                const uint8_t *pair = row + (x / 2) * 4;
                const double luma = (pair[1 + 2 * (x & 1)] - 16) * (255.0 / 219.0);
                const double cb = (pair[0] - 128) * (255.0 / 224.0);
                const double cr = (pair[2] - 128) * (255.0 / 224.0);
                const double r = luma + 2.0 * (1.0 - kr) * cr;
                const double b = luma + 2.0 * (1.0 - kb) * cb;
                const double g = (luma - kr * r - kb * b) / kg;
                out[x * 3] = clamp8(r);
                out[x * 3 + 1] = clamp8(g);
                out[x * 3 + 2] = clamp8(b);
            } else {
                out[x * 3] = row[x * 4 + 2];
                out[x * 3 + 1] = row[x * 4 + 1];
                out[x * 3 + 2] = row[x * 4];
            }
        }
    }
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    std::fprintf(f, "P6\n%d %d\n255\n", m_width, m_height);
    const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
    return std::fclose(f) == 0 && ok;
}

std::string FrameDump::describe() const
{
    return "width=" + std::to_string(m_width) + " height=" + std::to_string(m_height)
           + " stride=" + std::to_string(m_stride) + " fourcc=" + fourccText(m_fourcc);
}
