#include "TallyPalette.h"

#include <algorithm>
#include <cmath>

namespace tallypalette {

namespace {

// Relative luminance of an sRGB colour, 0 (black) to 1 (white).
double luminance(const QColor &c)
{
    const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
}

} // namespace

QColor colour(tally::Colour colour, int brightness)
{
    if (brightness <= 0)
        return QColor(0, 0, 0, 0);
    QColor full;
    switch (colour) {
        case tally::Colour::Red: full = QColor(230, 30, 30); break;
        case tally::Colour::Green: full = QColor(30, 200, 60); break;
        case tally::Colour::Amber: full = QColor(255, 176, 0); break;
        case tally::Colour::Off: return QColor(0, 0, 0, 0);
    }
    if (brightness >= tally::MaxBrightness)
        return full;
    // Opaque shades, so that what is written on a band keeps its contrast
    // whatever picture lies under it.
    const double k = brightness == 2 ? 0.65 : 0.4;
    return QColor(int(std::lround(full.red() * k)), int(std::lround(full.green() * k)),
                  int(std::lround(full.blue() * k)));
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor textOn(const QColor &background)
{
    const QColor black(0, 0, 0);
    const QColor white(255, 255, 255);
    return contrast(background, black) >= contrast(background, white) ? black : white;
}

int barWidth(double width, double height)
{
    // Seen from across the room: 2.5 % of the shorter side, at least 4 pixels.
    return std::max(4, int(std::lround(std::min(width, height) * 0.025)));
}

} // namespace tallypalette
