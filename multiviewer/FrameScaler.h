#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QVideoFrame>

#include <cstdint>
#include <memory>
#include <vector>

class RowBandPool;

// Writes received pictures (UYVY, BGRA or BGRX) straight into regions of an
// RGB32 image, scaled with bilinear filtering and converted to RGB on the way:
// a full-size picture is never converted. Pictures are queued, then drawn
// together with their rows shared among a few threads. Buffers are reused.
class FrameScaler
{
public:
    enum class Layout {
        Uyvy,
        Bgra,
        Bgrx
    };

    /// `bands` threads share the rows, the calling one included.
    explicit FrameScaler(int bands = 1);
    ~FrameScaler();
    FrameScaler(const FrameScaler &) = delete;
    FrameScaler &operator=(const FrameScaler &) = delete;

    static bool canRead(QVideoFrameFormat::PixelFormat format);
    /// The pixels whose centres lie in `rect`: the ones a picture stretched over it covers.
    static QRect coveredPixels(const QRectF &rect);

    /// Queues the whole frame stretched over `target` (image coordinates), for
    /// the pixels it covers within `clip`. BGRA pictures are laid over black.
    /// False, with nothing queued, when the frame cannot be mapped or has
    /// another pixel format; the frame stays mapped until draw().
    bool add(const QVideoFrame &frame, const QRectF &target, const QRect &clip);
    /// The same from the bytes of a picture, valid until draw(); `bt709` picks
    /// the colour matrix of UYVY pictures (BT.601 otherwise), limited range.
    void addPixels(const uchar *data, int stride, int width, int height, Layout layout, bool bt709,
                   const QRectF &target, const QRect &clip);
    /// Writes every queued picture into `image` (RGB32) and empties the queue.
    void draw(QImage &image);

private:
    // Per destination column: the words holding the two nearest samples, the
    // shift that brings each sample's byte down, and the weight of the second
    // (out of 256). Kept as separate arrays so that the row loops vectorise.
    struct Taps
    {
        std::vector<int32_t> offset0, offset1, shift0, shift1, weight;
        void resize(size_t n);
    };
    struct Job
    {
        QVideoFrame mapped;
        const uchar *data = nullptr;
        int stride = 0;
        int width = 0;
        int height = 0;
        Layout layout = Layout::Uyvy;
        bool bt709 = true;
        QRectF target;
        QRect pixels;
        Taps luma;
        Taps chroma;
    };
    // One source row resampled across the destination width: luma and packed
    // chroma for UYVY, packed B, G, R, A words otherwise.
    struct Gathered
    {
        int row = -1;
        std::vector<int32_t> y;
        std::vector<uint32_t> words;
    };
    struct BandBuffers
    {
        std::vector<uint8_t> blended;
        Gathered cache[2];
    };

    void prepare(Job &job, const QRect &bounds);
    void drawRows(const Job &job, uchar *bits, qsizetype bytesPerLine, int from, int to, BandBuffers &buffers);
    static void gather(const Job &job, const uchar *row, Gathered &out);
    static void store(const Job &job, const Gathered &a, const Gathered &b, int weight, uint32_t *out);

    std::unique_ptr<RowBandPool> m_pool;
    std::vector<Job> m_jobs;
    size_t m_queued = 0;
    std::vector<BandBuffers> m_buffers;
};
