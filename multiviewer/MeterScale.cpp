#include "MeterScale.h"

#include <cmath>

double MeterScale::position(double db)
{
    // Piecewise linear, steeper towards full scale: each piece takes the share
    // of the bar given per dB in the second column.
    struct Piece
    {
        double from;
        double perDb;
    };
    static constexpr Piece pieces[] = {{-70.0, 0.0025}, {-60.0, 0.005}, {-50.0, 0.0075},
                                       {-40.0, 0.015},  {-30.0, 0.02},  {-20.0, 0.025}};
    if (!(db > -70.0)) // NaN too
        return 0.0;
    if (db >= 0.0)
        return 1.0;
    double position = 0.0;
    for (size_t i = 0; i < std::size(pieces); ++i) {
        const double to = i + 1 < std::size(pieces) ? pieces[i + 1].from : 0.0;
        if (db < to)
            return position + (db - pieces[i].from) * pieces[i].perDb;
        position += (to - pieces[i].from) * pieces[i].perDb;
    }
    return 1.0;
}

QColor MeterScale::colour(double db)
{
    if (db >= -9.0)
        return highColour();
    if (db >= -20.0)
        return midColour();
    return lowColour();
}
