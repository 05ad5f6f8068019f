#pragma once

#include <QColor>
#include <QRectF>

#include <utility>

class QPainter;

// The marks an operator lays over a tile's picture, drawn the same in the
// window and in the published mosaic. The timecode is shown in the name band.
class TileOverlays
{
public:
    enum Mark {
        ActionSafe = 1, ///< 93 % of the picture
        TitleSafe = 2,  ///< 90 % of the picture
        CentreCross = 4,
        FourThree = 8, ///< the 4:3 part of a wider picture
        Timecode = 16, ///< the source's own timecode, in the band
    };
    static constexpr int AllMarks = ActionSafe | TitleSafe | CentreCross | FourThree | Timecode;

    static const QColor actionSafeColour;
    static const QColor titleSafeColour;
    static const QColor crossColour;
    static const QColor fourThreeColour;

    /// Line width in a picture of this height: a pixel per 1080 lines, at least one.
    static int lineWidth(double pictureHeight);
    static QRectF actionSafe(const QRectF &picture);
    static QRectF titleSafe(const QRectF &picture);
    /// The left and right edges of the 4:3 part; none (an empty pair) unless the picture is wider.
    static std::pair<double, double> fourThree(const QRectF &picture);
    /// Draws `marks` (other than the timecode) within `picture`, nothing outside it.
    static void paint(QPainter &painter, const QRectF &picture, int marks);
};
