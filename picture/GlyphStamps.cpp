#include "GlyphStamps.h"

#include "Patterns.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

// Qt's raster engine keeps glyph images up to this size and fills the outlines
// of larger glyphs; only the latter are stamped (cached glyphs are cheap).
constexpr int kLargestCachedGlyph = 64;

// x · a / 255 per channel, rounded, as Qt's raster engine computes it.
inline uint32_t byteMul(uint32_t x, uint32_t a)
{
    uint32_t t = (x & 0xff00ff) * a;
    t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
    t &= 0xff00ff;
    x = ((x >> 8) & 0xff00ff) * a;
    x = x + ((x >> 8) & 0xff00ff) + 0x800080;
    x &= 0xff00ff00;
    return x | t;
}

// An image of `area` of the frame, and a painter on it that takes frame coordinates.
struct Scratch
{
    explicit Scratch(const QRect &area)
        : image(area.size(), QImage::Format_RGB32)
    {}
    GlyphStamps::Surface surface(const QRect &area) { return {image.bits(), image.bytesPerLine(), area}; }

    QImage image;
};

void beginOn(QPainter &painter, QImage &image, const QRect &area)
{
    painter.begin(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(-area.left(), -area.top());
}

} // namespace

// Every glyph image of the process, by font, box and glyph; identical images
// of a glyph in one place (boxes that place the text alike) are kept once.
struct GlyphStamps::Library
{
    std::mutex mutex;
    std::map<std::tuple<QString, BoxKey, GlyphKey>, MaskPtr> glyphs;
    std::map<std::tuple<QString, int, char16_t>, std::vector<MaskPtr>> distinct;
    // Per font: whether the first stamped caption matched Qt's drawing made at the same time.
    std::map<QString, bool> verdicts;

    MaskPtr keep(const QString &font, int position, QChar c, Mask mask)
    {
        auto &known = distinct[{font, position, c.unicode()}];
        for (const MaskPtr &entry : known) {
            if (*entry == mask)
                return entry;
        }
        known.push_back(std::make_shared<const Mask>(std::move(mask)));
        return known.back();
    }
};

GlyphStamps::Library &GlyphStamps::library()
{
    static Library instance;
    return instance;
}

GlyphStamps::GlyphStamps(const QFont &font, int pixelSize)
    : m_font(font)
    , m_fontKey(font.key() + QLatin1Char('/') + QString::number(pixelSize))
    , m_pixelSize(pixelSize)
    , m_broken(pixelSize <= kLargestCachedGlyph || !QFontInfo(font).fixedPitch())
{}

QRectF GlyphStamps::draw(QPainter &painter, const Surface &frame, const QString &text, QPointF point)
{
    const QRectF box = patterns::labelBox(m_font, text, point, m_pixelSize);
    std::vector<const Mask *> masks;
    // A caption that leaves the frame is drawn by Qt, which clips it.
    const bool inside = frame.rect.contains(box.toAlignedRect().adjusted(-1, -1, 1, 1));
    if (!m_broken && inside && !text.isEmpty() && !glyphs(box, text, masks))
        m_broken = true;
    if (!m_broken && inside && !text.isEmpty() && !m_checked) {
        // Once per font in the process, right after its first glyph images:
        // the stamped caption against Qt's drawing, both on a fresh painter;
        // any difference and Qt draws every caption of that font.
        m_checked = true;
        Library &shared = library();
        std::lock_guard lock(shared.mutex);
        auto verdict = shared.verdicts.find(m_fontKey);
        if (verdict == shared.verdicts.end())
            verdict = shared.verdicts.emplace(m_fontKey, matchesQt(frame, box, text, point, masks)).first;
        m_broken = !verdict->second;
    }
    if (m_broken || !inside || text.isEmpty()) {
        if (m_broken)
            m_boxes.clear();
        patterns::drawLabelWithFont(painter, text, point, m_pixelSize, m_font);
        return box;
    }
    painter.fillRect(box, QColor::fromRgba(patterns::LabelShade));
    for (const Mask *mask : masks) {
        if (mask)
            blend(frame, *mask);
    }
    return box;
}

bool GlyphStamps::glyphs(const QRectF &box, const QString &text, std::vector<const Mask *> &out)
{
    auto &known = m_boxes[BoxKey{box.x(), box.y(), box.width(), box.height()}];
    out.clear();
    out.reserve(size_t(text.size()));
    const int length = int(text.size());
    for (int i = 0; i < length; ++i) {
        const GlyphKey key{length, i, text.at(i).unicode()};
        auto found = known.find(key);
        if (found == known.end()) {
            Library &shared = library();
            const BoxKey boxKey{box.x(), box.y(), box.width(), box.height()};
            std::lock_guard lock(shared.mutex);
            auto entry = shared.glyphs.find({m_fontKey, boxKey, key});
            if (entry == shared.glyphs.end()) {
                MaskPtr made;
                if (!capture(box, length, i, text.at(i), made))
                    return false;
                entry = shared.glyphs.emplace(std::tuple{m_fontKey, boxKey, key}, std::move(made)).first;
            }
            found = known.emplace(key, entry->second).first;
        }
        out.push_back(found->second.get());
    }
    return true;
}

bool GlyphStamps::capture(const QRectF &box, int length, int position, QChar c, MaskPtr &out)
{
    ++m_captures;
    const QRect area = box.toAlignedRect();
    if (area.width() < 3 || area.height() < 3)
        return false;
    // The character among spaces, laid out as the caption is (trailing spaces
    // count in a fixed-pitch line as much as any character).
    QString probe(length, QLatin1Char(' '));
    probe[position] = c;
    Scratch scratch(area);
    scratch.image.fill(Qt::black);
    QPainter painter;
    beginOn(painter, scratch.image, area);
    painter.setFont(m_font);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter | Qt::TextIncludeTrailingSpaces, probe);
    painter.end();

    // White on black leaves the coverage in every colour channel. The ink must
    // keep off the area's edges (it would be cut) and off the columns around
    // its cell's boundaries (it could share pixels with a neighbour, whose
    // coverage Qt adds to it in the one fill of the caption).
    const qreal advance = QFontMetricsF(m_font).horizontalAdvance(probe) / length;
    const qreal start = box.center().x() - advance * length / 2;
    const int cellLeft = position == 0 ? area.left() + 1 : int(std::floor(start + position * advance)) + 2;
    const int cellRight =
        position == length - 1 ? area.right() - 1 : int(std::floor(start + (position + 1) * advance)) - 2;
    int left = area.width(), right = -1, top = area.height(), bottom = -1;
    for (int y = 0; y < area.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(scratch.image.constScanLine(y));
        for (int x = 0; x < area.width(); ++x) {
            if (qBlue(row[x])) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    const QRect ink =
        bottom < 0 ? QRect() : QRect(left, top, right - left + 1, bottom - top + 1).translated(area.topLeft());
    if (ink.isNull()) {
        out = nullptr;
        return true;
    }
    if (ink.left() < cellLeft || ink.right() > cellRight || ink.top() <= area.top() || ink.bottom() >= area.bottom())
        return false;
    Mask mask;
    mask.rect = ink;
    mask.coverage.reserve(size_t(ink.width()) * size_t(ink.height()));
    for (int y = ink.top(); y <= ink.bottom(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(scratch.image.constScanLine(y - area.top()));
        for (int x = ink.left(); x <= ink.right(); ++x)
            mask.coverage.push_back(uint8_t(qBlue(row[x - area.left()])));
    }
    // Called with the library locked.
    out = library().keep(m_fontKey, position, c, std::move(mask));
    return true;
}

bool GlyphStamps::matchesQt(const Surface &frame, const QRectF &box, const QString &text, QPointF point,
                            const std::vector<const Mask *> &glyphs) const
{
    const QRect area = box.toAlignedRect().adjusted(-2, -2, 2, 2).intersected(frame.rect);
    if (area.isEmpty())
        return false;
    Scratch byQt(area), stamped(area);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        std::memcpy(byQt.image.scanLine(y - area.top()), frame.at(area.left(), y), size_t(area.width()) * 4);
        std::memcpy(stamped.image.scanLine(y - area.top()), frame.at(area.left(), y), size_t(area.width()) * 4);
    }
    QPainter painter;
    beginOn(painter, byQt.image, area);
    patterns::drawLabelWithFont(painter, text, point, m_pixelSize, m_font);
    painter.end();
    beginOn(painter, stamped.image, area);
    painter.fillRect(box, QColor::fromRgba(patterns::LabelShade));
    painter.end();
    const Surface surface = stamped.surface(area);
    for (const Mask *mask : glyphs) {
        if (mask) {
            if (!area.contains(mask->rect))
                return false;
            blend(surface, *mask);
        }
    }
    return byQt.image == stamped.image;
}

void GlyphStamps::blend(const Surface &frame, const Mask &mask)
{
    // A solid opaque pen over coverage c: the pen · c + the pixel · (255 - c).
    const uint8_t *cov = mask.coverage.data();
    for (int y = mask.rect.top(); y <= mask.rect.bottom(); ++y) {
        QRgb *pixel = frame.at(mask.rect.left(), y);
        for (int x = 0; x < mask.rect.width(); ++x, ++cov) {
            const uint32_t c = *cov;
            if (c == 0)
                continue;
            pixel[x] = c == 255 ? 0xffffffffu : byteMul(0xffffffffu, c) + byteMul(pixel[x], 255 - c);
        }
    }
}
