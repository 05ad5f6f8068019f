#include "Logos.h"

#include "picture/Patterns.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

namespace logos {

namespace {

bool validTag(const QString &tag) { return tag == QLatin1String("company") || tag == QLatin1String("client"); }

// The suffix becomes part of a file name in our directory: letters and digits only.
bool validSuffix(const QString &suffix)
{
    static const QRegularExpression pattern(QStringLiteral("^[a-z0-9]{1,8}$"));
    return pattern.match(suffix).hasMatch();
}

QImage decode(QIODevice *device)
{
    QImageReader reader(device);
    // The reader's own bound on what one decoded image may allocate, with room for
    // formats that decode at 8 bytes per pixel before converting.
    reader.setAllocationLimit(int(MaxPixels * 4 / (1024 * 1024)) + 1);
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPixels)
        return {};
    QImage image;
    if (!reader.read(&image) || qint64(image.width()) * image.height() > MaxPixels)
        return {};
    return image;
}

// The fill's map of the pixels, zeroed. The fill walks mostly up and down columns,
// one row (and, with small pages, one page) per step: on Linux the map asks for
// huge pages, which spares a translation miss at nearly every step.
class ByteMap
{
public:
    explicit ByteMap(size_t size)
    {
#ifdef Q_OS_LINUX
        constexpr size_t Huge = size_t(2) << 20;
        if (size >= Huge) {
            const size_t rounded = (size + Huge - 1) / Huge * Huge;
            m_bytes.reset(static_cast<quint8 *>(std::aligned_alloc(Huge, rounded)));
            if (m_bytes)
                ::madvise(m_bytes.get(), rounded, MADV_HUGEPAGE);
        }
#endif
        if (!m_bytes)
            m_bytes.reset(static_cast<quint8 *>(std::malloc(std::max<size_t>(size, 1))));
        if (!m_bytes)
            throw std::bad_alloc();
        std::memset(m_bytes.get(), 0, size);
    }
    quint8 *data() { return m_bytes.get(); }
    quint8 &operator[](size_t i) { return m_bytes[i]; }

private:
    struct Free
    {
        void operator()(quint8 *p) const { std::free(p); }
    };
    std::unique_ptr<quint8[], Free> m_bytes;
};

// The transparent copy is a cache: written quickly rather than small.
constexpr int PngQuality = 80;

// Passes the encoder's writes on until a stop is asked for, then fails them, which
// ends the encoding at its next block.
class StoppableDevice : public QIODevice
{
public:
    StoppableDevice(QIODevice &out, const std::atomic<bool> &stop)
        : m_out(out)
        , m_stop(stop)
    {}

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override { return m_stop ? -1 : m_out.write(data, size); }

private:
    QIODevice &m_out;
    const std::atomic<bool> &m_stop;
};

} // namespace

QString directory()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (base.isEmpty())
        return {};
    return base + QStringLiteral("/logos");
}

QImage readImage(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaxFileBytes)
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decode(&file);
}

QImage decodeImage(const QByteArray &bytes)
{
    if (bytes.size() > MaxFileBytes)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return decode(&buffer);
}

QString storeLogo(const QUrl &file, const QString &tag)
{
    if (!validTag(tag))
        return {};
    const QString source = file.isLocalFile() ? file.toLocalFile() : file.toString();
    const QFileInfo info(source);
    if (!info.isAbsolute() || !info.isFile() || info.size() > MaxFileBytes)
        return {};
    const QString suffix = info.suffix().toLower();
    if (!validSuffix(suffix))
        return {};

    // What is checked is what is stored: the bytes are read once.
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = in.read(MaxFileBytes + 1);
    in.close();
    if (bytes.isEmpty() || bytes.size() > MaxFileBytes)
        return {};
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        if (decode(&buffer).isNull())
            return {};
    }

    const QString dirPath = directory();
    if (dirPath.isEmpty() || !QDir().mkpath(dirPath))
        return {};
    const QString name = tag + QLatin1Char('.') + suffix;
    const QString destination = dirPath + QLatin1Char('/') + name;

    const QFileInfo target(destination);
    // A link in our directory would make the copy land where it points.
    if (target.isSymLink() && !QFile::remove(destination))
        return {};
    const bool sameFile =
        !target.isSymLink() && target.exists() && info.canonicalFilePath() == target.canonicalFilePath();
    if (!sameFile) {
        QSaveFile out(destination);
        if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
            return {};
    }

    QDir dir(dirPath);
    const QStringList former =
        dir.entryList({tag + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System | QDir::CaseSensitive);
    for (const QString &entry : former) {
        if (entry != name)
            dir.remove(entry);
    }
    return destination;
}

void clearBorderBackground(QImage &image)
{
    Q_ASSERT(image.format() == QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    // One byte per pixel with a frame of non-candidates around the image, which
    // stands for "outside" so that the fill needs no bounds checks.
    const quint64 span = quint64(w) + 2;
    if (w <= 0 || h <= 0 || span * (quint64(h) + 2) > std::numeric_limits<quint32>::max())
        return;
    enum : quint8 {
        Outside = 0,
        Candidate = 1,
        Marked = 2
    };
    ByteMap map(size_t(span * (quint64(h) + 2)));
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        quint8 *row = map.data() + size_t(y + 1) * span + 1;
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            row[x] = (qAlpha(p) == 0 || std::min({qRed(p), qGreen(p), qBlue(p)}) >= 200) ? Candidate : Outside;
        }
    }

    std::vector<quint32> stack;
    const auto push = [&map, &stack](quint32 i) {
        if (map[i] == Candidate) {
            map[i] = Marked;
            stack.push_back(i);
        }
    };
    const auto at = [span](int x, int y) { return quint32(quint64(y + 1) * span + quint64(x + 1)); };
    for (int x = 0; x < w; ++x) {
        push(at(x, 0));
        push(at(x, h - 1));
    }
    for (int y = 0; y < h; ++y) {
        push(at(0, y));
        push(at(w - 1, y));
    }
    const quint32 down = quint32(span);
    while (!stack.empty()) {
        const quint32 i = stack.back();
        stack.pop_back();
        push(i - 1);
        push(i + 1);
        push(i - down);
        push(i + down);
    }

    for (int y = 0; y < h; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        const quint8 *row = map.data() + size_t(y + 1) * span + 1;
        for (int x = 0; x < w; ++x) {
            if (row[x] != Marked)
                continue;
            const QRgb p = line[x];
            const int alpha = qAlpha(p);
            const int m = alpha == 0 ? 255 : std::min({qRed(p), qGreen(p), qBlue(p)});
            const int opacity = m >= 245 ? 0 : alpha * (245 - m) / 45;
            line[x] = qRgba(qRed(p), qGreen(p), qBlue(p), opacity);
        }
    }
}

bool writeTransparent(const QString &source, QIODevice &out, const std::atomic<bool> &cancel)
{
    QImage image = readImage(source).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull() || cancel)
        return false;
    clearBorderBackground(image);
    if (cancel)
        return false;
    StoppableDevice device(out, cancel);
    device.open(QIODevice::WriteOnly);
    QImageWriter writer(&device, "png");
    writer.setQuality(PngQuality);
    return writer.write(image) && !cancel;
}

QImage onPlate(const QImage &image)
{
    const int p = image.height() / 8;
    QImage canvas(image.width() + 2 * p, image.height() + 2 * p, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xf5, 0xf5, 0xf5));
    painter.drawRoundedRect(QRectF(0, 0, canvas.width(), canvas.height()), p, p);
    painter.drawImage(p, p, image);
    return canvas;
}

QImage logoForPatterns(const QUrl &logo, bool plate)
{
    const QImage image = patterns::loadLogo(logo.adjusted(QUrl::RemoveQuery));
    if (!plate || image.isNull())
        return image;
    return onPlate(image);
}

} // namespace logos
