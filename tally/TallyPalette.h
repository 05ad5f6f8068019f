#pragma once

#include "TallyState.h"

#include <QColor>

// The colours tally is shown in, on the tiles and in the published mosaic alike.
namespace tallypalette {

/// Transparent for Off.
QColor colour(tally::Colour colour);

/// Width of the left and right tally bars of a tile of this size.
int barWidth(double width, double height);

} // namespace tallypalette
