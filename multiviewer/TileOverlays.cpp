#include "TileOverlays.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

const QColor TileOverlays::actionSafeColour(255, 255, 255, 200);
const QColor TileOverlays::titleSafeColour(255, 208, 0, 220);
const QColor TileOverlays::crossColour(255, 255, 255, 220);
const QColor TileOverlays::fourThreeColour(0, 200, 255, 220);

namespace {

// Whole pixels, so that a thin line lands on pixels rather than between them.
QRectF snapped(const QRectF &r)
{
    return QRectF(QPointF(std::round(r.left()), std::round(r.top())),
                  QPointF(std::round(r.right()), std::round(r.bottom())));
}

void frame(QPainter &painter, const QRectF &r, int width, const QColor &colour)
{
    const QRectF s = snapped(r);
    painter.fillRect(QRectF(s.left(), s.top(), s.width(), width), colour);
    painter.fillRect(QRectF(s.left(), s.bottom() - width, s.width(), width), colour);
    painter.fillRect(QRectF(s.left(), s.top() + width, width, s.height() - 2 * width), colour);
    painter.fillRect(QRectF(s.right() - width, s.top() + width, width, s.height() - 2 * width), colour);
}

} // namespace

int TileOverlays::lineWidth(double pictureHeight) { return std::max(1, int(std::lround(pictureHeight / 1080.0))); }

QRectF TileOverlays::actionSafe(const QRectF &picture)
{
    const double dx = picture.width() * 0.035;
    const double dy = picture.height() * 0.035;
    return picture.adjusted(dx, dy, -dx, -dy);
}

QRectF TileOverlays::titleSafe(const QRectF &picture)
{
    const double dx = picture.width() * 0.05;
    const double dy = picture.height() * 0.05;
    return picture.adjusted(dx, dy, -dx, -dy);
}

std::pair<double, double> TileOverlays::fourThree(const QRectF &picture)
{
    const double width = picture.height() * 4.0 / 3.0;
    // A picture of 4:3 or narrower has nothing to mark.
    if (picture.height() <= 0 || picture.width() < width * 1.01)
        return {0.0, 0.0};
    const double left = picture.center().x() - width / 2;
    return {left, left + width};
}

void TileOverlays::paint(QPainter &painter, const QRectF &picture, int marks)
{
    if (picture.isEmpty() || !(marks & (AllMarks & ~Timecode)))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setClipRect(picture, Qt::IntersectClip);
    const int w = lineWidth(picture.height());
    if (marks & FourThree) {
        const auto [left, right] = fourThree(picture);
        if (right > left) {
            painter.fillRect(QRectF(std::round(left), picture.top(), w, picture.height()), fourThreeColour);
            painter.fillRect(QRectF(std::round(right) - w, picture.top(), w, picture.height()), fourThreeColour);
        }
    }
    if (marks & ActionSafe)
        frame(painter, actionSafe(picture), w, actionSafeColour);
    if (marks & TitleSafe)
        frame(painter, titleSafe(picture), w, titleSafeColour);
    if (marks & CentreCross) {
        const QPointF c(std::round(picture.center().x()), std::round(picture.center().y()));
        const double arm = std::max(4.0, std::round(picture.height() * 0.04));
        const int half = w / 2;
        painter.fillRect(QRectF(c.x() - arm, c.y() - half, 2 * arm, w), crossColour);
        painter.fillRect(QRectF(c.x() - half, c.y() - arm, w, 2 * arm), crossColour);
    }
    painter.restore();
}
