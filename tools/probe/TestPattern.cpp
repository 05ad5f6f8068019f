#include "TestPattern.h"

#include "ndi/NdiApi.h"

#include <cstdio>
#include <cstring>

namespace {
// Eight bars: white, yellow, cyan, green, magenta, red, blue, black (B, G, R; Y, U, V).
constexpr uint8_t kBgr[8][3] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
                                {191, 0, 191},   {0, 0, 191},   {191, 0, 0},   {16, 16, 16}};
constexpr uint8_t kYuv[8][3] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {134, 63, 52},
                                {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {16, 128, 128}};
} // namespace

TestPattern::TestPattern(int width, int height, uint32_t fourcc)
    : m_width(width), m_height(height), m_fourcc(fourcc),
      m_stride(fourcc == ndi::FourCC_UYVY ? (width + 1) / 2 * 4 : width * 4),
      m_pixels(size_t(m_stride) * size_t(height))
{
}

void TestPattern::renderRow(uint8_t *row, int y, uint64_t frame) const
{
    const int barWidth = m_width / 8 > 0 ? m_width / 8 : 1;
    const uint64_t shift = frame * 4;
    // A thin line per row keeps rows distinct, so a shifted row is caught too.
    const uint8_t mark = uint8_t(y + frame);
    if (m_fourcc == ndi::FourCC_UYVY) {
        for (int x = 0; x < (m_width + 1) / 2; ++x) {
            const auto &c = kYuv[((uint64_t(x) * 2 + shift) / uint64_t(barWidth)) % 8];
            uint8_t *p = row + x * 4;
            p[0] = c[1];
            p[1] = c[0];
            p[2] = c[2];
            p[3] = c[0];
        }
        if (m_width >= 2)
            row[1] = uint8_t(16 + mark % 220);
    } else {
        for (int x = 0; x < m_width; ++x) {
            const auto &c = kBgr[((uint64_t(x) + shift) / uint64_t(barWidth)) % 8];
            uint8_t *p = row + x * 4;
            p[0] = c[0];
            p[1] = c[1];
            p[2] = c[2];
            p[3] = m_fourcc == ndi::FourCC_BGRA ? uint8_t(255 - (x & 0x3f)) : 255;
        }
        row[0] = mark;
    }
}

void TestPattern::render(uint64_t frame)
{
    for (int y = 0; y < m_height; ++y)
        renderRow(m_pixels.data() + size_t(y) * size_t(m_stride), y, frame);
}

bool TestPattern::matches(const uint8_t *pixels, int stride, uint64_t frame) const
{
    std::vector<uint8_t> row(static_cast<size_t>(m_stride));
    for (int y = 0; y < m_height; ++y) {
        renderRow(row.data(), y, frame);
        if (std::memcmp(row.data(), pixels + size_t(y) * size_t(stride), row.size()) != 0)
            return false;
    }
    return true;
}

std::vector<char> TestPattern::metadataFor(uint64_t frame)
{
    std::vector<char> text(64);
    std::snprintf(text.data(), text.size(), "<hlr_probe frame=\"%llu\"/>", static_cast<unsigned long long>(frame));
    return text;
}

bool TestPattern::frameFromMetadata(const char *metadata, uint64_t &frame)
{
    unsigned long long value = 0;
    if (!metadata || std::sscanf(metadata, "<hlr_probe frame=\"%llu\"/>", &value) != 1)
        return false;
    frame = value;
    return true;
}
