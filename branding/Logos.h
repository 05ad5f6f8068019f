#pragma once

#include <QImage>
#include <QString>
#include <QUrl>

#include <atomic>

class QIODevice;

// The two logos of the banner: copies of the chosen images in the application's
// data directory, their transparent versions and the plate drawn for the patterns.
namespace logos {

/// Largest image accepted, in pixels (a 6000 × 4000 logo is 24 million).
inline constexpr qint64 MaxPixels = 40'000'000;
/// Largest image file accepted, in bytes.
inline constexpr qint64 MaxFileBytes = 256LL * 1024 * 1024;

/// The per-user directory of the stored copies ("<application data>/logos").
QString directory();

/// Decodes an image file, refusing what is not a regular file, what is larger than
/// MaxFileBytes or MaxPixels, and what cannot be decoded completely. Null on refusal.
QImage readImage(const QString &path);

/// Decodes an image held in memory with the limits of readImage(). Null on refusal.
QImage decodeImage(const QByteArray &bytes);

/// Copies the chosen file to "<directory>/<tag>.<suffix>" with the suffix in lower
/// case and removes the tag's former copies. Returns the copy's path, or "" when the
/// file is not a readable image (the former copies then stay as they were).
QString storeLogo(const QUrl &file, const QString &tag);

/// Makes the background that the border reaches through near-white or transparent
/// pixels transparent, in place. `image` must be Format_ARGB32.
void clearBorderBackground(QImage &image);

/// Decodes the image at `source`, clears its border background and writes it to
/// `out` as PNG. False when the image cannot be read or written, or once `cancel`
/// is set (any thread; the write then stops at its next block).
bool writeTransparent(const QString &source, QIODevice &out, const std::atomic<bool> &cancel);

/// `image` on a light rounded plate, height / 8 pixels wide on every side.
QImage onPlate(const QImage &image);

/// The image the test-pattern generator draws for a logo, on its plate when asked.
QImage logoForPatterns(const QUrl &logo, bool plate);

} // namespace logos
