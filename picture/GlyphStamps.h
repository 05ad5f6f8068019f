#pragma once

#include <QFont>
#include <QPainter>
#include <QRgb>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

// Paints a caption of a fixed-pitch font (the test pattern's timecode) as
// patterns::drawLabelWithFont paints it, from glyph images made once. Above 64
// pixels Qt's raster engine keeps no glyph images: every call has FreeType load
// and hint each outline, which is then filled as a path, and at 1080p and above
// that made most of a test-pattern frame.
//
// A glyph image is the coverage Qt gives the glyph at its very place in the
// caption's box: that one character, among spaces, drawn in white on black in
// an image of the box's size, whole pixels away (glyphs are placed in 1/64
// pixel units, so the shift changes nothing). A caption is then the box, filled
// as before, with each character's coverage blended in as Qt blends a solid
// pen. The glyphs of a caption never share a pixel (checked as each image is
// made), so Qt's single fill of all the outlines gives the same coverage.
// Qt's own drawing of one caption is not the same all through a process: the
// outline of a glyph is loaded from a FreeType face shared by every size of the
// font, and comes out one level apart at some edge pixels after other sizes
// were drawn. Glyph images are therefore made once per process and shared by
// every caption of that font and size (on any thread): test patterns of one
// format then look alike, frame after frame and from one run to the next.
// Where the conditions do not hold (glyph images that would touch, a size Qt
// caches itself, a first comparison with Qt's drawing that differs), every
// caption is drawn by Qt.
class GlyphStamps
{
public:
    /// `font` from patterns::labelFont(pixelSize, true).
    GlyphStamps(const QFont &font, int pixelSize);

    // RGB32 pixels that a painter paints on, written in place (an image would
    // detach from a copy someone holds, away from the painter's pixels);
    // `bits` is the pixel at the top left of `rect`.
    struct Surface
    {
        uchar *bits;
        qsizetype bytesPerLine;
        QRect rect;
        QRgb *at(int x, int y) const
        {
            return reinterpret_cast<QRgb *>(bits + (y - rect.top()) * bytesPerLine) + (x - rect.left());
        }
    };

    /// Paints the caption `text` centred on `point` into `frame`, on which
    /// `painter` is active; returns the box that patterns::labelBox gives.
    QRectF draw(QPainter &painter, const Surface &frame, const QString &text, QPointF point);

    /// Whether captions come from glyph images (false: Qt draws each one).
    bool stamping() const { return !m_broken; }
    /// How many glyph images this caption made (the others came from the library).
    int captures() const { return m_captures; }

private:
    // One character's coverage at one place, cropped to its ink; frame coordinates.
    struct Mask
    {
        QRect rect;
        std::vector<uint8_t> coverage;
        bool operator==(const Mask &other) const { return rect == other.rect && coverage == other.coverage; }
    };
    using MaskPtr = std::shared_ptr<const Mask>;
    using BoxKey = std::array<double, 4>;
    // Text length, position, character.
    using GlyphKey = std::tuple<int, int, char16_t>;

    bool glyphs(const QRectF &box, const QString &text, std::vector<const Mask *> &out);
    bool capture(const QRectF &box, int length, int position, QChar c, MaskPtr &out);
    bool matchesQt(const Surface &frame, const QRectF &box, const QString &text, QPointF point,
                   const std::vector<const Mask *> &glyphs) const;
    static void blend(const Surface &frame, const Mask &mask);

    struct Library;
    static Library &library();

    const QFont m_font;
    const QString m_fontKey;
    const int m_pixelSize;
    bool m_broken = false;
    bool m_checked = false;
    int m_captures = 0;
    // What this caption used so far, taken from the library.
    std::map<BoxKey, std::map<GlyphKey, MaskPtr>> m_boxes;
};
