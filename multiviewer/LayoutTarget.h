#pragma once

#include <QList>
#include <QString>

class Tile;

// The wall a named layout is taken from and put back on: its grid, its
// tiles and the rule that says which tiles receive.
class LayoutTarget
{
public:
    struct Grid
    {
        int cols = 2;
        int rows = 2;
        /// Normalised: cols (rows) shares summing to 1.
        QList<double> colFr;
        QList<double> rowFr;
    };

    virtual ~LayoutTarget() = default;

    virtual Grid grid() const = 0;
    /// Sets the grid and shows it whole (no tile alone).
    virtual void setGrid(const Grid &grid) = 0;
    virtual const QList<Tile *> &layoutTiles() const = 0;
    /// Whether a source may not go on a tile (the application's own outputs).
    virtual bool refusesSource(const QString &source) const = 0;
    /// Starts and stops the tiles' receivers as the reception rule says.
    virtual void applyReception() = 0;
};
