/*
 * Compresses one image per call through a single libjpeg-turbo handle and copies the result into a
 * QByteArray.
 */
#include "JpegEncoder.h"

#include <turbojpeg.h>

#include <algorithm>

JpegEncoder::JpegEncoder()
    : m_handle(tjInitCompress())
{}

JpegEncoder::~JpegEncoder()
{
    if (m_handle)
        tjDestroy(m_handle);
}

QByteArray JpegEncoder::encode(const QImage &image, int quality)
{
    // A failed tjInitCompress() leaves a null handle, which shows up here as an empty result.
    if (!m_handle || image.isNull()
        || (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32))
        return {};
    // RGB32 is one 0xffRRGGBB word per pixel: bytes B, G, R, X in memory here.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "RGB32 words read as BGRX bytes");
    // Starting from null makes the library allocate the output buffer, so tjFree() must release
    // it, after the copy.
    unsigned char *out = nullptr;
    unsigned long size = 0;
    const int failed =
        tjCompress2(m_handle, image.constBits(), image.width(), int(image.bytesPerLine()), image.height(), TJPF_BGRX,
                    &out, &size, TJSAMP_420, std::clamp(quality, 1, 100), TJFLAG_FASTDCT);
    QByteArray bytes;
    if (!failed && out)
        bytes = QByteArray(reinterpret_cast<const char *>(out), qsizetype(size));
    tjFree(out);
    return bytes;
}
