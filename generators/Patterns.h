#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QStringList>
#include <QUrl>

#include <array>

class QDate;
class QDateTime;
class QPainter;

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

/// Null when the URL is empty or names nothing readable; never fetches over the network.
QImage loadLogo(const QUrl &url);

/// Where the radio clock's parts go in a rectangle; every length derives from `unit`.
struct ClockLayout {
    qreal unit = 0;
    qreal thickness = 0;
    qreal left = 0;
    qreal top = 0;
    std::array<qreal, 6> cellLeft{};
    std::array<qreal, 2> colonX{};
    std::array<qreal, 2> dotY{};
    QRectF dateBox;
    int datePixelSize = 0;
};
ClockLayout clockLayout(const QRectF &rect);

/// The date line under the clock, e.g. "MARDI 3 JUIN".
QString clockDateText(const QDate &date);

/// The radio clock for `now`, centred in `rect`; the painter's state is kept.
void drawClock(QPainter &painter, const QRectF &rect, const QDateTime &now);

} // namespace patterns
