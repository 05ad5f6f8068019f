#include "CodecStripe.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace ndirt::compressed {

CodecStripe::~CodecStripe()
{
    avcodec_free_context(&codec);
    av_frame_free(&frame);
    av_packet_free(&packet);
}

bool CodecStripe::allocate(const AVCodec *c, const StripeLayout &layout, int index, const wire::VideoFields &video)
{
    firstRow = layout.firstRow(index);
    rows = layout.rowsOf(index, video.yres);
    codec = avcodec_alloc_context3(c);
    frame = av_frame_alloc();
    packet = av_packet_alloc();
    if (!codec || !frame || !packet)
        return false;
    codec->width = codedWidth(video.xres);
    codec->height = rows;
    codec->thread_count = 1;
    return true;
}

} // namespace ndirt::compressed
