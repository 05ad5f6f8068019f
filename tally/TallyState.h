#pragma once

#include <QtGlobal>

// What one display shows from the switcher: the colour of its left and right
// tally lamps and of its label, and a brightness that can switch all three off.
namespace tally {

enum class Colour : quint8 {
    Off = 0,
    Red = 1,
    Green = 2,
    Amber = 3
};

/// Brightness levels as the protocols carry them: 0 (off) to 3 (full).
constexpr int MaxBrightness = 3;

} // namespace tally

struct TallyState
{
    tally::Colour left = tally::Colour::Off;
    tally::Colour right = tally::Colour::Off;
    tally::Colour text = tally::Colour::Off;
    int brightness = tally::MaxBrightness;

    /// A colour as it is lit: brightness 0 puts every lamp out.
    tally::Colour lit(tally::Colour colour) const { return brightness <= 0 ? tally::Colour::Off : colour; }
    bool anyLit(tally::Colour colour) const
    {
        return lit(left) == colour || lit(right) == colour || lit(text) == colour;
    }
    /// Red means on air, green on preview; amber is neither.
    bool program() const { return anyLit(tally::Colour::Red); }
    bool preview() const { return anyLit(tally::Colour::Green); }
    bool dark() const
    {
        return lit(left) == tally::Colour::Off && lit(right) == tally::Colour::Off && lit(text) == tally::Colour::Off;
    }

    friend bool operator==(const TallyState &, const TallyState &) = default;
};
