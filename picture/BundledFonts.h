#pragma once

#include <QFont>
#include <QString>

// The fonts the pictures are drawn with (test patterns, radio clock, mosaic,
// fallback pictures), shipped in the application's resources so that a
// picture looks the same on every machine, whatever fonts it has installed.
class BundledFonts
{
public:
    /// "DejaVu Sans", registered with the application on first use.
    static QString sans();
    /// "DejaVu Sans Mono", registered with the application on first use.
    static QString mono();
    /// The bundled proportional (or fixed-pitch) font at a pixel size.
    static QFont font(int pixelSize, bool fixedPitch = false);
};
