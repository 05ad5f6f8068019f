#pragma once

#include <QColor>
#include <QList>
#include <QString>
#include <QVideoFrame>

#include <limits>

// One tile as the mosaic paints it, taken on the GUI thread.
struct MosaicTile
{
    QString displayName;
    bool hasSource = false;
    bool connected = false;
    /// Shares the receiver's latest picture; no pixel is copied.
    QVideoFrame frame;
    bool showClock = false;
    int clockPos = 2;
    double clockScale = 0.35;
    /// TileOverlays marks over the picture.
    int overlays = 0;
    /// The picture's own timecode for the band; "" for none.
    QString timecode;
    /// Lit tally colours from the switcher; transparent when off.
    QColor tallyLeft = Qt::transparent;
    QColor tallyRight = Qt::transparent;
    QColor tallyText = Qt::transparent;
    /// Per meter bar (at most eight, as the tile's meter): the level and the
    /// held peak, in dBFS; empty while no audio comes.
    QList<qreal> levels;
    QList<qreal> peaks;
    /// The short-term loudness as the tile shows it ("−23,4 LUFS") and its colour
    /// against the target; "" while the tile shows none.
    QString loudnessText;
    QColor loudnessColour = Qt::white;
    /// On the LU scale, the short-term loudness in LUFS, drawn as a last bar of
    /// the meter in loudnessColour; NaN on the dBFS scale.
    double loudnessBar = std::numeric_limits<double>::quiet_NaN();
    /// The alarms raised ("IMAGE FIGÉE · SILENCE"), "" for none, and the colour of the first.
    QString alarmText;
    QColor alarmColour = Qt::transparent;
    /// Whether "signal lost" is among them: its frame then takes a colour of its own.
    bool lostAlarm = false;
};

// How the mosaic draws the tile names.
struct MosaicLabelStyle
{
    bool show = true;
    bool bold = true;
    /// Pixels at a tile height of 300 or less; taller tiles scale it up.
    double size = 12.0;
    QColor color = Qt::white;
};

// Everything one mosaic frame depends on. Tile i sits in column i mod cols,
// row i div cols.
struct MosaicSnapshot
{
    int cols = 1;
    int rows = 1;
    QList<double> colFractions;
    QList<double> rowFractions;
    QList<MosaicTile> tiles;
    bool showLabels = true;
    bool labelBold = true;
    /// Pixels at a tile height of 300 or less; taller tiles scale it up.
    double labelSize = 12.0;
    QColor labelColor = Qt::white;
};
