#pragma once

#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

namespace hlr::test {

// What a tile's marks look like over a mid-grey picture, wherever it is drawn.
enum class Hue {
    Grey,
    White,
    Yellow,
    Cyan,
    Black
};

struct MarkProbe
{
    QString what;
    QPoint at;
    Hue hue;
};

/// Points where each of `marks` (TileOverlays marks) must show, found from
/// the marks' definitions (93 %, 90 %, the 4:3 part, the centre) in a picture
/// lying at `picture`; and points between them where the picture must stay grey.
QList<MarkProbe> markProbes(const QRectF &picture, int marks);
Hue hueOf(QRgb colour);
QString hueName(Hue hue);
/// One line per probe that does not hold; empty when all do.
QStringList failedProbes(const QImage &image, const QList<MarkProbe> &probes);

} // namespace hlr::test
