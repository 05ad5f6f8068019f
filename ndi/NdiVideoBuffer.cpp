#include "NdiVideoBuffer.h"

#include <QMatrix4x4>
#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <cstring>

#if QT_VERSION >= QT_VERSION_CHECK(6, 4, 0) && QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
#define HLR_WRAPPED_VIDEO 1

// Qt 6.4 keeps this class in a private header that Debian does not install,
// while libQt6Multimedia exports it and QVideoFrame's constructor taking one is
// public. This declaration matches libQt6Multimedia 6.4.2 as built for Debian 12:
// the exported constructor stores the handle type at offset 8 and the QRhi
// pointer at 16 (24 bytes in all); the vtable after the two destructors holds
// mapMode, map, unmap (pure) and texture, textureHandle, externalTextureMatrix,
// whose bodies are not exported, so NdiVideoBuffer overrides all six. MapData
// is 72 bytes: nPlanes at 0, bytesPerLine at 4, data at 24, size at 56.
// QVideoFrame deletes the buffer through the virtual destructor when its last
// copy goes. zeroCopyVideo() refuses any other Qt at run time.
QT_BEGIN_NAMESPACE
class QRhi;

// Stands for std::unique_ptr<QRhiTexture>, whose type is private to Qt: one
// pointer with a non-trivial destructor, so returned in memory the same way.
// Only ever returned empty.
struct QAbstractVideoBufferTexture
{
    void *texture = nullptr;
    ~QAbstractVideoBufferTexture() {}
};

class Q_MULTIMEDIA_EXPORT QAbstractVideoBuffer
{
public:
    QAbstractVideoBuffer(QVideoFrame::HandleType type, QRhi *rhi = nullptr);
    virtual ~QAbstractVideoBuffer();

    QVideoFrame::HandleType handleType() const;
    QRhi *rhi() const;

    struct MapData
    {
        int nPlanes = 0;
        int bytesPerLine[4] = {};
        uchar *data[4] = {};
        int size[4] = {};
    };

    virtual QVideoFrame::MapMode mapMode() const = 0;
    virtual MapData map(QVideoFrame::MapMode mode) = 0;
    virtual void unmap() = 0;
    virtual QAbstractVideoBufferTexture texture(int plane) const;
    virtual quint64 textureHandle(int plane) const;
    virtual QMatrix4x4 externalTextureMatrix() const;

protected:
    QVideoFrame::HandleType m_type;
    QRhi *m_rhi = nullptr;

private:
    Q_DISABLE_COPY(QAbstractVideoBuffer)
};
QT_END_NAMESPACE

static_assert(sizeof(QAbstractVideoBuffer) == 24);
static_assert(sizeof(QAbstractVideoBufferTexture) == sizeof(void *));
static_assert(sizeof(QAbstractVideoBuffer::MapData) == 72);
static_assert(offsetof(QAbstractVideoBuffer::MapData, data) == 24);
static_assert(offsetof(QAbstractVideoBuffer::MapData, size) == 56);

namespace {

// A captured frame shown in place: map() hands out the runtime's own buffer.
class NdiVideoBuffer final : public QAbstractVideoBuffer
{
public:
    NdiVideoBuffer(std::shared_ptr<ndi::RecvHandle> handle, const ndi::VideoFrame &frame)
        : QAbstractVideoBuffer(QVideoFrame::NoHandle)
        , m_handle(std::move(handle))
        , m_frame(frame)
    {}

    // May run on the GUI or the render thread; the share of the instance keeps it alive.
    ~NdiVideoBuffer() override { ndi::api().recv_free_video_v2(m_handle->get(), &m_frame); }

    QVideoFrame::MapMode mapMode() const override { return m_mapMode.load(); }

    MapData map(QVideoFrame::MapMode mode) override
    {
        m_mapMode = mode;
        MapData data;
        data.nPlanes = 1;
        data.bytesPerLine[0] = m_frame.line_stride_in_bytes;
        data.data[0] = m_frame.p_data;
        data.size[0] = m_frame.line_stride_in_bytes * m_frame.yres;
        return data;
    }

    void unmap() override { m_mapMode = QVideoFrame::NotMapped; }
    QAbstractVideoBufferTexture texture(int) const override { return {}; }
    quint64 textureHandle(int) const override { return 0; }
    QMatrix4x4 externalTextureMatrix() const override { return {}; }

private:
    const std::shared_ptr<ndi::RecvHandle> m_handle;
    const ndi::VideoFrame m_frame;
    std::atomic<QVideoFrame::MapMode> m_mapMode{QVideoFrame::NotMapped};
};

} // namespace
#endif

namespace ndi {

QVideoFrameFormat videoFormat(const ndi::VideoFrame &frame)
{
    QVideoFrameFormat::PixelFormat pixels = QVideoFrameFormat::Format_BGRX8888;
    if (frame.FourCC == ndi::FourCC_UYVY)
        pixels = QVideoFrameFormat::Format_UYVY;
    else if (frame.FourCC == ndi::FourCC_BGRA)
        pixels = QVideoFrameFormat::Format_BGRA8888;
    QVideoFrameFormat format(QSize(frame.xres, frame.yres), pixels);
    format.setColorSpace(frame.yres <= 576 ? QVideoFrameFormat::ColorSpace_BT601 : QVideoFrameFormat::ColorSpace_BT709);
    format.setColorRange(QVideoFrameFormat::ColorRange_Video);
    if (frame.frame_rate_D > 0)
        format.setFrameRate(qreal(frame.frame_rate_N) / frame.frame_rate_D);
    return format;
}

bool zeroCopyVideo()
{
#ifdef HLR_WRAPPED_VIDEO
    static const bool same = qstrcmp(qVersion(), "6.4.2") == 0;
    return same;
#else
    return false;
#endif
}

qsizetype minimumLineBytes(const ndi::VideoFrame &frame)
{
    if (frame.xres <= 0 || frame.yres <= 0)
        return 0;
    if (frame.FourCC == ndi::FourCC_UYVY)
        return (qsizetype(frame.xres) + 1) / 2 * 4;
    return qsizetype(frame.xres) * 4;
}

QVideoFrame copyVideoFrame(const ndi::VideoFrame &frame)
{
    QVideoFrame copy(videoFormat(frame));
    if (!copy.map(QVideoFrame::WriteOnly))
        return {};
    const qsizetype line = std::min<qsizetype>(copy.bytesPerLine(0), frame.line_stride_in_bytes);
    for (int y = 0; y < frame.yres; ++y)
        std::memcpy(copy.bits(0) + qsizetype(y) * copy.bytesPerLine(0),
                    frame.p_data + qsizetype(y) * frame.line_stride_in_bytes, size_t(line));
    copy.unmap();
    return copy;
}

QVideoFrame wrapVideoFrame(const std::shared_ptr<RecvHandle> &handle, const ndi::VideoFrame &frame)
{
#ifdef HLR_WRAPPED_VIDEO
    if (zeroCopyVideo())
        return QVideoFrame(new NdiVideoBuffer(handle, frame), videoFormat(frame));
#endif
    QVideoFrame copy = copyVideoFrame(frame);
    ndi::api().recv_free_video_v2(handle->get(), &frame);
    return copy;
}

} // namespace ndi
