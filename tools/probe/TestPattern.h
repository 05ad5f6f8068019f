#pragma once

#include <cstdint>
#include <vector>

// A moving-bars picture whose every byte is a known function of the frame
// number, so a receiver can check frames bit for bit.
class TestPattern
{
public:
    TestPattern(int width, int height, uint32_t fourcc);

    void render(uint64_t frame);
    const uint8_t *data() const { return m_pixels.data(); }
    uint8_t *data() { return m_pixels.data(); }
    int width() const { return m_width; }
    int height() const { return m_height; }
    int lineStride() const { return m_stride; }
    uint32_t fourcc() const { return m_fourcc; }
    // Grain on every pixel, up to ±amplitude levels, different in every frame:
    // a picture that a coder cannot make small for free. 0 (none) by default.
    void setNoise(int amplitude) { m_noise = amplitude; }
    // True when `pixels` (rows `stride` apart) is exactly what render(frame) makes.
    bool matches(const uint8_t *pixels, int stride, uint64_t frame) const;
    // The peak signal-to-noise ratio of `pixels` against render(frame), in dB:
    // over luma (for BGRA/BGRX computed with BT.709 weights); 99 when equal.
    double psnr(const uint8_t *pixels, int stride, uint64_t frame) const;
    // True when the alpha of `pixels` is exactly render(frame)'s (always for UYVY and BGRX).
    bool alphaMatches(const uint8_t *pixels, int stride, uint64_t frame) const;

    // Metadata that names the frame, and the frame number read back from it.
    static std::vector<char> metadataFor(uint64_t frame);
    static bool frameFromMetadata(const char *metadata, uint64_t &frame);

private:
    void renderRow(uint8_t *row, int y, uint64_t frame) const;

    int m_width;
    int m_height;
    uint32_t m_fourcc;
    int m_stride;
    int m_noise = 0;
    std::vector<uint8_t> m_pixels;
};
