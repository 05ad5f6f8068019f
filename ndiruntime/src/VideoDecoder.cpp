/*
 * Turns a compressed payload back into rows of UYVY, BGRA or BGRX pixels, stripe by stripe. A call
 * first splits the payload into parts, then makes sure the stripes fit the geometry, then hands
 * one task per stripe to the workers. The tasks share no lock because each writes its own band of
 * rows in the output. Codecs, scalers and scratch buffers stay in the stripes between pictures and
 * are rebuilt when the geometry changes.
 */
#include "VideoDecoder.h"

#include "CodecStripe.h"
#include "CodecWorkers.h"
#include "CompressedVideo.h"

#include "ndiruntime/ndi.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace ndirt {

struct VideoDecoder::Stripe : compressed::CodecStripe
{
    SwsContext *scale = nullptr;
    std::vector<uint8_t> alpha;
    // swscale's fast paths need aligned rows and write whole blocks of pixels,
    // past the end of a row: pictures not 16 pixels wide go through here.
    std::vector<uint8_t> aligned;
    // Bytes per row of the aligned scratch picture; stays 0 when swscale writes straight to the
    // output.
    int alignedStride = 0;
    // Set by the stripe's task and read by decode() once the workers are done; the tasks have no
    // other way to report failure.
    bool ok = false;

    ~Stripe() { sws_freeContext(scale); }
};

VideoDecoder::VideoDecoder() = default;
VideoDecoder::~VideoDecoder() = default;

bool VideoDecoder::configure(const wire::VideoFields &v)
{
    if (!m_stripes.empty() && compressed::sameGeometry(m_geometry, v))
        return true;
    const AVCodec *codec = avcodec_find_decoder(AV_CODEC_ID_SPEEDHQ);
    const bool made = compressed::makeStripes(codec, v, m_stripes, [&](Stripe &s) {
        // The bit stream does not say its size or sampling: the container does.
        s.codec->codec_tag = MKTAG('S', 'H', 'Q', '2');
        // The tag must be set before this call, since the decoder picks its sampling when it is
        // opened.
        if (avcodec_open2(s.codec, codec, nullptr) < 0)
            return false;
        // UYVY needs no scaler: planarToUyvy repacks the samples without changing colours.
        if (v.fourcc != NDIlib_FourCC_video_type_UYVY) {
            const auto target = v.fourcc == NDIlib_FourCC_video_type_BGRA ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR0;
            // Source and target have the same size, so this converts colours and spreads the
            // half-width chroma, but does not resize.
            s.scale = sws_getContext(v.xres, s.rows, AV_PIX_FMT_YUV422P, v.xres, s.rows, target, SWS_BILINEAR, nullptr,
                                     nullptr, nullptr);
            if (!s.scale)
                return false;
            // As the sender's conversion: BT.709, full range.
            const int *matrix = sws_getCoefficients(SWS_CS_ITU709);
            sws_setColorspaceDetails(s.scale, matrix, 1, matrix, 1, 0, 1 << 16, 1 << 16);
        }
        // One byte per pixel. decode() takes a non-empty plane as the sign that the picture has
        // alpha.
        if (v.fourcc == NDIlib_FourCC_video_type_BGRA)
            s.alpha.resize(size_t(v.xres) * size_t(s.rows));
        // The 1024 spare bytes take what swscale writes beyond the last row.
        if (s.scale && v.xres % 16 != 0) {
            s.alignedStride = compressed::codedWidth(v.xres) * 4;
            s.aligned.resize(size_t(s.alignedStride) * size_t(s.rows) + 1024);
        }
        return true;
    });
    m_geometry = v;
    return made;
}

bool VideoDecoder::decode(const wire::VideoFields &v, const uint8_t *payload, size_t size, uint8_t *out)
{
    // Parsed before configure(), so a malformed payload never causes the stripes to be rebuilt.
    // The tasks index the parts by stripe number and so rely on one part per stripe.
    const auto parts = compressed::parse(v, payload, size);
    if (!parts)
        return false;
    if (!configure(v))
        return false;
    const size_t stride = size_t(v.lineStride);
    CodecWorkers::instance().run(int(m_stripes.size()), [&](int i) {
        Stripe &s = *m_stripes[size_t(i)];
        const compressed::Part &part = (*parts)[size_t(i)];
        // Cleared first, so that each early return below counts as a failure.
        s.ok = false;
        // The decoder reads a little past the end of what it is given: a padded copy.
        av_packet_unref(s.packet);
        if (av_new_packet(s.packet, int(part.colourBytes)) < 0)
            return;
        std::memcpy(s.packet->data, part.colour, part.colourBytes);
        if (avcodec_send_packet(s.codec, s.packet) < 0 || avcodec_receive_frame(s.codec, s.frame) < 0) {
            // Drops whatever the failed picture left in the decoder, so the next one starts
            // afresh.
            avcodec_flush_buffers(s.codec);
            return;
        }
        const AVFrame *f = s.frame;
        // The loops below read by the expected size, not the frame's own, so a frame of another
        // shape must not reach them.
        const bool shaped =
            f->width == compressed::codedWidth(v.xres) && f->height == s.rows && f->format == AV_PIX_FMT_YUV422P;
        if (shaped) {
            // With firstRow 272 and a stride of 7680, the stripe starts 2088960 bytes into the
            // picture.
            uint8_t *first = out + size_t(s.firstRow) * stride;
            if (!s.scale) {
                for (int r = 0; r < s.rows; ++r)
                    compressed::planarToUyvy(f->data[0] + r * f->linesize[0], f->data[1] + r * f->linesize[1],
                                             f->data[2] + r * f->linesize[2], v.xres, first + size_t(r) * stride);
            } else if (s.aligned.empty()) {
                const int lineStride = v.lineStride;
                sws_scale(s.scale, f->data, f->linesize, 0, s.rows, &first, &lineStride);
            } else {
                uint8_t *rows = s.aligned.data();
                sws_scale(s.scale, f->data, f->linesize, 0, s.rows, &rows, &s.alignedStride);
                // Copies just the visible pixels: a compressed picture has the least stride, here
                // four bytes per pixel.
                for (int r = 0; r < s.rows; ++r)
                    std::memcpy(first + size_t(r) * stride, rows + size_t(r) * size_t(s.alignedStride), stride);
            }
            s.ok = true;
            // Must follow the colour conversion, which writes the fourth byte of each BGRA pixel
            // as well.
            if (!s.alpha.empty()) {
                // Run-length coded differences along the row, or the plane as it is.
                const bool raw = part.alphaBytes == s.alpha.size();
                // A length equal to the plane's size is the one mark of an uncoded plane, so coded
                // data must never have that length.
                if (!raw)
                    s.ok = compressed::runLengthDecode(part.alpha, part.alphaBytes, s.alpha.data(), s.alpha.size());
                const uint8_t *alpha = raw ? part.alpha : s.alpha.data();
                for (int r = 0; s.ok && r < s.rows; ++r) {
                    uint8_t *row = first + size_t(r) * stride;
                    const uint8_t *a = alpha + size_t(r) * size_t(v.xres);
                    uint8_t left = 0;
                    for (int x = 0; x < v.xres; ++x) {
                        // The sum wraps at 256, as the sender's differences do: 250 followed by a
                        // difference of 10 gives 4.
                        left = raw ? a[x] : uint8_t(left + a[x]);
                        row[4 * x + 3] = left;
                    }
                }
            }
        }
        av_frame_unref(s.frame);
    });
    // One bad stripe fails the picture, although the others have already written their rows.
    for (const auto &s : m_stripes)
        if (!s->ok)
            return false;
    return true;
}

} // namespace ndirt
