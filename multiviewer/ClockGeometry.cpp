#include "ClockGeometry.h"

#include <algorithm>

namespace {
// From the tile's edges, and the clock's height per width.
constexpr double Margin = 10.0;
constexpr double Aspect = 0.32;
} // namespace

QRectF ClockGeometry::inTile(QSizeF tile, int position, double scale, double topInset)
{
    const double w = tile.width();
    const double h = tile.height();
    // Scaled on the tile's width, or its height on a flat tile; never under 96
    // pixels wide unless the tile itself is narrower.
    double cw = std::min(2.8 * h * scale, w * scale) * 1.2;
    cw = std::max(cw, 96.0);
    cw = std::min(cw, 0.96 * w);
    const double ch = Aspect * cw;

    double x = (w - cw) / 2;
    if (position == TopLeft || position == BottomLeft)
        x = Margin;
    else if (position == TopRight || position == BottomRight)
        x = w - cw - Margin;
    double y = (h - ch) / 2;
    // A number below the range reads as the top, one above it as the bottom.
    if (position <= TopRight)
        y = topInset;
    else if (atBottom(position))
        y = h - ch - Margin;
    return QRectF(x, y, cw, ch);
}
