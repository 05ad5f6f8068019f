#include "FrameScaler.h"

#include "RowBandPool.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

// The RGB rows are read and written as native 32-bit words in B, G, R, A byte order.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);

namespace {

// Limited-range Y'CbCr to R'G'B', in 1/256 steps.
struct Matrix
{
    int rv, gu, gv, bu;
};
constexpr Matrix kBt601{409, -100, -208, 516};
constexpr Matrix kBt709{459, -55, -136, 541};
constexpr int kLuma = 298;

inline int lerp(int a, int b, int weight) { return (a * (256 - weight) + b * weight + 128) >> 8; }

// Two 8-bit channels per word (bits 0-7 and 16-23), each with 8 bits of headroom.
inline uint32_t lerpPair(uint32_t a, uint32_t b, int weight)
{
    return ((a * uint32_t(256 - weight) + b * uint32_t(weight) + 0x800080u) >> 8) & 0xff00ffu;
}

inline uint32_t lerpWord(uint32_t a, uint32_t b, int weight)
{
    return lerpPair(a & 0xff00ffu, b & 0xff00ffu, weight)
           | lerpPair((a >> 8) & 0xff00ffu, (b >> 8) & 0xff00ffu, weight) << 8;
}

// An unaligned word that may alias the bytes around it.
typedef uint32_t __attribute__((may_alias, aligned(1))) UnalignedWord;
inline uint32_t load32(const uchar *p) { return *reinterpret_cast<const UnalignedWord *>(p); }

int minimumLine(FrameScaler::Layout layout, int width)
{
    return layout == FrameScaler::Layout::Uyvy ? (width + 1) / 2 * 4 : width * 4;
}

// Where a destination pixel centre falls in the source, as a whole sample and
// the weight of the next one, clamped to the picture.
inline void sample(double position, int count, int &index, int &weight)
{
    position = std::clamp(position, 0.0, double(count - 1));
    index = int(position);
    weight = int((position - index) * 256.0 + 0.5);
    if (index >= count - 1) {
        index = count - 1;
        weight = 0;
    }
}

// The row loops get a second build for processors with AVX2 (eight 32-bit
// lanes and a real 32-bit multiply), picked at load time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_ADDRESS__)                  \
    && !defined(__SANITIZE_THREAD__)
#define HLR_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define HLR_ROW_LOOP
#endif

// The row loops, as free functions: the compiler trusts __restrict on parameters.
HLR_ROW_LOOP void gatherWords(const uchar *__restrict src, const int32_t *__restrict o0, const int32_t *__restrict o1,
                              const int32_t *__restrict w, uint32_t *__restrict words, int count)
{
    for (int i = 0; i < count; ++i)
        words[i] = lerpWord(load32(src + o0[i]), load32(src + o1[i]), w[i]);
}

HLR_ROW_LOOP void gatherLuma(const uchar *__restrict src, const int32_t *__restrict o0, const int32_t *__restrict o1,
                             const int32_t *__restrict s0, const int32_t *__restrict s1, const int32_t *__restrict w,
                             int32_t *__restrict ys, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t a = (load32(src + o0[i]) >> uint32_t(s0[i])) & 0xffu;
        const uint32_t b = (load32(src + o1[i]) >> uint32_t(s1[i])) & 0xffu;
        ys[i] = int32_t((a * uint32_t(256 - w[i]) + b * uint32_t(w[i]) + 128) >> 8);
    }
}

HLR_ROW_LOOP void blendBytes(const uchar *__restrict a, const uchar *__restrict b, int weight, uint8_t *__restrict out,
                             int count)
{
    const int keep = 256 - weight;
    for (int i = 0; i < count; ++i)
        out[i] = uint8_t((a[i] * keep + b[i] * weight + 128) >> 8);
}

// U and V of a pixel pair are bytes 0 and 2 of its word: both at once.
HLR_ROW_LOOP void gatherChroma(const uchar *__restrict src, const int32_t *__restrict c0, const int32_t *__restrict c1,
                               const int32_t *__restrict w, uint32_t *__restrict words, int count)
{
    for (int i = 0; i < count; ++i)
        words[i] = lerpPair(load32(src + c0[i]) & 0xff00ffu, load32(src + c1[i]) & 0xff00ffu, w[i]);
}

HLR_ROW_LOOP void storeUyvy(const int32_t *__restrict ya, const int32_t *__restrict yb, const uint32_t *__restrict wa,
                            const uint32_t *__restrict wb, int weight, Matrix m, uint32_t *__restrict out, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t uv = lerpPair(wa[i], wb[i], weight);
        const int y = (lerp(ya[i], yb[i], weight) - 16) * kLuma + 128;
        const int u = int(uv & 0xffu) - 128;
        const int v = int(uv >> 16) - 128;
        const int r = std::clamp((y + m.rv * v) >> 8, 0, 255);
        const int g = std::clamp((y + m.gu * u + m.gv * v) >> 8, 0, 255);
        const int b = std::clamp((y + m.bu * u) >> 8, 0, 255);
        out[i] = 0xff000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
}

HLR_ROW_LOOP void storeWords(const uint32_t *__restrict wa, const uint32_t *__restrict wb, int weight, bool alpha,
                             uint32_t *__restrict out, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t p = lerpWord(wa[i], wb[i], weight);
        uint32_t rb = p & 0xff00ffu;
        uint32_t g = (p >> 8) & 0xffu;
        if (alpha) {
            // Laid over black: each channel times alpha / 255.
            const uint32_t al = p >> 24;
            rb *= al;
            rb = ((rb + ((rb >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
            g *= al;
            g = (g + (g >> 8) + 0x80u) >> 8;
        }
        out[i] = 0xff000000u | rb | g << 8;
    }
}

} // namespace

FrameScaler::FrameScaler(int bands)
    : m_pool(std::make_unique<RowBandPool>(bands))
    , m_buffers(size_t(m_pool->bands()))
{}

FrameScaler::~FrameScaler() = default;

bool FrameScaler::canRead(QVideoFrameFormat::PixelFormat format)
{
    return format == QVideoFrameFormat::Format_UYVY || format == QVideoFrameFormat::Format_BGRA8888
           || format == QVideoFrameFormat::Format_BGRX8888;
}

QRect FrameScaler::coveredPixels(const QRectF &rect)
{
    const int x0 = int(std::ceil(rect.left() - 0.5));
    const int y0 = int(std::ceil(rect.top() - 0.5));
    const int x1 = int(std::ceil(rect.right() - 0.5));
    const int y1 = int(std::ceil(rect.bottom() - 0.5));
    if (x1 <= x0 || y1 <= y0)
        return {};
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

bool FrameScaler::add(const QVideoFrame &frame, const QRectF &target, const QRect &clip)
{
    if (!frame.isValid() || !canRead(frame.pixelFormat()))
        return false;
    const int width = frame.width();
    const int height = frame.height();
    if (width <= 0 || height <= 0)
        return false;
    const Layout layout = frame.pixelFormat() == QVideoFrameFormat::Format_UYVY       ? Layout::Uyvy
                          : frame.pixelFormat() == QVideoFrameFormat::Format_BGRA8888 ? Layout::Bgra
                                                                                      : Layout::Bgrx;
    QVideoFrame mapped = frame;
    if (!mapped.map(QVideoFrame::ReadOnly))
        return false;
    const int stride = mapped.bytesPerLine(0);
    const int line = minimumLine(layout, width);
    // A frame whose buffer is shorter than its size says is refused, not read past.
    if (!mapped.bits(0) || stride < line
        || qsizetype(mapped.mappedBytes(0)) < qsizetype(stride) * (height - 1) + line) {
        mapped.unmap();
        return false;
    }
    const auto space = frame.surfaceFormat().colorSpace();
    const bool bt709 =
        space == QVideoFrameFormat::ColorSpace_BT709 || (space != QVideoFrameFormat::ColorSpace_BT601 && height > 576);
    addPixels(mapped.bits(0), stride, width, height, layout, bt709, target, clip);
    m_jobs[m_queued - 1].mapped = std::move(mapped);
    return true;
}

void FrameScaler::addPixels(const uchar *data, int stride, int width, int height, Layout layout, bool bt709,
                            const QRectF &target, const QRect &clip)
{
    if (m_jobs.size() <= m_queued)
        m_jobs.resize(m_queued + 1);
    Job &job = m_jobs[m_queued++];
    job.mapped = QVideoFrame();
    job.data = data;
    job.stride = stride;
    job.width = width;
    job.height = height;
    job.layout = layout;
    job.bt709 = bt709;
    job.target = target;
    job.pixels = data && width > 0 && height > 0 && !target.isEmpty() ? coveredPixels(target) & clip : QRect();
}

void FrameScaler::draw(QImage &image)
{
    const size_t count = std::exchange(m_queued, 0);
    const bool writable =
        image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied;
    if (writable) {
        // Detaches once here: the bands then write through the pointer only.
        uchar *bits = image.bits();
        const qsizetype bytesPerLine = image.bytesPerLine();
        for (size_t i = 0; i < count; ++i)
            prepare(m_jobs[i], image.rect());
        const int bands = m_pool->bands();
        m_pool->run([&](int band) {
            for (size_t i = 0; i < count; ++i) {
                const Job &job = m_jobs[i];
                const int rows = job.pixels.height();
                drawRows(job, bits, bytesPerLine, job.pixels.top() + rows * band / bands,
                         job.pixels.top() + rows * (band + 1) / bands, m_buffers[size_t(band)]);
            }
        });
    }
    for (size_t i = 0; i < count; ++i) {
        Job &job = m_jobs[i];
        if (job.mapped.isMapped())
            job.mapped.unmap();
        job.mapped = QVideoFrame();
    }
}

void FrameScaler::prepare(Job &job, const QRect &bounds)
{
    job.pixels &= bounds;
    if (job.pixels.isEmpty())
        return;
    const int count = job.pixels.width();
    const double scale = job.width / job.target.width();
    const bool uyvy = job.layout == Layout::Uyvy;
    const int chromaCount = (job.width + 1) / 2;
    job.luma.resize(size_t(count));
    job.chroma.resize(uyvy ? size_t(count) : 0);
    for (int i = 0; i < count; ++i) {
        const double sx = (job.pixels.left() + i + 0.5 - job.target.left()) * scale - 0.5;
        int x = 0, weight = 0;
        sample(sx, job.width, x, weight);
        const int next = std::min(x + 1, job.width - 1);
        Taps &l = job.luma;
        l.weight[size_t(i)] = weight;
        if (uyvy) {
            // Luma sample x is byte 1 or 3 of the word of its pixel pair.
            l.offset0[size_t(i)] = 4 * (x / 2);
            l.offset1[size_t(i)] = 4 * (next / 2);
            l.shift0[size_t(i)] = x % 2 ? 24 : 8;
            l.shift1[size_t(i)] = next % 2 ? 24 : 8;
            // Chroma sample k sits on luma sample 2k; U and V are bytes 0 and 2.
            int c = 0, cw = 0;
            sample(sx / 2.0, chromaCount, c, cw);
            Taps &ch = job.chroma;
            ch.offset0[size_t(i)] = 4 * c;
            ch.offset1[size_t(i)] = 4 * std::min(c + 1, chromaCount - 1);
            ch.weight[size_t(i)] = cw;
        } else {
            l.offset0[size_t(i)] = 4 * x;
            l.offset1[size_t(i)] = 4 * next;
        }
    }
}

void FrameScaler::Taps::resize(size_t n)
{
    for (auto *v : {&offset0, &offset1, &shift0, &shift1, &weight})
        v->resize(n);
}

void FrameScaler::drawRows(const Job &job, uchar *bits, qsizetype bytesPerLine, int from, int to, BandBuffers &buffers)
{
    if (job.pixels.isEmpty() || from >= to)
        return;
    const double scale = job.height / job.target.height();
    const int line = minimumLine(job.layout, job.width);
    // Shrinking: blend two source rows, then resample across. Enlarging: each
    // source row is resampled across once and kept for the rows that use it.
    const bool blendFirst = job.target.height() <= job.height;
    buffers.cache[0].row = buffers.cache[1].row = -1;
    for (int j = from; j < to; ++j) {
        const double sy = (j + 0.5 - job.target.top()) * scale - 0.5;
        int y = 0, weight = 0;
        sample(sy, job.height, y, weight);
        auto *out = reinterpret_cast<uint32_t *>(bits + j * bytesPerLine) + job.pixels.left();
        const uchar *row = job.data + qsizetype(y) * job.stride;
        if (blendFirst) {
            if (weight > 0) {
                buffers.blended.resize(size_t(line));
                blendBytes(row, row + job.stride, weight, buffers.blended.data(), line);
                row = buffers.blended.data();
            }
            gather(job, row, buffers.cache[0]);
            buffers.cache[0].row = -1;
            store(job, buffers.cache[0], buffers.cache[0], 0, out);
            continue;
        }
        auto find = [&](int sourceRow) -> Gathered * {
            for (Gathered &g : buffers.cache)
                if (g.row == sourceRow)
                    return &g;
            return nullptr;
        };
        auto fill = [&](int sourceRow, const Gathered *keep) -> Gathered * {
            Gathered *g = keep == &buffers.cache[0] ? &buffers.cache[1] : &buffers.cache[0];
            gather(job, job.data + qsizetype(sourceRow) * job.stride, *g);
            g->row = sourceRow;
            return g;
        };
        Gathered *a = find(y);
        if (!a)
            a = fill(y, weight > 0 ? find(y + 1) : nullptr);
        Gathered *b = a;
        if (weight > 0) {
            b = find(y + 1);
            if (!b)
                b = fill(y + 1, a);
        }
        store(job, *a, *b, weight, out);
    }
}

void FrameScaler::gather(const Job &job, const uchar *src, Gathered &out)
{
    const int count = job.pixels.width();
    out.words.resize(size_t(count));
    if (job.layout != Layout::Uyvy) {
        gatherWords(src, job.luma.offset0.data(), job.luma.offset1.data(), job.luma.weight.data(), out.words.data(),
                    count);
        return;
    }
    out.y.resize(size_t(count));
    const Taps &l = job.luma;
    gatherLuma(src, l.offset0.data(), l.offset1.data(), l.shift0.data(), l.shift1.data(), l.weight.data(), out.y.data(),
               count);
    const Taps &c = job.chroma;
    gatherChroma(src, c.offset0.data(), c.offset1.data(), c.weight.data(), out.words.data(), count);
}

void FrameScaler::store(const Job &job, const Gathered &a, const Gathered &b, int weight, uint32_t *out)
{
    const int count = job.pixels.width();
    if (job.layout == Layout::Uyvy)
        storeUyvy(a.y.data(), b.y.data(), a.words.data(), b.words.data(), weight, job.bt709 ? kBt709 : kBt601, out,
                  count);
    else
        storeWords(a.words.data(), b.words.data(), weight, job.layout == Layout::Bgra, out, count);
}
