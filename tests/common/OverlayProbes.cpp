#include "OverlayProbes.h"

#include "multiviewer/TileOverlays.h"

#include <cmath>

namespace hlr::test {

namespace {
QPoint at(double x, double y) { return QPoint(int(std::lround(x)), int(std::lround(y))); }
} // namespace

QList<MarkProbe> markProbes(const QRectF &p, int marks)
{
    const double w = p.width();
    const double h = p.height();
    const double l = p.left();
    const double t = p.top();
    const auto mark = [marks](int m, Hue hue) { return marks & m ? hue : Hue::Grey; };
    QList<MarkProbe> probes{
        {QStringLiteral("action safe, left"), at(l + 0.035 * w, t + 0.3 * h),
         mark(TileOverlays::ActionSafe, Hue::White)},
        {QStringLiteral("action safe, top"), at(l + 0.3 * w, t + 0.035 * h),
         mark(TileOverlays::ActionSafe, Hue::White)},
        {QStringLiteral("title safe, left"), at(l + 0.05 * w, t + 0.3 * h), mark(TileOverlays::TitleSafe, Hue::Yellow)},
        {QStringLiteral("title safe, top"), at(l + 0.3 * w, t + 0.05 * h), mark(TileOverlays::TitleSafe, Hue::Yellow)},
        {QStringLiteral("centre"), at(std::round(l + w / 2), std::round(t + h / 2)),
         mark(TileOverlays::CentreCross, Hue::White)},
        {QStringLiteral("4:3 left edge"), at(std::round(l + w / 2 - h * 2 / 3), t + 0.7 * h),
         mark(TileOverlays::FourThree, Hue::Cyan)},
        {QStringLiteral("between the marks"), at(l + 0.2 * w, t + 0.2 * h), Hue::Grey},
        {QStringLiteral("inside the frames"), at(l + 0.07 * w, t + 0.4 * h), Hue::Grey},
    };
    return probes;
}

Hue hueOf(QRgb c)
{
    const int r = qRed(c);
    const int g = qGreen(c);
    const int b = qBlue(c);
    if (r < 20 && g < 20 && b < 20)
        return Hue::Black;
    if (std::abs(r - g) < 20 && std::abs(g - b) < 20)
        return r > 180 ? Hue::White : r > 90 && r < 170 ? Hue::Grey : Hue::Black;
    if (r > 180 && g > 150 && b < 110)
        return Hue::Yellow;
    if (b > 180 && r < 110 && g > 120)
        return Hue::Cyan;
    return Hue::Black;
}

QString hueName(Hue hue)
{
    switch (hue) {
        case Hue::Grey: return QStringLiteral("grey");
        case Hue::White: return QStringLiteral("white");
        case Hue::Yellow: return QStringLiteral("yellow");
        case Hue::Cyan: return QStringLiteral("cyan");
        case Hue::Black: break;
    }
    return QStringLiteral("other");
}

QStringList failedProbes(const QImage &image, const QList<MarkProbe> &probes)
{
    QStringList failed;
    for (const MarkProbe &probe : probes) {
        const QRgb c = image.pixel(probe.at);
        if (hueOf(c) != probe.hue)
            failed.append(QStringLiteral("%1 at %2,%3: #%4, not %5")
                              .arg(probe.what)
                              .arg(probe.at.x())
                              .arg(probe.at.y())
                              .arg(c & 0xffffff, 6, 16, QLatin1Char('0'))
                              .arg(hueName(probe.hue)));
    }
    return failed;
}

} // namespace hlr::test
