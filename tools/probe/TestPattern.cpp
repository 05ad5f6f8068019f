#include "TestPattern.h"

#include "ndi/NdiApi.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {
// Eight bars: white, yellow, cyan, green, magenta, red, blue, black (B, G, R; Y, U, V).
constexpr uint8_t kBgr[8][3] = {{191, 191, 191}, {0, 191, 191}, {191, 191, 0}, {0, 191, 0},
                                {191, 0, 191},   {0, 0, 191},   {191, 0, 0},   {16, 16, 16}};
constexpr uint8_t kYuv[8][3] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {134, 63, 52},
                                {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {16, 128, 128}};
// A value in [-amplitude, amplitude] that only depends on where and when.
inline int grain(uint32_t x, uint32_t y, uint64_t frame, int amplitude)
{
    uint32_t h = x * 0x9e3779b1u ^ (y + 0x7f4a7c15u) * 0x85ebca6bu ^ uint32_t(frame) * 0xc2b2ae35u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return int(h % uint32_t(2 * amplitude + 1)) - amplitude;
}

inline uint8_t clampByte(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

} // namespace

TestPattern::TestPattern(int width, int height, uint32_t fourcc)
    : m_width(width)
    , m_height(height)
    , m_fourcc(fourcc)
    , m_stride(fourcc == ndi::FourCC_UYVY ? (width + 1) / 2 * 4 : width * 4)
    , m_pixels(size_t(m_stride) * size_t(height))
{}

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
        if (m_noise > 0)
            for (int x = 0; x < (m_width + 1) / 2 * 2; ++x)
                row[2 * x + 1] = clampByte(row[2 * x + 1] + grain(uint32_t(x), uint32_t(y), frame, m_noise));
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
            if (m_noise > 0)
                for (int c = 0; c < 3; ++c)
                    p[c] = clampByte(p[c] + grain(uint32_t(x * 3 + c), uint32_t(y), frame, m_noise));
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

double TestPattern::psnr(const uint8_t *pixels, int stride, uint64_t frame) const
{
    std::vector<uint8_t> row(static_cast<size_t>(m_stride));
    const bool uyvy = m_fourcc == ndi::FourCC_UYVY;
    const int samples = uyvy ? (m_width + 1) / 2 * 2 : m_width;
    double sum = 0;
    for (int y = 0; y < m_height; ++y) {
        renderRow(row.data(), y, frame);
        const uint8_t *got = pixels + size_t(y) * size_t(stride);
        for (int x = 0; x < samples; ++x) {
            if (uyvy) {
                const double d = double(row[2 * x + 1]) - double(got[2 * x + 1]);
                sum += d * d;
                continue;
            }
            // Luma, BT.709 weights over B, G, R.
            auto luma = [](const uint8_t *p) { return 0.0722 * p[0] + 0.7152 * p[1] + 0.2126 * p[2]; };
            const double d = luma(row.data() + 4 * x) - luma(got + 4 * x);
            sum += d * d;
        }
    }
    const double count = double(samples) * double(m_height);
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * count / sum);
}

bool TestPattern::alphaMatches(const uint8_t *pixels, int stride, uint64_t frame) const
{
    if (m_fourcc != ndi::FourCC_BGRA)
        return true;
    std::vector<uint8_t> row(static_cast<size_t>(m_stride));
    for (int y = 0; y < m_height; ++y) {
        renderRow(row.data(), y, frame);
        const uint8_t *got = pixels + size_t(y) * size_t(stride);
        for (int x = 0; x < m_width; ++x)
            if (got[4 * x + 3] != row[4 * x + 3])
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
