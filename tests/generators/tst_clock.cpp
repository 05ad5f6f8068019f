/*
 * Checks the seven-segment clock from two sides: the geometry that clockLayout derives from a
 * rectangle, and the pixels that drawClock paints. The painting tests that sample digits draw a
 * fixed time over black, compute the layout again for the same rectangle, and read pixels at
 * positions taken from it, so both functions must agree on the geometry. Expected digits come from
 * a segment table kept here, independent of the painter. The remaining tests cover the French date
 * text, the painter state left behind, empty rectangles, an invalid time and the item's repaint
 * timer.
 */
#include "TestEnvironment.h"

#include "generators/ClockItem.h"
#include "picture/Patterns.h"

#include <cmath>
#include <QPainter>

namespace {

// Segments a to g of each digit.
constexpr bool lit[10][7] = {
    {1, 1, 1, 1, 1, 1, 0}, {0, 1, 1, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 0, 1}, {1, 1, 1, 1, 0, 0, 1}, {0, 1, 1, 0, 0, 1, 1},
    {1, 0, 1, 1, 0, 1, 1}, {1, 0, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 0, 1, 1},
};

// The middle of each segment, on its centre line.
QPointF segmentCentre(const patterns::ClockLayout &l, qreal x0, int segment)
{
    // A digit is one unit wide and 1.8 units high, and its outer segments lie half a thickness
    // inside that box. At unit 100 and thickness 17, with x0 and top at 0, segment a is centred at
    // (50, 8.5), b at (91.5, 45) and g at (50, 90).
    const qreal d = l.unit;
    const qreal s = l.thickness / 2;
    const qreal T = l.top;
    // The vertical segments are sampled at a quarter and three quarters of the 1.8 height, clear
    // of the horizontal ones.
    const qreal upper = T + 0.45 * d;
    const qreal lower = T + 1.35 * d;
    switch (segment) {
        case 0: return {x0 + d / 2, T + s};
        case 1: return {x0 + d - s, upper};
        case 2: return {x0 + d - s, lower};
        case 3: return {x0 + d / 2, T + 1.8 * d - s};
        case 4: return {x0 + s, lower};
        case 5: return {x0 + s, upper};
        default: return {x0 + d / 2, T + 0.9 * d};
    }
}

QImage clockImage(const QSize &size, const QRectF &rect, const QDateTime &when)
{
    QImage image(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and the colour ranges below hold only for blending over
    // black.
    image.fill(Qt::black);
    QPainter p(&image);
    patterns::drawClock(p, rect, when);
    return image;
}

// Over black: the lit colour is opaque, the unlit one at alpha 18.
bool looksLit(QRgb c) { return qRed(c) >= 250 && qGreen(c) >= 20 && qGreen(c) <= 32; }
// Full red at alpha 18 over black gives 255 × 18 / 255 = 18, the middle of the accepted 12 to 24.
// The range excludes 0, so a segment that was not painted at all fails too.
bool looksUnlit(QRgb c) { return qRed(c) >= 12 && qRed(c) <= 24; }

} // namespace

class TestClock : public QObject
{
    Q_OBJECT

private slots:
    void layoutAtUnit100()
    {
        // The clock is 8.3 units wide and 2.152 high, so this rectangle fits unit 100 exactly in
        // both directions and leaves no margin.
        const patterns::ClockLayout l = patterns::clockLayout(QRectF(0, 0, 830, 215.2));
        QCOMPARE(l.unit, 100.0);
        QCOMPARE(l.thickness, 17.0);
        // Digits of a pair start 1.2 units apart and pairs 3.05 units apart. Each colon sits
        // midway in the gap between pairs: the first gap runs from 220 to 305, which gives 262.5.
        const double cells[6] = {0, 120, 305, 425, 610, 730};
        for (int i = 0; i < 6; ++i)
            QVERIFY2(qAbs(l.cellLeft[i] - cells[i]) < 1e-9, qPrintable(QString::number(l.cellLeft[i])));
        // Absolute tolerances are used because QCOMPARE compares doubles relatively, which leaves
        // no slack around zero.
        QVERIFY(qAbs(l.cellLeft[5] + l.unit - 830) < 1e-9);
        QVERIFY(qAbs(l.colonX[0] - 262.5) < 1e-9);
        QVERIFY(qAbs(l.colonX[1] - 567.5) < 1e-9);
        QVERIFY(qAbs(l.top) < 1e-9);
        QVERIFY(qAbs(l.dotY[0] - 54) < 1e-9);
        QVERIFY(qAbs(l.dotY[1] - 126) < 1e-9);
        // The date box starts 12 below the digits, which end at 180, and reaches 222.8, beyond the
        // rectangle's 215.2. Whether the painted text stays inside is therefore checked on pixels,
        // in dateLineInsideTheClock.
        QVERIFY(qAbs(l.dateBox.y() - 192) < 1e-9);
        QVERIFY(qAbs(l.dateBox.height() - 30.8) < 1e-9);
        QCOMPARE(l.dateBox.x(), 0.0);
        QCOMPARE(l.dateBox.width(), 830.0);
        QCOMPARE(l.datePixelSize, 22);
    }

    void layoutIsCentred_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("unit");
        // clang-format off
        QTest::newRow("wide") << QRectF(0, 0, 2000, 215.2) << 100.0;
        // The smaller of the two fits decides the unit. Here the width gives 830 / 8.3 = 100 while
        // the height would allow about 418; in the wide row the height decides.
        QTest::newRow("tall") << QRectF(0, 0, 830, 900) << 100.0;
        QTest::newRow("offset") << QRectF(35, 42.4, 830, 215.2) << 100.0;
        // clang-format on
    }
    void layoutIsCentred()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, unit);
        const patterns::ClockLayout l = patterns::clockLayout(rect);
        QVERIFY(qAbs(l.unit - unit) < 1e-9);
        const double leftGap = l.cellLeft[0] - rect.left();
        const double rightGap = rect.right() - (l.cellLeft[5] + l.unit);
        QVERIFY(qAbs(leftGap - rightGap) < 1e-9);
        const double topGap = l.top - rect.top();
        // The spare room is split evenly on both axes: the tall row leaves (900 - 215.2) / 2 =
        // 342.4 above and below the clock.
        const double bottomGap = rect.bottom() - (l.top + 2.152 * unit);
        QVERIFY(qAbs(topGap - bottomGap) < 1e-9);
        QVERIFY(qAbs(l.cellLeft[2] - l.cellLeft[0] - 3.05 * unit) < 1e-9);
    }

    void datePixelSize_data()
    {
        // The size is 0.22 of the unit, truncated, with a minimum of 8. Unit 40 gives 8.8 and so
        // 8, unit 41 gives 9.02 and so 9, and unit 10 would give 2 but is raised to 8.
        QTest::addColumn<double>("unit");
        QTest::addColumn<int>("pixelSize");
        // clang-format off
        QTest::newRow("tiny") << 10.0 << 8;
        QTest::newRow("just under 9") << 40.0 << 8;
        QTest::newRow("9") << 41.0 << 9;
        QTest::newRow("truncated") << 99.0 << 21;
        // clang-format on
    }
    void datePixelSize()
    {
        QFETCH(double, unit);
        QFETCH(int, pixelSize);
        QCOMPARE(patterns::clockLayout(QRectF(0, 0, 8.3 * unit, 2.152 * unit)).datePixelSize, pixelSize);
    }

    void frenchDateLine()
    {
        QCOMPARE(patterns::clockDateText(QDate(2025, 6, 3)), QStringLiteral("MARDI 3 JUIN"));
        // The first of the month is written as a plain 1, and capitals keep their accents.
        QCOMPARE(patterns::clockDateText(QDate(2024, 2, 1)), QStringLiteral("JEUDI 1 FÉVRIER"));
        QCOMPARE(patterns::clockDateText(QDate(2023, 12, 31)), QStringLiteral("DIMANCHE 31 DÉCEMBRE"));
    }

    void segments_data()
    {
        // Together the rows show all ten digits, so the whole segment table is compared with the
        // painter.
        QTest::addColumn<QTime>("time");
        // clang-format off
        QTest::newRow("09:05:07, leading zeros") << QTime(9, 5, 7);
        QTest::newRow("01:23:45") << QTime(1, 23, 45);
        QTest::newRow("16:37:28") << QTime(16, 37, 28);
        QTest::newRow("20:49:59") << QTime(20, 49, 59);
        QTest::newRow("midnight") << QTime(0, 0, 0);
        // clang-format on
    }
    void segments()
    {
        QFETCH(QTime, time);
        // An offset and a fractional top catch drawing that assumes the origin or whole pixels.
        const QRectF rect(35, 42.4, 830, 215.2);
        const QImage image = clockImage(QSize(900, 300), rect, QDateTime(QDate(2025, 6, 3), time));
        const patterns::ClockLayout l = patterns::clockLayout(rect);
        // Left to right, in the same order as cellLeft.
        const int digits[6] = {time.hour() / 10,   time.hour() % 10,   time.minute() / 10,
                               time.minute() % 10, time.second() / 10, time.second() % 10};
        for (int i = 0; i < 6; ++i) {
            for (int s = 0; s < 7; ++s) {
                const QPointF c = segmentCentre(l, l.cellLeft[i], s);
                // Rounding moves the point by half a pixel at most on each axis, while the
                // segment's edge is 8.5 pixels from its centre line.
                const QRgb colour = image.pixel(c.toPoint());
                const bool on = lit[digits[i]][s];
                QVERIFY2(on ? looksLit(colour) : looksUnlit(colour),
                         qPrintable(QStringLiteral("digit %1 segment %2: (%3,%4,%5)")
                                        .arg(i)
                                        .arg(QChar('a' + s))
                                        .arg(qRed(colour))
                                        .arg(qGreen(colour))
                                        .arg(qBlue(colour))));
            }
        }
        for (const qreal x : l.colonX)
            for (const qreal y : l.dotY)
                QVERIFY(looksLit(image.pixel(QPointF(x, y).toPoint())));
    }

    void glowAndGaps()
    {
        // 08:00:00: the hours' tens digit has every segment lit.
        const QRectF rect(35, 42.4, 830, 215.2);
        const QImage image = clockImage(QSize(900, 300), rect, QDateTime(QDate(2025, 6, 3), QTime(8, 0)));
        const patterns::ClockLayout l = patterns::clockLayout(rect);
        const qreal x0 = l.cellLeft[0];
        const qreal t = l.thickness;
        // Just above segment a, inside the glow stroke (half of 0.9·t around the outline).
        const QRgb glow = image.pixel(QPointF(x0 + l.unit / 2, l.top - 0.3 * t).toPoint());
        // Brighter than looksUnlit allows (24) and far below looksLit (250), so neither a missing
        // glow nor a solid fill passes. The sample lies 5.1 pixels above the digit and the glow
        // reaches 7.65.
        QVERIFY2(qRed(glow) > 30 && qRed(glow) < 110, qPrintable(QString::number(qRed(glow))));
        // Well outside any glow, between the cells.
        QCOMPARE(image.pixel(QPointF(x0 + 1.1 * l.unit, l.top + 0.45 * l.unit).toPoint()), qRgb(0, 0, 0));
        // Between two colon dots.
        QCOMPARE(image.pixel(QPointF(l.colonX[0], l.top + 0.9 * l.unit).toPoint()), qRgb(0, 0, 0));
    }

    void dateLineIsCentredUnderTheDigits()
    {
        const QRectF rect(35, 42.4, 830, 215.2);
        const QImage image = clockImage(QSize(900, 300), rect, QDateTime(QDate(2025, 6, 3), QTime(12, 0)));
        const patterns::ClockLayout l = patterns::clockLayout(rect);
        // The bounds start inverted, so if no text is found, right stays at -1 and the width check
        // below fails.
        int left = image.width(), right = -1, top = image.height(), bottom = -1;
        // The scan starts at row 234. The digits end at 222.4 and their glow about 8 pixels lower,
        // so neither can widen the measured text.
        for (int y = int(l.dateBox.top()); y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = image.pixel(x, y);
                // The threshold drops faint antialiased edges, which would blur the measured
                // extent.
                if (qRed(c) > 60) {
                    QVERIFY(qGreen(c) < qRed(c) / 3);
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        QVERIFY(right > left + 100);
        QVERIFY2(std::abs((left + right) / 2.0 - rect.center().x()) <= 3, qPrintable(QString::number(left)));
        QVERIFY(bottom <= l.dateBox.bottom() + 2);
    }

    void dateLineInsideTheClock_data()
    {
        QTest::addColumn<QSizeF>("size");
        // Tile clocks: the smallest, a 4 × 4 grid's at the default size, large ones.
        // clang-format off
        QTest::newRow("96 wide") << QSizeF(96, 30.72);
        QTest::newRow("4 x 4 grid") << QSizeF(145.2, 46.464);
        QTest::newRow("268 wide") << QSizeF(268.8, 86.016);
        QTest::newRow("flat") << QSizeF(300, 40);
        QTest::newRow("tall") << QSizeF(120, 120);
        // clang-format on
    }

    // A tile's clock is a painted item, which cuts whatever runs past its
    // rectangle: the date line stays inside, below the digits' glow.
    void dateLineInsideTheClock()
    {
        QFETCH(QSizeF, size);
        // The 20 pixel margin on all sides leaves room for overflowing text to show up instead of
        // being cut by the image edge.
        const QRectF rect(QPointF(20, 20), size);
        // The longest date line of the year.
        const QImage image = clockImage(QSize(int(size.width()) + 40, int(size.height()) + 40), rect,
                                        QDateTime(QDate(2025, 9, 24), QTime(23, 58, 58)));
        // Pixels that the fractional rectangle covers partly count as inside.
        const QRect inside = rect.toAlignedRect();
        const int belowDigits = int(std::ceil(patterns::clockLayout(rect).cellBounds(0).bottom()));
        for (int y = belowDigits; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (!inside.contains(x, y))
                    QVERIFY2(image.pixel(x, y) == qRgb(0, 0, 0), qPrintable(QStringLiteral("%1, %2").arg(x).arg(y)));
            }
        }
    }

    void keepsPainterState()
    {
        QImage image(100, 50, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter p(&image);
        // Kept for comparison, since drawClock has to set a font for the date. The other expected
        // values are those of a fresh QPainter: no antialiasing, no brush, a black pen.
        const QFont font = p.font();
        patterns::drawClock(p, QRectF(0, 0, 100, 50), QDateTime::currentDateTime());
        QCOMPARE(p.font(), font);
        QVERIFY(!p.testRenderHint(QPainter::Antialiasing));
        QCOMPARE(p.brush().style(), Qt::NoBrush);
        QCOMPARE(p.pen().color(), QColor(Qt::black));
    }

    void degenerateInput()
    {
        QImage image(100, 50, QImage::Format_RGB32);
        image.fill(Qt::black);
        // A deep copy taken before painting, as the reference for rectangles of zero and negative
        // width, which must draw nothing.
        QImage black = image.copy();
        QPainter p(&image);
        patterns::drawClock(p, QRectF(10, 10, 0, 40), QDateTime::currentDateTime());
        patterns::drawClock(p, QRectF(10, 10, -30, 40), QDateTime::currentDateTime());
        QCOMPARE(image, black);
        // An invalid time shows 00:00:00 rather than indexing outside the digit table.
        const QRectF rect(0, 0, 100, 50);
        // The hour of an invalid time is -1 in Qt, and -1 % 10 is -1, which would index before the
        // first digit.
        patterns::drawClock(p, rect, QDateTime());
        p.end();
        const patterns::ClockLayout l = patterns::clockLayout(rect);
        QVERIFY(looksLit(image.pixel(segmentCentre(l, l.cellLeft[5], 0).toPoint())));
        // The dark middle segment tells a 0 from an 8.
        QVERIFY(looksUnlit(image.pixel(segmentCentre(l, l.cellLeft[5], 6).toPoint())));
    }

    void clockItemRepaintsTwiceASecond()
    {
        ClockItem item;
        // The timer is found as a child of the item and must already run after construction, with
        // no scene or window. At 500 ms a new second shows at most about half a second late.
        auto *timer = item.findChild<QTimer *>();
        QVERIFY(timer);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 500);
        QVERIFY(item.antialiasing());
    }
};

HLR_TEST_MAIN(TestClock)
#include "tst_clock.moc"
