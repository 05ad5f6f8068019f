#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QUrl>

#include <array>

class QDate;
class QDateTime;
class QFont;
class QPainter;
class QTime;

// Stateless drawing of the pictures the program makes itself: pattern
// backgrounds, caption boxes, the radio clock, and logo loading. Safe on any
// thread.
namespace patterns {

enum Kind : int {
    SmpteBars = 0,
    Grid = 1,
    GreyRamp = 2,
    White = 3,
    Grey50 = 4,
    Black = 5,
    RadioClock = 6,
};
inline constexpr int KindCount = 7;

QStringList kindNames();

/// Paints (0, 0, width, height) for `kind`; any value that is not a Kind paints nothing.
void drawBackground(QPainter &painter, int width, int height, int kind);

/// A caption box: `point` is the horizontal centre and the top of the text.
void drawLabel(QPainter &painter, const QString &text, QPointF point, int pixelSize, bool fixedPitch);
/// The font drawLabel uses: the bundled font, bold.
QFont labelFont(int pixelSize, bool fixedPitch);
/// The colour of the box behind a caption.
inline constexpr QRgb LabelShade = qRgba(0, 0, 0, 185);
/// The box drawLabel fills, for a font from labelFont().
QRectF labelBox(const QFont &font, const QString &text, QPointF point, int pixelSize);
/// drawLabel with its font already made by labelFont().
void drawLabelWithFont(QPainter &painter, const QString &text, QPointF point, int pixelSize, const QFont &font);

/// Null when the URL is empty or names nothing readable; never fetches over the network.
QImage loadLogo(const QUrl &url);

/// Where the radio clock's parts go in a rectangle; every length derives from `unit`.
struct ClockLayout
{
    qreal unit = 0;
    qreal thickness = 0;
    qreal left = 0;
    qreal top = 0;
    std::array<qreal, 6> cellLeft{};
    std::array<qreal, 2> colonX{};
    std::array<qreal, 2> dotY{};
    QRectF dateBox;
    int datePixelSize = 0;
    // The clock's rectangle: the date line is made to fit inside it.
    QRectF rect;

    // Rectangles that hold everything each part paints, glow and antialiasing included.
    QRectF cellBounds(int cell) const;
    QRectF colonBounds(int colon) const;
    QRectF dateBounds() const;
};
ClockLayout clockLayout(const QRectF &rect);

/// The date line under the clock, e.g. "MARDI 3 JUIN".
QString clockDateText(const QDate &date);

/// The radio clock for `now`, centred in `rect`; the painter's state is kept.
void drawClock(QPainter &painter, const QRectF &rect, const QDateTime &now);

/// The parts of drawClock, for repainting only what changed. The parts never overlap.
void drawClockDigit(QPainter &painter, const ClockLayout &layout, int cell, int digit);
void drawClockColon(QPainter &painter, const ClockLayout &layout, int colon);
void drawClockDate(QPainter &painter, const ClockLayout &layout, const QDate &date);
/// The six digits drawClock shows for `time`: hours, minutes, seconds, tens first.
std::array<int, 6> clockDigits(const QTime &time);

} // namespace patterns
