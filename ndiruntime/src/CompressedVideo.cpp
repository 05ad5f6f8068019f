#include "CompressedVideo.h"

#include "ndiruntime/ndi.h"

#include <algorithm>
#include <cstring>

namespace ndirt::compressed {

namespace {

void put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t *p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

uint32_t get32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

StripeLayout stripes(int height)
{
    if (height <= 0)
        return {};
    const int wanted = std::clamp((height + kStripeRows - 1) / kStripeRows, 1, kMaxStripes);
    const int rows = ((height + wanted - 1) / wanted + 15) / 16 * 16;
    return {(height + rows - 1) / rows, rows};
}

bool compressible(const wire::VideoFields &v)
{
    if (!wire::isVideoFourCC(v.fourcc) || v.xres < 16 || v.xres % 2 != 0 || v.yres <= 32)
        return false;
    const StripeLayout layout = stripes(v.yres);
    return layout.rowsOf(layout.count - 1, v.yres) > 32;
}

void padRow(uint8_t *row, int width, int codedWidth)
{
    if (width > 0 && codedWidth > width)
        std::memset(row + width, row[width - 1], size_t(codedWidth - width));
}

size_t headerBytes(int stripes) { return 4 + 8 * size_t(stripes); }

void writeHeader(uint8_t *out, bool alpha, const std::vector<Part> &parts)
{
    put16(out, uint16_t(parts.size()));
    put16(out + 2, alpha ? kHasAlpha : 0);
    for (size_t i = 0; i < parts.size(); ++i) {
        put32(out + 4 + 8 * i, uint32_t(parts[i].colourBytes));
        put32(out + 8 + 8 * i, uint32_t(parts[i].alphaBytes));
    }
}

std::optional<std::vector<Part>> parse(const wire::VideoFields &video, const uint8_t *data, size_t size)
{
    if (!compressible(video) || size < 4)
        return std::nullopt;
    const StripeLayout layout = stripes(video.yres);
    const bool alpha = video.fourcc == NDIlib_FourCC_video_type_BGRA;
    if (get16(data) != layout.count || get16(data + 2) != (alpha ? kHasAlpha : 0))
        return std::nullopt;
    const size_t header = headerBytes(layout.count);
    if (size < header)
        return std::nullopt;
    std::vector<Part> parts(size_t(layout.count));
    size_t offset = header;
    for (int i = 0; i < layout.count; ++i) {
        const size_t colour = get32(data + 4 + 8 * i);
        const size_t alphaBytes = get32(data + 8 + 8 * i);
        const size_t plane = size_t(video.xres) * size_t(layout.rowsOf(i, video.yres));
        if (colour == 0 || (alpha ? alphaBytes == 0 || alphaBytes > plane : alphaBytes != 0))
            return std::nullopt;
        // Each part is at most the payload's size, so the sums cannot overflow.
        if (colour > size - offset || alphaBytes > size - offset - colour)
            return std::nullopt;
        parts[size_t(i)] = {data + offset, colour, alphaBytes ? data + offset + colour : nullptr, alphaBytes};
        offset += colour + alphaBytes;
    }
    if (offset != size)
        return std::nullopt;
    return parts;
}

size_t runLengthEncode(const uint8_t *in, size_t size, uint8_t *out)
{
    size_t o = 0;
    for (size_t i = 0; i < size;) {
        size_t run = 1;
        while (i + run < size && run < 130 && in[i + run] == in[i])
            ++run;
        if (run >= 3) {
            if (o + 2 >= size)
                return 0;
            out[o++] = uint8_t(run + 125);
            out[o++] = in[i];
            i += run;
            continue;
        }
        // Literals up to the next run of three.
        size_t n = 0;
        while (i + n < size && n < 128
               && !(i + n + 2 < size && in[i + n] == in[i + n + 1] && in[i + n] == in[i + n + 2]))
            ++n;
        if (o + 1 + n >= size)
            return 0;
        out[o++] = uint8_t(n - 1);
        std::memcpy(out + o, in + i, n);
        o += n;
        i += n;
    }
    return o;
}

bool runLengthDecode(const uint8_t *in, size_t codedSize, uint8_t *out, size_t size)
{
    size_t o = 0;
    for (size_t i = 0; i < codedSize;) {
        const uint8_t control = in[i++];
        if (control < 128) {
            const size_t n = size_t(control) + 1;
            if (n > codedSize - i || n > size - o)
                return false;
            std::memcpy(out + o, in + i, n);
            i += n;
            o += n;
        } else {
            const size_t n = size_t(control) - 125;
            if (i >= codedSize || n > size - o)
                return false;
            std::memset(out + o, in[i++], n);
            o += n;
        }
    }
    return o == size;
}

} // namespace ndirt::compressed

extern "C" {
#include <libavutil/log.h>
}

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <mutex>

namespace ndirt::compressed {

namespace {

void uyvyToPlanarScalar(const uint8_t *__restrict uyvy, int from, int pairs, uint8_t *__restrict y,
                        uint8_t *__restrict u, uint8_t *__restrict v)
{
    for (int x = from; x < pairs; ++x) {
        u[x] = uyvy[4 * x];
        y[2 * x] = uyvy[4 * x + 1];
        v[x] = uyvy[4 * x + 2];
        y[2 * x + 1] = uyvy[4 * x + 3];
    }
}

#if defined(__x86_64__)
// Sixteen pixels a step: one byte shuffle per eight sorts them into Y, U and V.
__attribute__((target("ssse3"))) void uyvyToPlanarSsse3(const uint8_t *__restrict uyvy, int width,
                                                         uint8_t *__restrict y, uint8_t *__restrict u,
                                                         uint8_t *__restrict v)
{
    const __m128i sort = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 4, 8, 12, 2, 6, 10, 14);
    int x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(uyvy + 2 * x)), sort);
        const __m128i b =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(uyvy + 2 * x + 16)), sort);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(y + x), _mm_unpacklo_epi64(a, b));
        // U0-3 V0-3 U4-7 V4-7, then U0-7 V0-7.
        const __m128i chroma = _mm_shuffle_epi32(_mm_unpackhi_epi64(a, b), _MM_SHUFFLE(3, 1, 2, 0));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(u + x / 2), chroma);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(v + x / 2), _mm_srli_si128(chroma, 8));
    }
    uyvyToPlanarScalar(uyvy, x / 2, width / 2, y, u, v);
}
#endif

} // namespace

void uyvyToPlanar(const uint8_t *__restrict uyvy, int width, uint8_t *__restrict y, uint8_t *__restrict u,
                  uint8_t *__restrict v)
{
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) {
        uyvyToPlanarSsse3(uyvy, width, y, u, v);
        return;
    }
#endif
    uyvyToPlanarScalar(uyvy, 0, width / 2, y, u, v);
}

void planarToUyvy(const uint8_t *__restrict y, const uint8_t *__restrict u, const uint8_t *__restrict v, int width,
                  uint8_t *__restrict uyvy)
{
    int x = 0;
#if defined(__SSE2__)
    // Sixteen pixels a step, in the x86-64 baseline: U and V paired, then paired with Y.
    for (; x + 16 <= width; x += 16) {
        const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i *>(y + x));
        const __m128i chroma = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(u + x / 2)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i *>(v + x / 2)));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(uyvy + 2 * x), _mm_unpacklo_epi8(chroma, luma));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(uyvy + 2 * x + 16), _mm_unpackhi_epi8(chroma, luma));
    }
#endif
    for (x /= 2; x < width / 2; ++x) {
        uyvy[4 * x] = u[x];
        uyvy[4 * x + 1] = y[2 * x];
        uyvy[4 * x + 2] = v[x];
        uyvy[4 * x + 3] = y[2 * x + 1];
    }
}

void bgrxToPlanar(const uint8_t *__restrict bgrx, int width, uint8_t *__restrict y, uint8_t *__restrict u,
                  uint8_t *__restrict v)
{
    // BT.709 weights in 1/65536.
    constexpr int kR = 13933, kG = 46871, kB = 4732;
    constexpr int kUR = -7509, kUG = -25259, kUB = 32768;
    constexpr int kVR = 32768, kVG = -29763, kVB = -3005;
    for (int x = 0; x < width / 2; ++x) {
        const uint8_t *p = bgrx + 8 * x;
        const int b0 = p[0], g0 = p[1], r0 = p[2], b1 = p[4], g1 = p[5], r1 = p[6];
        y[2 * x] = uint8_t((kR * r0 + kG * g0 + kB * b0 + 32768) >> 16);
        y[2 * x + 1] = uint8_t((kR * r1 + kG * g1 + kB * b1 + 32768) >> 16);
        const int r = r0 + r1, g = g0 + g1, b = b0 + b1;
        u[x] = uint8_t(((kUR * r + kUG * g + kUB * b + 65536) >> 17) + 128);
        v[x] = uint8_t(((kVR * r + kVG * g + kVB * b + 65536) >> 17) + 128);
    }
}

void silenceCodecLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

} // namespace ndirt::compressed
