#pragma once

#include "WireFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace ndirt {

// Turns a compressed video payload (see CompressedVideo.h) back into the
// picture it was made from, each stripe decoded on CodecWorkers. One per
// receive instance, used by its thread only.
class VideoDecoder
{
public:
    VideoDecoder();
    ~VideoDecoder();
    VideoDecoder(const VideoDecoder &) = delete;
    VideoDecoder &operator=(const VideoDecoder &) = delete;

    // Decodes `size` bytes at `payload` into `out`: the picture `video` describes,
    // rows of its least stride (video.lineStride). False when the payload is not a
    // picture of that geometry; `out` may then hold anything.
    bool decode(const wire::VideoFields &video, const uint8_t *payload, size_t size, uint8_t *out);

private:
    struct Stripe;
    bool configure(const wire::VideoFields &video);

    wire::VideoFields m_geometry;
    std::vector<std::unique_ptr<Stripe>> m_stripes;
};

} // namespace ndirt
