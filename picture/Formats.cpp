/*
 * Turns the size and rate tables into display names in table order, so that a list position is
 * also a table index, and forces indices into range.
 */
#include "Formats.h"

#include <algorithm>

namespace formats {

QStringList resolutionNames()
{
    QStringList names;
    for (const Resolution &r : resolutionTable)
        names.append(QStringLiteral("%1×%2").arg(r.width).arg(r.height));
    return names;
}

QString rateName(int numerator, int denominator)
{
    if (denominator == 1)
        return QStringLiteral("%1 i/s").arg(numerator);
    // Dividing as double keeps the fraction: 60000/1001 gives 59.94, not 59.
    return QStringLiteral("%1 i/s").arg(double(numerator) / denominator, 0, 'f', 2);
}

QStringList rateNames()
{
    QStringList names;
    for (const Rate &r : rateTable)
        names.append(rateName(r.numerator, r.denominator));
    return names;
}

// -1 becomes 0, and 9 becomes 3, the last of four entries.
int clampResolution(int index) { return std::clamp(index, 0, int(resolutionTable.size()) - 1); }

int clampRate(int index) { return std::clamp(index, 0, int(rateTable.size()) - 1); }

} // namespace formats
