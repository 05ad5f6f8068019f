#pragma once

#include "CompressedVideo.h"
#include "WireFormat.h"

#include <memory>
#include <vector>

struct AVCodec;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace ndirt::compressed {

// What the coder of one stripe holds at either end: a SpeedHQ context for the
// stripe's coded width and rows, working on one thread (the stripes run in
// parallel on CodecWorkers), with a frame and a packet of its own.
struct CodecStripe
{
    AVCodecContext *codec = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    int firstRow = 0;
    int rows = 0;

    CodecStripe() = default;
    CodecStripe(const CodecStripe &) = delete;
    CodecStripe &operator=(const CodecStripe &) = delete;
    ~CodecStripe();

    // Allocates the context, frame and packet for stripe `index` of `layout`
    // in a picture of `video`'s geometry; false when one cannot be had.
    bool allocate(const AVCodec *codec, const StripeLayout &layout, int index, const wire::VideoFields &video);
};

// Whether stripes made for `made` serve a picture of `video`'s geometry.
inline bool sameGeometry(const wire::VideoFields &made, const wire::VideoFields &video)
{
    return made.xres == video.xres && made.yres == video.yres && made.fourcc == video.fourcc;
}

// Replaces `out` by one stripe (S derives from CodecStripe) per stripe of
// `video`'s height, each allocated for `codec` and then finished by `setUp`,
// which sets the options of its side, opens the context and makes what else
// the side needs; `setUp` returns false when that fails. On any failure (no
// codec, no memory, `setUp` refusing) `out` is left empty and false returned.
template<typename S, typename SetUp>
bool makeStripes(const AVCodec *codec, const wire::VideoFields &video, std::vector<std::unique_ptr<S>> &out,
                 SetUp setUp)
{
    out.clear();
    silenceCodecLog();
    if (!codec)
        return false;
    const StripeLayout layout = stripes(video.yres);
    for (int i = 0; i < layout.count; ++i) {
        auto s = std::make_unique<S>();
        if (!s->allocate(codec, layout, i, video) || !setUp(*s)) {
            out.clear();
            return false;
        }
        out.push_back(std::move(s));
    }
    return true;
}

} // namespace ndirt::compressed
