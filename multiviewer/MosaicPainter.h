#pragma once

#include "FrameScaler.h"
#include "MosaicSnapshot.h"

#include <QImage>
#include <QList>
#include <QRectF>

class QDateTime;
class QPainter;

// Paints the multiviewer's wall into one reusable RGB32 picture: each tile's
// picture fitted into its cell, "SIGNAL PERDU" over grey stripes, the radio clock, the name band,
// the audio meter with the loudness beside it, the alarms raised and the switcher's tally bars, as the
// window shows them.
class MosaicPainter
{
public:
    /// Paints in turn into `pictures` images of width × height (none: paintInto() only).
    MosaicPainter(int width, int height, int pictures = 1);

    /// The next picture painted; it stays as it is for `pictures` - 1 more calls.
    /// Only with pictures.
    const QImage &paint(const MosaicSnapshot &snapshot, const QDateTime &now);
    /// Paints every pixel of `image` (RGB32, any size), whatever it held before.
    void paintInto(QImage &image, const MosaicSnapshot &snapshot, const QDateTime &now);

    /// Space between cells: height ÷ 300, at least 2.
    static int gap(int height);
    /// The cell of each tile of the snapshot, in tile order; a null rectangle
    /// for a tile whose column or row has no fraction.
    static QList<QRectF> cells(const MosaicSnapshot &snapshot, int width, int height);
    /// What of `cell` the tile's picture, band, meter and alarm take: all of it,
    /// less the width of each tally bar that is lit, so that the bars lie beside
    /// the rest and cover nothing.
    static QRectF contentRect(const QRectF &cell, const MosaicTile &tile);
    /// `picture` scaled to fit in `cell` with its aspect kept, centred.
    static QRectF fitted(const QRectF &cell, const QSizeF &picture);
    /// Height of the name band in a cell of this height (0 without labels).
    static double bandHeight(const MosaicSnapshot &snapshot, double cellHeight);
    /// The clock of a tile in `cell`, below a name band `band` high.
    static QRectF clockRect(const QRectF &cell, int clockPos, double clockScale, double band);
    static QRectF noSignalRect(const QRectF &cell, const MosaicTile &tile, double band);
    /// The audio meter of `bars` bars, at the cell's right below the band; null for none.
    static QRectF meterRect(const QRectF &cell, qsizetype bars, double band);
    /// The bars a tile's meter has: one per channel (at most eight), and the
    /// loudness bar on the LU scale.
    static qsizetype meterBars(const MosaicTile &tile);
    /// Width of the alarm frame drawn inside a cell this wide.
    static int alarmFrameWidth(double cellWidth) { return cellWidth >= 320 ? 4 : 3; }

private:
    void paintOverlays(QPainter &painter, const MosaicSnapshot &snapshot, const MosaicTile &tile, const QRectF &cell,
                       const QDateTime &now);
    void paintBand(QPainter &painter, const MosaicSnapshot &snapshot, const MosaicTile &tile, const QRectF &cell,
                   double s, double band);
    void paintMeter(QPainter &painter, const MosaicTile &tile, const QRectF &cell, double band);
    // The loudness beside the meter, at the foot of the cell.
    static void paintLoudness(QPainter &painter, const MosaicTile &tile, const QRectF &cell, double s, double band);
    static void paintHatch(QPainter &painter, const QRectF &area);
    void paintAlarm(QPainter &painter, const MosaicTile &tile, const QRectF &cell, double s, double band);

    QList<QImage> m_images;
    qsizetype m_next = 0;
    FrameScaler m_scaler;
};
