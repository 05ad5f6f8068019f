#include "TallyPalette.h"

#include <algorithm>
#include <cmath>

namespace tallypalette {

QColor colour(tally::Colour colour)
{
    switch (colour) {
        case tally::Colour::Red: return QColor(230, 30, 30);
        case tally::Colour::Green: return QColor(30, 200, 60);
        case tally::Colour::Amber: return QColor(255, 176, 0);
        case tally::Colour::Off: break;
    }
    return QColor(0, 0, 0, 0);
}

int barWidth(double width, double height)
{
    // Seen from across the room: 2.5 % of the shorter side, at least 4 pixels.
    return std::max(4, int(std::lround(std::min(width, height) * 0.025)));
}

} // namespace tallypalette
