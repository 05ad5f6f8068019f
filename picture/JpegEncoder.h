#pragma once

#include <QByteArray>
#include <QImage>

// Encodes pictures as baseline JPEG with libjpeg-turbo. One encoder keeps its
// compressor between pictures; use it from one thread at a time.
class JpegEncoder
{
public:
    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder &) = delete;
    JpegEncoder &operator=(const JpegEncoder &) = delete;

    /// An RGB32 (or ARGB32, alpha ignored) image as JPEG of `quality` (1-100),
    /// 4:2:0; empty when the image is of another format or the library fails.
    QByteArray encode(const QImage &image, int quality = 75);

private:
    void *m_handle = nullptr;
};
