#pragma once

// The payload of a compressed video message (wire::Encoding::SpeedHq). The
// picture is cut into horizontal stripes, each an independent SpeedHQ 4:2:2
// picture, so that the stripes of one frame are coded on several cores at both
// ends. A BGRA picture's alpha plane travels beside each stripe, losslessly:
// the differences along each row (from 0 before the first pixel), run-length
// coded; or the plane as it is when that is not smaller (then its size is
// exactly the stripe's pixel count).
//
//   u16 stripe count (as stripes() gives for the height), u16 flags (bit 0: alpha)
//   per stripe: u32 colour bytes, u32 alpha bytes
//   per stripe: the colour bytes, then the alpha bytes
//
// Little-endian; the parts add up to the message's payload size exactly.

#include "WireFormat.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ndirt::compressed {

struct StripeLayout
{
    int count = 0;
    // Rows of every stripe but the last, a multiple of 16.
    int rows = 0;
    int firstRow(int stripe) const { return stripe * rows; }
    int rowsOf(int stripe, int height) const { return std::min(rows, height - stripe * rows); }
};

inline constexpr int kMaxStripes = 8;
inline constexpr int kStripeRows = 136;
inline constexpr uint16_t kHasAlpha = 1;

// About 136 rows a stripe (eight for 1080p), at most kMaxStripes of them.
StripeLayout stripes(int height);

// Whether a picture can travel compressed (an even width of 16 or more, and
// stripes of more than 32 rows, as the decoder needs); other pictures travel raw.
bool compressible(const wire::VideoFields &video);
// The coded pictures are a whole number of macroblocks wide: the last column
// is repeated up to this width, and cut off again after decoding.
inline int codedWidth(int width) { return (width + 15) / 16 * 16; }
// Repeats the sample at `width - 1` up to `codedWidth - 1`.
void padRow(uint8_t *row, int width, int codedWidth);

struct Part
{
    const uint8_t *colour = nullptr;
    size_t colourBytes = 0;
    const uint8_t *alpha = nullptr;
    size_t alphaBytes = 0;
};

size_t headerBytes(int stripes);
void writeHeader(uint8_t *out, bool alpha, const std::vector<Part> &parts);
// The stripes of a payload, each within it, or nothing when the payload does not
// describe a picture of this geometry (a wrong count, sizes that do not add up,
// an alpha part where there is none or larger than the raw plane).
std::optional<std::vector<Part>> parse(const wire::VideoFields &video, const uint8_t *data, size_t size);

// PackBits-like: a byte n < 128 is followed by n + 1 bytes as they are; n >= 128
// by one byte repeated n - 125 times (3 to 130). Returns the coded size, or 0 when
// that would not be smaller than the input (which then travels as it is).
size_t runLengthEncode(const uint8_t *in, size_t size, uint8_t *out);
// Exactly `size` bytes out of exactly `codedSize` bytes in, or false.
bool runLengthDecode(const uint8_t *in, size_t codedSize, uint8_t *out, size_t size);

} // namespace ndirt::compressed

namespace ndirt::compressed {

// Planar 4:2:2 rows from UYVY and back, `width` (even) pixels.
void uyvyToPlanar(const uint8_t *uyvy, int width, uint8_t *y, uint8_t *u, uint8_t *v);
void planarToUyvy(const uint8_t *y, const uint8_t *u, const uint8_t *v, int width, uint8_t *uyvy);
// Planar 4:2:2 rows from BGRA/BGRX: BT.709, full range (the picture becomes RGB
// again at the other end and nowhere else), each chroma sample from a pair of
// pixels. Written here because swscale's path for it is about ten times slower.
void bgrxToPlanar(const uint8_t *bgrx, int width, uint8_t *y, uint8_t *u, uint8_t *v);
// libavcodec reports every damaged picture on standard error: peers decide how
// often, so it is silenced once for the process.
void silenceCodecLog();

} // namespace ndirt::compressed
