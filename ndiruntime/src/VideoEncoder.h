#pragma once

#include "BufferPool.h"
#include "WireFormat.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace ndirt {

// Compresses a sender's pictures for the wire (see CompressedVideo.h): one
// SpeedHQ coder per stripe, the stripes coded in parallel on CodecWorkers.
// Reconfigures itself when the geometry changes; one picture at a time.
//
// The quantiser follows the pictures: it rises while frames exceed the budget
// (about 150 Mbit/s for 1080p30) and falls back towards the finest when they
// use well under it, so quiet pictures keep every detail. The reduced picture a
// wall's tile shows gets a third of that budget per pixel (about 5.5 Mbit/s at
// 640 x 360, 30 fps): 64 of them fit a 1 Gbit/s link with room to spare.
class VideoEncoder
{
public:
    explicit VideoEncoder(double budgetBytesPerPixel = kBudgetBytesPerPixel);
    ~VideoEncoder();
    VideoEncoder(const VideoEncoder &) = delete;
    VideoEncoder &operator=(const VideoEncoder &) = delete;

    // The payload for `pixels` (laid out as `video` says) in `out`, taken from
    // `pool`; its size, or nothing when this picture travels raw (a format or
    // size that is not compressed, a coder failure, or no gain).
    std::optional<size_t> encode(const wire::VideoFields &video, const uint8_t *pixels, BufferPool &pool, Buffer &out);
    // The quantiser the next picture is coded with (2 finest, 31 coarsest).
    int quantiser();

    static constexpr int kFinest = 2;
    static constexpr int kCoarsest = 31;
    // Payload bytes per pixel a frame may take before the quantiser rises.
    static constexpr double kBudgetBytesPerPixel = 0.3;
    // The same for the reduced picture.
    static constexpr double kProxyBudgetBytesPerPixel = 0.1;

private:
    struct Stripe;
    bool configure(const wire::VideoFields &video);
    bool encodeStripe(Stripe &stripe, const wire::VideoFields &video, const uint8_t *pixels, int quantiser);

    const double m_budgetBytesPerPixel;
    std::mutex m_mutex;
    wire::VideoFields m_geometry;
    std::vector<std::unique_ptr<Stripe>> m_stripes;
    int m_quantiser = kFinest;
};

} // namespace ndirt
