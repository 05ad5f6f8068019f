/*
 * Paints test backgrounds, boxed captions and a seven-segment clock in the coordinates of the
 * caller's painter. A background is chosen by kind; for RadioClock that is only black, and the
 * clock itself comes from separate calls. Clock geometry starts in clockLayout, which derives its
 * lengths from one digit width, and both drawClock and the functions for single parts draw from
 * that layout. Captions are measured and painted with the same labelBox. The public drawing
 * functions leave the painter's state as they found it.
 */
#include "Patterns.h"

#include <QDateTime>
#include "BundledFonts.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QImageReader>
#include <QLinearGradient>
#include <QLocale>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>

namespace patterns {

QStringList kindNames()
{
    return {QStringLiteral("Barres SMPTE"), QStringLiteral("Grille"),    QStringLiteral("Rampe de gris"),
            QStringLiteral("Blanc"),        QStringLiteral("Gris 50 %"), QStringLiteral("Noir"),
            QStringLiteral("Horloge radio")};
}

namespace {

void drawSmpteBars(QPainter &p, qreal w, qreal h)
{
    static const QColor top[7] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                                  {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};
    static const QColor middle[7] = {{0, 0, 191},   {20, 20, 20}, {191, 0, 191},  {20, 20, 20},
                                     {0, 191, 191}, {20, 20, 20}, {191, 191, 191}};
    static const QColor bottom[7] = {{0, 33, 76}, {255, 255, 255}, {50, 0, 106}, {20, 20, 20},
                                     {0, 0, 0},   {20, 20, 20},    {38, 38, 38}};
    // Widths in units of w / 6.6, because they add up to 6.6: at w = 1920 a unit is about 290.9
    // pixels and the first block about 363.6. Changing one width means changing another, or the
    // divisor, to keep the row as wide as the picture.
    static const qreal bottomWidths[7] = {1.25, 1.25, 1.25, 1.5, 0.45, 0.45, 0.45};

    // Each rectangle is one pixel wider than its share so that rounding never
    // leaves a seam; the next one painted covers the overlap.
    const qreal bar = w / 7;
    for (int i = 0; i < 7; ++i) {
        // The three rows take 0.67, 0.08 and 0.25 of the height, which together fill it.
        p.fillRect(QRectF(i * bar, 0, bar + 1, 0.67 * h), top[i]);
        p.fillRect(QRectF(i * bar, 0.67 * h, bar + 1, 0.08 * h), middle[i]);
    }
    const qreal u = w / 6.6;
    qreal x = 0;
    for (int i = 0; i < 7; ++i) {
        const qreal bw = bottomWidths[i] * u;
        p.fillRect(QRectF(x, 0.75 * h, bw + 1, 0.25 * h), bottom[i]);
        x += bw;
    }
}

void drawGrid(QPainter &p, int w, int h)
{
    p.fillRect(QRectF(0, 0, w, h), QColor(20, 20, 20));
    // Without this, a brush left on the painter would fill the circle and the frame over the grid
    // lines.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(140, 140, 140), std::max(h / 540.0, 1.0), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    for (int i = 0; i <= 16; ++i) {
        // Multiplying before dividing keeps rounding from adding up: at w = 1366 the last line
        // falls on 1366, where steps of 1366 / 16 = 85 would end at 1360.
        const int x = (i * w) / 16;
        p.drawLine(x, 0, x, h);
    }
    for (int j = 0; j <= 9; ++j) {
        const int y = (j * h) / 9;
        p.drawLine(0, y, w, y);
    }
    p.setPen(QPen(Qt::white, std::max(h / 270.0, 2.0), Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    const qreal W = w;
    const qreal H = h;
    p.drawEllipse(QRectF(W / 2 - H / 2 + 4, 4, H - 8, H - 8));
    p.drawRect(QRectF(2, 2, W - 4, H - 4));
    p.drawLine(QLineF(W / 2, 0, W / 2, H));
    p.drawLine(QLineF(0, H / 2, W, H / 2));
}

} // namespace

void drawBackground(QPainter &painter, int width, int height, int kind)
{
    const QRectF all(0, 0, width, height);
    switch (kind) {
        case SmpteBars: drawSmpteBars(painter, width, height); break;
        case Grid:
            // Only the grid changes pen and brush; the other kinds use fillRect, which leaves both
            // alone.
            painter.save();
            drawGrid(painter, width, height);
            painter.restore();
            break;
        case GreyRamp: {
            QLinearGradient ramp(0, 0, width, 0);
            ramp.setColorAt(0, Qt::black);
            ramp.setColorAt(1, Qt::white);
            painter.fillRect(all, ramp);
            break;
        }
        case White: painter.fillRect(all, Qt::white); break;
        case Grey50: painter.fillRect(all, QColor(128, 128, 128)); break;
        case Black:
        case RadioClock: painter.fillRect(all, Qt::black); break;
        // An unknown kind paints nothing, so the surface keeps its earlier pixels.
        default: break;
    }
}

QFont labelFont(int pixelSize, bool fixedPitch)
{
    QFont font = BundledFonts::font(pixelSize, fixedPitch);
    font.setWeight(QFont::Bold);
    return font;
}

// The point is the horizontal centre of the text and the top of its line, not the middle of the
// box. With size 40 the margin is 12, so text measuring 200 by 46 at (960, 100) gives a box at
// (848, 88) of 224 by 70. The size sets only the margin; the font must already have its own size.
QRectF labelBox(const QFont &font, const QString &text, QPointF point, int pixelSize)
{
    const QRectF bounds = QFontMetricsF(font).boundingRect(text);
    const qreal m = 0.3 * pixelSize;
    return QRectF(point.x() - bounds.width() / 2 - m, point.y() - m, bounds.width() + 2 * m, bounds.height() + 2 * m);
}

void drawLabel(QPainter &painter, const QString &text, QPointF point, int pixelSize, bool fixedPitch)
{
    drawLabelWithFont(painter, text, point, pixelSize, labelFont(pixelSize, fixedPitch));
}

// GlyphStamps repeats this box, shade and white centred text from its own masks and compares its
// first caption of a font with this drawing. A change here must be matched there, or the
// comparison fails and captions of that font are drawn by Qt.
void drawLabelWithFont(QPainter &painter, const QString &text, QPointF point, int pixelSize, const QFont &font)
{
    painter.save();
    painter.setFont(font);
    const QRectF box = labelBox(font, text, point, pixelSize);
    painter.fillRect(box, QColor::fromRgba(LabelShade));
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

// Gives a null image for an empty address or a failed read. A qrc address becomes a resource path,
// so qrc:/a/b.png is read as :/a/b.png; text that is neither qrc nor a local file address is tried
// as a file name.
QImage loadLogo(const QUrl &url)
{
    if (url.isEmpty())
        return {};
    QString path;
    if (url.scheme() == QLatin1String("qrc"))
        path = QLatin1Char(':') + url.path(QUrl::FullyDecoded);
    else if (url.isLocalFile())
        path = url.toLocalFile();
    else
        path = url.toString();
    // The reader's allocation limit bounds what a hostile file can make us allocate.
    QImageReader reader(path);
    return reader.read();
}

ClockLayout clockLayout(const QRectF &rect)
{
    ClockLayout l;
    const qreal d = std::min(rect.width() / 8.3, rect.height() / 2.152);
    const qreal q = 0.22 * d;
    l.unit = d;
    l.thickness = 0.17 * d;
    l.left = rect.x() + rect.width() / 2 - 4.15 * d;
    l.top = rect.y() + rect.height() / 2 - (1.8 * d + 1.6 * q) / 2;
    for (int i = 0; i < 6; ++i)
        l.cellLeft[i] = l.left + 1.2 * d * i + 0.65 * d * (i / 2);
    // Each colon sits midway in the 0.85-unit gap between pairs: 0.2 of ordinary spacing plus the
    // extra 0.65.
    l.colonX = {l.cellLeft[1] + d + 0.425 * d, l.cellLeft[3] + d + 0.425 * d};
    l.dotY = {l.top + 0.54 * d, l.top + 1.26 * d};
    l.dateBox = QRectF(rect.x(), l.top + 1.8 * d + 0.12 * d, rect.width(), 1.4 * q);
    // 0.22·d computed in floating point may land just under a whole number it equals.
    const int size = int(0.22 * d + 1e-9);
    l.datePixelSize = size < 9 ? 8 : size;
    l.rect = rect;
    return l;
}

// The locale is fixed, so the system language has no effect: Tuesday 14 July gives "MARDI 14
// JUILLET".
QString clockDateText(const QDate &date)
{
    return QLocale(QLocale::French, QLocale::France).toString(date, QStringLiteral("dddd d MMMM")).toUpper();
}

namespace {

// Segments a to g, one row per digit.
constexpr bool litSegments[10][7] = {
    {1, 1, 1, 1, 1, 1, 0}, {0, 1, 1, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 0, 1}, {1, 1, 1, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 1, 1},
    {1, 0, 1, 1, 0, 1, 1}, {1, 0, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 0, 1, 1},
};

// The fourth value is opacity. Unlit segments keep the lit hue at 18 of 255, about 7 %, so their
// shapes stay faintly visible on black.
const QColor litColour(255, 26, 20, 255);
const QColor unlitColour(255, 26, 20, 18);
const QColor glowColour(255, 40, 30, 70);
const QColor dateColour(255, 64, 51, 220);

// A bar of thickness t centred on height c, with pointed ends that slope at 45 degrees. For d =
// 100 and t = 17 the tips lie 10.2 pixels inside the cell, leaving room for the vertical segments.
QPolygonF horizontalSegment(qreal x0, qreal d, qreal t, qreal c)
{
    const qreal s = 0.5 * t;
    return QPolygonF({{x0 + 0.6 * t, c},
                      {x0 + 1.1 * t, c - s},
                      {x0 + d - 1.1 * t, c - s},
                      {x0 + d - 0.6 * t, c},
                      {x0 + d - 1.1 * t, c + s},
                      {x0 + 1.1 * t, c + s}});
}

QPolygonF verticalSegment(qreal m, qreal p, qreal r, qreal s)
{
    return QPolygonF({{m, p}, {m + s, p + s}, {m + s, r - s}, {m, r}, {m - s, r - s}, {m - s, p + s}});
}

// The digit indexes the table directly and must be 0 to 9; callers ensure that. The outlines fill
// exactly one unit by 1.8 units from x0 and the layout's top, with only the glow reaching outside.
void drawDigit(QPainter &painter, const ClockLayout &l, qreal x0, int digit)
{
    const qreal d = l.unit;
    const qreal t = l.thickness;
    const qreal s = 0.5 * t;
    const qreal g = 0.12 * t;
    const qreal T = l.top;
    const qreal upperTop = T + s + g + 0.1 * t;
    const qreal upperBottom = T + 0.9 * d - g;
    const qreal lowerTop = T + 0.9 * d + g;
    const qreal lowerBottom = T + 1.8 * d - s - g - 0.1 * t;
    const qreal right = x0 + d - s;
    const qreal left = x0 + s;
    // The order must match the columns of litSegments: top, upper right, lower right, bottom,
    // lower left, upper left, middle.
    const QPolygonF segments[7] = {
        horizontalSegment(x0, d, t, T + s),
        verticalSegment(right, upperTop, upperBottom, s),
        verticalSegment(right, lowerTop, lowerBottom, s),
        horizontalSegment(x0, d, t, T + 1.8 * d - s),
        verticalSegment(left, lowerTop, lowerBottom, s),
        verticalSegment(left, upperTop, upperBottom, s),
        horizontalSegment(x0, d, t, T + 0.9 * d),
    };
    const QPen glow(glowColour, 0.9 * t, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    for (int i = 0; i < 7; ++i) {
        if (litSegments[digit][i]) {
            // The glow goes first so that the solid fill covers its inner half; what remains
            // reaches 0.45 t beyond the outline, the margin that cellBounds allows for.
            painter.setPen(glow);
            painter.setBrush(Qt::NoBrush);
            painter.drawPolygon(segments[i]);
            painter.setPen(Qt::NoPen);
            painter.setBrush(litColour);
        } else {
            painter.setPen(Qt::NoPen);
            painter.setBrush(unlitColour);
        }
        painter.drawPolygon(segments[i]);
    }
}

void drawColon(QPainter &painter, const ClockLayout &l, qreal x)
{
    painter.setPen(Qt::NoPen);
    for (const qreal y : l.dotY) {
        painter.setBrush(glowColour);
        painter.drawEllipse(QPointF(x, y), 0.945 * l.thickness, 0.945 * l.thickness);
        painter.setBrush(litColour);
        painter.drawEllipse(QPointF(x, y), 0.525 * l.thickness, 0.525 * l.thickness);
    }
}

QFont dateFont(const ClockLayout &l, int pixelSize)
{
    QFont font = BundledFonts::font(pixelSize);
    font.setWeight(QFont::Bold);
    // This spacing follows the clock's unit, not the font size, so text width does not shrink in
    // exact proportion to the size.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.02 * l.unit);
    return font;
}

void drawDate(QPainter &painter, const ClockLayout &l, const QDate &date)
{
    // The line stays inside the clock's rectangle (a painted item cuts what
    // runs past it): the size shrinks until the whole line fits.
    const QString text = clockDateText(date);
    const qreal roomWidth = l.rect.width();
    const qreal roomHeight = l.rect.bottom() - l.dateBox.top();
    int size = l.datePixelSize;
    QFont font = dateFont(l, size);
    // Measures again after each step because width and size are not proportional. At size 22, a
    // line of 500 pixels in a room of 400 gives a share of 0.8 and the next size 17. Taking at
    // least one off each time guarantees an end, and size 1 is accepted even if the line still
    // does not fit.
    for (;;) {
        const QFontMetricsF metrics(font);
        const qreal width = metrics.horizontalAdvance(text);
        const qreal height = metrics.height();
        if (size <= 1 || (width <= roomWidth && height <= roomHeight))
            break;
        const qreal share = std::min(roomWidth / width, roomHeight / height);
        size = std::max(1, std::min(size - 1, int(size * share)));
        font = dateFont(l, size);
    }
    painter.setFont(font);
    painter.setPen(dateColour);
    const QRectF box(l.rect.x(), l.dateBox.top(), l.rect.width(), roomHeight);
    painter.drawText(box, Qt::AlignHCenter | Qt::AlignTop, text);
}

} // namespace

// Covers the digit, its glow and one more pixel for smoothed edges. With unit 100 and thickness 17
// the margin is 8.65, so neighbouring cells, 20 pixels apart, have bounds that do not overlap.
QRectF ClockLayout::cellBounds(int cell) const
{
    const qreal glow = 0.45 * thickness + 1;
    return QRectF(cellLeft[size_t(cell)] - glow, top - glow, unit + 2 * glow, 1.8 * unit + 2 * glow);
}

QRectF ClockLayout::colonBounds(int colon) const
{
    // The radius of the glow disc in drawColon plus one pixel; the two must change together.
    const qreal r = 0.945 * thickness + 1;
    return QRectF(colonX[size_t(colon)] - r, dotY[0] - r, 2 * r, dotY[1] - dotY[0] + 2 * r);
}

QRectF ClockLayout::dateBounds() const
{
    // Generous: the line is centred in the box and may in principle run wider.
    return dateBox.adjusted(-dateBox.width(), -dateBox.height(), dateBox.width(), dateBox.height());
}

// 09:41:07 gives 0, 9, 4, 1, 0, 7, and an invalid time shows as midnight.
std::array<int, 6> clockDigits(const QTime &time)
{
    // An invalid time would index outside the segment table.
    const QTime t = time.isValid() ? time : QTime(0, 0);
    return {t.hour() / 10, t.hour() % 10, t.minute() / 10, t.minute() % 10, t.second() / 10, t.second() % 10};
}

// Draws one digit without clearing behind it. Glow and unlit segments are translucent, so the
// caller must restore the background first or they build up with each redraw. The cell must be 0
// to 5; only the digit is clamped.
void drawClockDigit(QPainter &painter, const ClockLayout &layout, int cell, int digit)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawDigit(painter, layout, layout.cellLeft[size_t(cell)], std::clamp(digit, 0, 9));
    painter.restore();
}

// The colon index must be 0 or 1 and is not checked. As with digits, the old glow must be cleared
// first.
void drawClockColon(QPainter &painter, const ClockLayout &layout, int colon)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawColon(painter, layout, layout.colonX[size_t(colon)]);
    painter.restore();
}

void drawClockDate(QPainter &painter, const ClockLayout &layout, const QDate &date)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    drawDate(painter, layout, date);
    painter.restore();
}

void drawClock(QPainter &painter, const QRectF &rect, const QDateTime &now)
{
    const ClockLayout l = clockLayout(rect);
    // Written as a negation so that it rejects NaN as well as zero and negative sizes.
    if (!(l.unit > 0))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Digits and date come from the same instant, so they cannot disagree around midnight.
    const std::array<int, 6> digits = clockDigits(now.time());
    for (int i = 0; i < 6; ++i) {
        drawDigit(painter, l, l.cellLeft[size_t(i)], digits[size_t(i)]);
        // Colons follow the second and fourth digits; i / 2 turns 1 and 3 into colon indices 0 and
        // 1.
        if (i == 1 || i == 3)
            drawColon(painter, l, l.colonX[size_t(i / 2)]);
    }
    drawDate(painter, l, now.date());
    painter.restore();
}

} // namespace patterns
