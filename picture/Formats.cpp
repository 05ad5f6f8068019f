/*
 * Builds the size and rate texts from the tables in table order, so a position in either list is
 * also its table index.
 */
#include "Formats.h"

#include <algorithm>
#include <cmath>

namespace formats {

QStringList resolutionNames()
{
    QStringList names;
    for (const Resolution &r : resolutionTable)
        names.append(QStringLiteral("%1×%2").arg(r.width).arg(r.height));
    return names;
}

QString rateText(double framesPerSecond)
{
    if (!std::isfinite(framesPerSecond) || framesPerSecond <= 0.0)
        return {};
    QString number = QString::number(framesPerSecond, 'f', 2);
    // The two fixed decimals guarantee a point that stops this loop: 30.00 shrinks to "30.", never
    // to "3".
    while (number.endsWith(QLatin1Char('0')))
        number.chop(1);
    if (number.endsWith(QLatin1Char('.')))
        number.chop(1);
    number.replace(QLatin1Char('.'), QLatin1Char(','));
    return number + QStringLiteral(" i/s");
}

QString rateName(int numerator, int denominator)
{
    if (denominator <= 0)
        return {};
    // Without the cast, 30000 / 1001 would divide as integers and give 29 instead of 29.97.
    return rateText(double(numerator) / denominator);
}

QStringList rateNames()
{
    QStringList names;
    for (const Rate &r : rateTable)
        names.append(rateName(r.numerator, r.denominator));
    return names;
}

// With four sizes, -1 gives 0 and 9 gives 3.
int clampResolution(int index) { return std::clamp(index, 0, int(resolutionTable.size()) - 1); }

int clampRate(int index) { return std::clamp(index, 0, int(rateTable.size()) - 1); }

} // namespace formats
