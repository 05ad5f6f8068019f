/*
 * Compresses a video frame with libavcodec's SpeedHQ encoder, stripe by stripe on the codec
 * workers, and joins the pieces behind a header in one pooled buffer. encode() holds the mutex
 * throughout: it sets up stripes when the geometry changes, encodes them, then adjusts the
 * quantiser so that the next frame moves towards the byte budget. An empty result means there is
 * no compressed frame: the format is not compressible, a step failed, or the result is no smaller
 * than the raw picture.
 */
#include "VideoEncoder.h"

#include "CodecStripe.h"
#include "CodecWorkers.h"
#include "CompressedVideo.h"

#include "ndiruntime/ndi.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <cstring>

namespace ndirt {

// alphaCoded holds the row differences; alpha holds what is sent, run-length coded or plain.
// `part` points into the packet and alpha, so it lasts only until this stripe is encoded again.
struct VideoEncoder::Stripe : compressed::CodecStripe
{
    std::vector<uint8_t> alpha;
    std::vector<uint8_t> alphaCoded;
    // What the last encode produced.
    compressed::Part part;
    bool ok = false;
};

VideoEncoder::VideoEncoder(double budgetBytesPerPixel)
    : m_budgetBytesPerPixel(budgetBytesPerPixel)
{
}

VideoEncoder::~VideoEncoder() = default;

int VideoEncoder::quantiser()
{
    // encode() holds this lock for a whole frame, so a caller may wait that long.
    std::lock_guard lock(m_mutex);
    return m_quantiser;
}

bool VideoEncoder::configure(const wire::VideoFields &v)
{
    if (!m_stripes.empty() && compressed::sameGeometry(m_geometry, v))
        return true;
    const AVCodec *codec = avcodec_find_encoder(AV_CODEC_ID_SPEEDHQ);
    const bool made = compressed::makeStripes(codec, v, m_stripes, [&](Stripe &s) {
        s.codec->pix_fmt = AV_PIX_FMT_YUV422P;
        s.codec->time_base = {1, 30};
        // Fixed-quantiser mode: the encoder follows the quality set on each frame instead of a bit
        // rate, which lets encode() steer the size itself.
        s.codec->flags |= AV_CODEC_FLAG_QSCALE;
        s.codec->global_quality = kFinest * FF_QP2LAMBDA;
        if (avcodec_open2(s.codec, codec, nullptr) < 0)
            return false;
        s.frame->format = AV_PIX_FMT_YUV422P;
        s.frame->width = compressed::codedWidth(v.xres);
        s.frame->height = s.rows;
        if (av_frame_get_buffer(s.frame, 0) < 0)
            return false;
        // An empty alpha buffer is how encodeStripe knows that the format carries no alpha.
        if (v.fourcc == NDIlib_FourCC_video_type_BGRA) {
            s.alpha.resize(size_t(v.xres) * size_t(s.rows));
            s.alphaCoded.resize(s.alpha.size());
        }
        return true;
    });
    m_geometry = v;
    return made;
}

bool VideoEncoder::encodeStripe(Stripe &s, const wire::VideoFields &v, const uint8_t *pixels, int quantiser)
{
    s.ok = false;
    av_packet_unref(s.packet);
    // The encoder may still hold a reference to the last frame's planes; this gives the stripe its
    // own copy before they are overwritten.
    if (av_frame_make_writable(s.frame) < 0)
        return false;
    const uint8_t *first = pixels + size_t(s.firstRow) * size_t(v.lineStride);
    const auto convert =
        v.fourcc == NDIlib_FourCC_video_type_UYVY ? compressed::uyvyToPlanar : compressed::bgrxToPlanar;
    for (int r = 0; r < s.rows; ++r)
        convert(first + size_t(r) * size_t(v.lineStride), v.xres, s.frame->data[0] + r * s.frame->linesize[0],
                s.frame->data[1] + r * s.frame->linesize[1], s.frame->data[2] + r * s.frame->linesize[2]);
    const int coded = compressed::codedWidth(v.xres);
    // The encoder reads the coded width, so columns past the picture must be filled. Chroma is
    // 4:2:2, hence half the width but the full number of rows.
    if (coded != v.xres)
        for (int r = 0; r < s.rows; ++r) {
            compressed::padRow(s.frame->data[0] + r * s.frame->linesize[0], v.xres, coded);
            compressed::padRow(s.frame->data[1] + r * s.frame->linesize[1], v.xres / 2, coded / 2);
            compressed::padRow(s.frame->data[2] + r * s.frame->linesize[2], v.xres / 2, coded / 2);
        }
    s.frame->quality = quantiser * FF_QP2LAMBDA;
    s.frame->pts = AV_NOPTS_VALUE;
    if (avcodec_send_frame(s.codec, s.frame) < 0 || avcodec_receive_packet(s.codec, s.packet) < 0)
        return false;
    s.part = {s.packet->data, size_t(s.packet->size), nullptr, 0};
    if (!s.alpha.empty()) {
        // Differences along the row: ramps and soft edges become runs too.
        for (int r = 0; r < s.rows; ++r) {
            const uint8_t *row = first + size_t(r) * size_t(v.lineStride);
            uint8_t *out = s.alphaCoded.data() + size_t(r) * size_t(v.xres);
            uint8_t left = 0;
            for (int x = 0; x < v.xres; ++x) {
                // Subtraction wraps modulo 256, so adding the differences up again restores the
                // row: 10, 10, 12, 5 becomes 10, 0, 2, 249. `left` restarts at 0, which keeps rows
                // independent.
                out[x] = uint8_t(row[4 * x + 3] - left);
                left = row[4 * x + 3];
            }
        }
        const size_t coded = compressed::runLengthEncode(s.alphaCoded.data(), s.alpha.size(), s.alpha.data());
        // Zero means no coded form was produced. The plain alpha then overwrites the buffer, and
        // alphaBytes is one byte per pixel.
        if (!coded)
            for (int r = 0; r < s.rows; ++r) {
                const uint8_t *row = first + size_t(r) * size_t(v.lineStride);
                uint8_t *out = s.alpha.data() + size_t(r) * size_t(v.xres);
                for (int x = 0; x < v.xres; ++x)
                    out[x] = row[4 * x + 3];
            }
        s.part.alpha = s.alpha.data();
        s.part.alphaBytes = coded ? coded : s.alpha.size();
    }
    s.ok = s.part.colourBytes > 0;
    return s.ok;
}

std::optional<size_t> VideoEncoder::encode(const wire::VideoFields &v, const uint8_t *pixels, BufferPool &pool,
                                           Buffer &out)
{
    if (!compressed::compressible(v))
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (!configure(v))
        return std::nullopt;
    // Read once, so that all stripes of a frame use the same value. The lambda drops
    // encodeStripe's result; failure is reported through `ok`.
    const int quantiser = m_quantiser;
    CodecWorkers::instance().run(int(m_stripes.size()),
                                 [&](int i) { encodeStripe(*m_stripes[size_t(i)], v, pixels, quantiser); });
    std::vector<compressed::Part> parts;
    size_t total = compressed::headerBytes(int(m_stripes.size()));
    for (const auto &s : m_stripes) {
        if (!s->ok)
            return std::nullopt;
        parts.push_back(s->part);
        total += s->part.colourBytes + s->part.alphaBytes;
    }
    // The change takes effect on the next frame. With a budget of 1000 bytes, 1600 raises the
    // quantiser by 2, 1200 by 1, 500 lowers it by 1, and 600 to 1000 leaves it alone, which avoids
    // swinging back and forth.
    const double budget = m_budgetBytesPerPixel * double(v.xres) * double(v.yres);
    if (double(total) > budget)
        m_quantiser = std::min(kCoarsest, m_quantiser + (double(total) > 1.5 * budget ? 2 : 1));
    else if (double(total) < 0.6 * budget)
        m_quantiser = std::max(kFinest, m_quantiser - 1);
    const size_t raw = size_t(v.lineStride) * size_t(v.yres);
    // Checked after the quantiser has moved, so a frame that did not shrink still makes the next
    // one coarser if it was over budget.
    if (total >= raw)
        return std::nullopt;
    out = pool.take(total);
    compressed::writeHeader(out.bytes.get(), v.fourcc == NDIlib_FourCC_video_type_BGRA, parts);
    uint8_t *p = out.bytes.get() + compressed::headerBytes(int(parts.size()));
    // Each stripe's colour is followed directly by its alpha, in stripe order. The parts still
    // point into the stripes, so the copy must finish before the lock is released.
    for (const auto &part : parts) {
        std::memcpy(p, part.colour, part.colourBytes);
        p += part.colourBytes;
        if (part.alphaBytes) {
            std::memcpy(p, part.alpha, part.alphaBytes);
            p += part.alphaBytes;
        }
    }
    return total;
}

} // namespace ndirt
