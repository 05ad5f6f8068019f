// The still picture of the "black" and "bars" fallbacks.
#include "TestEnvironment.h"

#include "router/FallbackPicture.h"

#include <QImage>

#include <array>
#include <cstdlib>

namespace {

bool near(QRgb a, QRgb b, int tolerance = 2)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QRgb darkened(QRgb c)
{
    // Black at alpha 185 over c.
    const auto f = [](int v) { return v * (255 - 185) / 255; };
    return qRgb(f(qRed(c)), f(qGreen(c)), f(qBlue(c)));
}

const std::array<QRgb, 7> top = {qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                                 qRgb(191, 0, 191),   qRgb(191, 0, 0),   qRgb(0, 0, 191)};
const std::array<QRgb, 7> middle = {qRgb(0, 0, 191),   qRgb(20, 20, 20), qRgb(191, 0, 191),  qRgb(20, 20, 20),
                                    qRgb(0, 191, 191), qRgb(20, 20, 20), qRgb(191, 191, 191)};
const std::array<QRgb, 4> bottom = {qRgb(0, 33, 76), qRgb(255, 255, 255), qRgb(50, 0, 106), qRgb(20, 20, 20)};

} // namespace

class TestFallbackPicture : public QObject
{
    Q_OBJECT

private slots:
    void blackPicture()
    {
        const QImage image = fallback::picture(false, QStringLiteral("ignored"));
        QCOMPARE(image.size(), QSize(1920, 1080));
        QCOMPARE(image.bytesPerLine(), 7680);
        // Bytes B, G, R, X in memory.
        QCOMPARE(image.format(), QImage::Format_RGB32);
        for (int y = 0; y < 1080; y += 7)
            for (int x = 0; x < 1920; x += 7)
                QCOMPARE(image.pixel(x, y) & 0xffffff, 0u);
    }

    void barsBands()
    {
        const QImage image = fallback::picture(true, QStringLiteral("X"));
        const double w = 1920.0 / 7;
        for (int k = 0; k < 7; ++k) {
            const int x = int((k + 0.5) * w);
            QCOMPARE(image.pixel(x, 40), top[k]);
            QCOMPARE(image.pixel(x, 722), top[k]);
            QCOMPARE(image.pixel(x, 726), middle[k]);
            QCOMPARE(image.pixel(x, 808), middle[k]);
        }
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(image.pixel(k * 480 + 240, 812), bottom[k]);
            QCOMPARE(image.pixel(k * 480 + 240, 1079), bottom[k]);
        }
        // The overlapping bars leave no seam: every pixel of a row belongs to a bar.
        for (int x = 0; x < 1920; ++x) {
            QVERIFY2(std::find(top.cbegin(), top.cend(), image.pixel(x, 40)) != top.cend(),
                     qPrintable(QString::number(x)));
            QVERIFY(std::find(middle.cbegin(), middle.cend(), image.pixel(x, 760)) != middle.cend());
            QVERIFY(std::find(bottom.cbegin(), bottom.cend(), image.pixel(x, 900)) != bottom.cend());
        }
        QCOMPARE(image.pixel(1919, 40), top[6]);
        QCOMPARE(image.pixel(1919, 1079), bottom[3]);
    }

    void captionBox_data()
    {
        QTest::addColumn<QString>("label");
        // clang-format off
        QTest::newRow("short") << QStringLiteral("SIGNAL PERDU – Cam 1");
        QTest::newRow("long") << QStringLiteral("SIGNAL PERDU – Caméra 12 (plateau B)");
        // clang-format on
    }
    void captionBox()
    {
        QFETCH(QString, label);
        const QImage image = fallback::picture(true, label);
        const QRect box = fallback::captionBox(label);
        QVERIFY(box.width() > 48 && box.height() > 24);
        QVERIFY(qAbs(box.center().x() - 960) <= 1);
        QVERIFY(qAbs(box.center().y() - 540) <= 1);

        const QPoint inside[] = {box.topLeft() + QPoint(2, 2), box.topRight() + QPoint(-2, 2),
                                 box.bottomLeft() + QPoint(2, -2), box.bottomRight() + QPoint(-2, -2)};
        for (const QPoint p : inside) {
            const QRgb under = fallback::picture(true, QString()).pixel(p);
            QVERIFY2(near(image.pixel(p), darkened(under)), qPrintable(QString::number(image.pixel(p), 16)));
        }
        const QPoint outside[] = {box.topLeft() + QPoint(-2, 2), box.topLeft() + QPoint(2, -2),
                                  box.bottomRight() + QPoint(2, -2), box.bottomRight() + QPoint(-2, 2)};
        const QImage plain = fallback::picture(true, QString());
        for (const QPoint p : outside)
            QCOMPARE(image.pixel(p), plain.pixel(p));

        // White text, centred in the box, and nowhere else.
        QRect text;
        for (int y = 0; y < 1080; ++y)
            for (int x = 0; x < 1920; ++x) {
                const QRgb c = image.pixel(x, y);
                if (y < 810 && qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240)
                    text = text.united(QRect(x, y, 1, 1));
            }
        QVERIFY(!text.isEmpty());
        QVERIFY(box.contains(text));
        QVERIFY(text.left() - box.left() >= 20 && box.right() - text.right() >= 20);
        QVERIFY(qAbs((text.left() - box.left()) - (box.right() - text.right())) <= 8);
        QVERIFY(qAbs((text.top() - box.top()) - (box.bottom() - text.bottom())) <= 16);
    }
};

HLR_TEST_MAIN(TestFallbackPicture)
#include "tst_fallbackpicture.moc"
