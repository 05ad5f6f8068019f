#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A copy of one received picture, written out as a binary PPM (RGB, for tools
// that check colours) or as the raw bytes received.
class FrameDump
{
public:
    void capture(const uint8_t *data, int width, int height, int stride, uint32_t fourcc);
    bool empty() const { return m_pixels.empty(); }
    bool writePpm(const std::string &path) const;
    bool writeRaw(const std::string &path) const;
    std::string describe() const;

private:
    std::vector<uint8_t> m_pixels;
    int m_width = 0;
    int m_height = 0;
    int m_stride = 0;
    uint32_t m_fourcc = 0;
};
