#pragma once

#include <QStringList>

#include <array>

// The picture sizes and frame rates offered for the streams the program makes
// itself (test patterns, mosaic output), indexed as the UI lists them.
namespace formats {

struct Resolution
{
    int width;
    int height;
};

struct Rate
{
    int numerator;
    int denominator;
};

inline constexpr std::array<Resolution, 4> resolutionTable{{
    {1280, 720},
    {1920, 1080},
    {2560, 1440},
    {3840, 2160},
}};

inline constexpr std::array<Rate, 6> rateTable{{
    {25, 1},
    {30000, 1001},
    {30, 1},
    {50, 1},
    {60000, 1001},
    {60, 1},
}};

QStringList resolutionNames();
QStringList rateNames();

/// How the interface writes a frame rate: "25 i/s", "29,97 i/s", "59,94 i/s"
/// (two decimals at most, a decimal comma); "" for no rate (0, negative, not finite).
QString rateText(double framesPerSecond);
/// rateText() of numerator / denominator; "" when the denominator is not positive.
QString rateName(int numerator, int denominator);

/// The nearest valid index, for values set from outside the UI's lists.
int clampResolution(int index);
int clampRate(int index);

} // namespace formats
