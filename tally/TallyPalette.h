#pragma once

#include "TallyState.h"

#include <QColor>

// The colours tally is shown in, on the tiles and in the published mosaic alike.
namespace tallypalette {

/// Transparent for Off; below full brightness a darker shade, level by level,
/// and transparent at 0.
QColor colour(tally::Colour colour, int brightness = tally::MaxBrightness);

/// Black or white, whichever reads better on `background`: the colour of every
/// text written on a lit tally band.
QColor textOn(const QColor &background);

/// Contrast ratio of two opaque colours by their relative luminance, 1 to 21.
double contrast(const QColor &a, const QColor &b);

/// Width of the left and right tally bars of a tile of this size.
int barWidth(double width, double height);

} // namespace tallypalette
