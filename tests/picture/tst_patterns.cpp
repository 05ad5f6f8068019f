#include "TestEnvironment.h"

#include "picture/BundledFonts.h"
#include "picture/Formats.h"
#include "picture/Patterns.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTemporaryDir>

#include <cmath>

namespace {

struct Probe
{
    const char *what;
    QPoint at;
    QRgb colour;
    int tolerance = 0;
};
using Probes = QList<Probe>;

QImage background(int width, int height, int kind)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter p(&image);
    patterns::drawBackground(p, width, height, kind);
    return image;
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QString rgbText(QRgb c) { return QStringLiteral("(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c)); }

constexpr QRgb barTop[7] = {qRgb(191, 191, 191), qRgb(191, 191, 0), qRgb(0, 191, 191), qRgb(0, 191, 0),
                            qRgb(191, 0, 191),   qRgb(191, 0, 0),   qRgb(0, 0, 191)};
constexpr QRgb barMiddle[7] = {qRgb(0, 0, 191),   qRgb(20, 20, 20), qRgb(191, 0, 191),  qRgb(20, 20, 20),
                               qRgb(0, 191, 191), qRgb(20, 20, 20), qRgb(191, 191, 191)};
constexpr QRgb barBottom[7] = {qRgb(0, 33, 76), qRgb(255, 255, 255), qRgb(50, 0, 106), qRgb(20, 20, 20),
                               qRgb(0, 0, 0),   qRgb(20, 20, 20),    qRgb(38, 38, 38)};

// Bar and block centres, then the exact edges the drawing promises.
Probes barProbes(int w, int h)
{
    Probes probes;
    for (int i = 0; i < 7; ++i) {
        const int x = int((i + 0.5) * w / 7);
        probes.append({"top bar", {x, h / 3}, barTop[i]});
        probes.append({"middle block", {x, int(0.71 * h)}, barMiddle[i]});
    }
    const double u = w / 6.6;
    const double widths[7] = {1.25, 1.25, 1.25, 1.5, 0.45, 0.45, 0.45};
    double left = 0;
    for (int i = 0; i < 7; ++i) {
        probes.append({"bottom block", {int(left + widths[i] * u / 2), int(0.875 * h)}, barBottom[i]});
        left += widths[i] * u;
    }
    probes.append({"top left", {0, 0}, barTop[0]});
    probes.append({"top right", {w - 1, 0}, barTop[6]});
    probes.append({"bottom left", {0, h - 1}, barBottom[0]});
    probes.append({"last block reaches the right edge", {w - 1, h - 1}, barBottom[6]});
    return probes;
}

} // namespace

Q_DECLARE_METATYPE(Probe)

class TestPatterns : public QObject
{
    Q_OBJECT

private slots:
    void tableNames()
    {
        QCOMPARE(formats::resolutionNames(), QStringList({"1280×720", "1920×1080", "2560×1440", "3840×2160"}));
        QCOMPARE(formats::rateNames(), QStringList({"25 i/s", "29,97 i/s", "30 i/s", "50 i/s", "59,94 i/s", "60 i/s"}));
        QCOMPARE(patterns::kindNames(), QStringList({"Barres SMPTE", "Grille", "Rampe de gris", "Blanc", "Gris 50 %",
                                                     "Noir", "Horloge radio"}));
        QCOMPARE(patterns::kindNames().size(), patterns::KindCount);
        QCOMPARE(int(patterns::RadioClock), 6);
    }

    // Every frame rate the interface shows: two decimals at most, a decimal comma.
    void rateText_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("text");
        // clang-format off
        QTest::newRow("25") << 25.0 << "25 i/s";
        QTest::newRow("29.97") << 30000.0 / 1001 << "29,97 i/s";
        QTest::newRow("59.94") << 60000.0 / 1001 << "59,94 i/s";
        QTest::newRow("23.976") << 24000.0 / 1001 << "23,98 i/s";
        QTest::newRow("12.5") << 12.5 << "12,5 i/s";
        QTest::newRow("nearly 30") << 29.999 << "30 i/s";
        QTest::newRow("none") << 0.0 << "";
        QTest::newRow("negative") << -25.0 << "";
        QTest::newRow("nan") << std::nan("") << "";
        QTest::newRow("infinite") << HUGE_VAL << "";
        // clang-format on
    }
    void rateText()
    {
        QFETCH(double, fps);
        QFETCH(QString, text);
        QCOMPARE(formats::rateText(fps), text);
    }

    void clamps_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("resolution");
        QTest::addColumn<int>("rate");
        // clang-format off
        QTest::newRow("negative") << -5 << 0 << 0;
        QTest::newRow("first") << 0 << 0 << 0;
        QTest::newRow("last resolution") << 3 << 3 << 3;
        QTest::newRow("past resolutions") << 4 << 3 << 4;
        QTest::newRow("last rate") << 5 << 3 << 5;
        QTest::newRow("far past") << 1000 << 3 << 5;
        // clang-format on
    }
    void clamps()
    {
        QFETCH(int, index);
        QFETCH(int, resolution);
        QFETCH(int, rate);
        QCOMPARE(formats::clampResolution(index), resolution);
        QCOMPARE(formats::clampRate(index), rate);
    }

    void backgroundPixels_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<Probes>("probes");

        Probes bars1080 = barProbes(1920, 1080);
        bars1080 << Probe{"last top row (band ends at 723.6)", {960, 723}, barTop[3]}
                 << Probe{"first middle row", {960, 724}, barMiddle[3]}
                 << Probe{"last middle row", {960, 809}, barMiddle[3]}
                 << Probe{"first bottom row", {960, 810}, barBottom[2]}
                 << Probe{"overlap pixel goes to the bar painted after", {274, 100}, barTop[1]}
                 << Probe{"pixel before the overlap", {273, 100}, barTop[0]};
        // clang-format off
        QTest::newRow("bars 1920×1080") << int(patterns::SmpteBars) << 1920 << 1080 << bars1080;
        // clang-format on
        Probes bars720 = barProbes(1280, 720);
        bars720 << Probe{"last top row (band ends at 482.4)", {640, 481}, barTop[3]}
                << Probe{"first middle row", {640, 482}, barMiddle[3]}
                << Probe{"first bottom row", {640, 540}, barBottom[2]};
        // clang-format off
        QTest::newRow("bars 1280×720") << int(patterns::SmpteBars) << 1280 << 720 << bars720;
        // clang-format on

        const QRgb field = qRgb(20, 20, 20);
        const QRgb grey = qRgb(140, 140, 140);
        const QRgb white = qRgb(255, 255, 255);
        // clang-format off
        QTest::newRow("grid 1920×1080")
            << int(patterns::Grid) << 1920 << 1080
            << Probes{{"field", {60, 60}, field},
                      {"field inside the circle", {1327, 172}, field},
                      {"field outside the circle", {1400, 100}, field},
                      {"vertical line 11", {1320, 180}, grey},
                      {"2-pixel line", {1319, 180}, grey},
                      {"beside the line", {1322, 180}, field},
                      {"horizontal line 1", {60, 120}, grey},
                      {"horizontal line 8", {60, 960}, grey},
                      {"crossing", {1440, 840}, grey},
                      {"border left", {1, 300}, white},
                      {"border top", {300, 1}, white},
                      {"border right", {1918, 300}, white},
                      {"border bottom", {300, 1078}, white},
                      {"centre vertical", {960, 300}, white},
                      {"centre horizontal", {300, 540}, white},
                      {"circle at 45°", {1339, 161}, white}};
        QTest::newRow("grid 1280×720")
            << int(patterns::Grid) << 1280 << 720
            << Probes{{"field", {40, 40}, field},
                      {"vertical line 11", {880, 120}, grey},
                      {"horizontal line 1", {120, 80}, grey},
                      {"border left", {1, 300}, white},
                      {"border bottom", {300, 718}, white},
                      {"centre vertical", {640, 300}, white},
                      {"centre horizontal", {300, 360}, white},
                      {"circle at 45°", {891, 108}, white}};
        // clang-format on

        for (const QSize size : {QSize(1920, 1080), QSize(1280, 720)}) {
            const int w = size.width();
            const int h = size.height();
            const QByteArray res = QByteArray::number(w) + "×" + QByteArray::number(h);
            // clang-format off
            QTest::newRow("ramp " + res) << int(patterns::GreyRamp) << w << h
                                         << Probes{{"left", {0, 0}, qRgb(0, 0, 0), 2},
                                                   {"quarter", {w / 4, h / 2}, qRgb(64, 64, 64), 2},
                                                   {"middle", {w / 2, h - 1}, qRgb(128, 128, 128), 2},
                                                   {"right", {w - 1, h / 2}, qRgb(255, 255, 255), 2}};
            // clang-format on
            const struct
            {
                int kind;
                const char *name;
                QRgb colour;
            } flats[] = {{patterns::White, "white", qRgb(255, 255, 255)},
                         {patterns::Grey50, "grey 50", qRgb(128, 128, 128)},
                         {patterns::Black, "black", qRgb(0, 0, 0)},
                         {patterns::RadioClock, "clock background", qRgb(0, 0, 0)}};
            for (const auto &flat : flats) {
                // clang-format off
                QTest::newRow(flat.name + (' ' + res))
                    << flat.kind << w << h
                    << Probes{{"corner", {0, 0}, flat.colour},
                              {"centre", {w / 2, h / 2}, flat.colour},
                              {"opposite corner", {w - 1, h - 1}, flat.colour}};
                // clang-format on
            }
        }
    }
    void backgroundPixels()
    {
        QFETCH(int, kind);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(Probes, probes);
        const QImage image = background(width, height, kind);
        for (const Probe &probe : probes) {
            const QRgb actual = image.pixel(probe.at);
            QVERIFY2(near(actual, probe.colour, probe.tolerance),
                     qPrintable(QStringLiteral("%1 at (%2,%3): %4, expected %5")
                                    .arg(QLatin1String(probe.what))
                                    .arg(probe.at.x())
                                    .arg(probe.at.y())
                                    .arg(rgbText(actual), rgbText(probe.colour))));
        }
    }

    void rampIncreasesLeftToRight()
    {
        const QImage image = background(1280, 8, patterns::GreyRamp);
        for (int x = 1; x < image.width(); ++x)
            QVERIFY(qRed(image.pixel(x, 4)) >= qRed(image.pixel(x - 1, 4)));
    }

    void unknownKindPaintsNothing_data()
    {
        QTest::addColumn<int>("kind");
        // clang-format off
        QTest::newRow("7") << 7;
        QTest::newRow("-1") << -1;
        // clang-format on
    }
    void unknownKindPaintsNothing()
    {
        QFETCH(int, kind);
        QImage untouched(64, 36, QImage::Format_RGB32);
        untouched.fill(QColor(255, 0, 255));
        QCOMPARE(background(64, 36, kind), untouched);
    }

    void labelBox()
    {
        QImage image(600, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        const QFont before = p.font();
        const QString text = QStringLiteral("Mire 1");
        patterns::drawLabel(p, text, QPointF(300, 50), 40, false);
        QCOMPARE(p.font(), before);
        QCOMPARE(p.pen().color(), QColor(Qt::black));
        p.end();

        const QFont font = patterns::labelFont(40, false);
        QCOMPARE(font.family(), BundledFonts::sans());
        const QRectF text_ = QFontMetricsF(font).boundingRect(text);
        const double m = 12;
        // Black at alpha 185 over white.
        const QRgb shade = qRgb(70, 70, 70);
        QVERIFY(near(image.pixel(300, 40), shade, 1));
        QCOMPARE(image.pixel(300, 36), qRgb(255, 255, 255));
        int left = -1, right = -1;
        for (int x = 0; x < image.width(); ++x) {
            if (near(image.pixel(x, 40), shade, 1)) {
                right = x;
                if (left < 0)
                    left = x;
            }
        }
        QVERIFY(std::abs((left + right + 1) / 2.0 - 300) <= 1);
        QVERIFY(std::abs((right + 1 - left) - (text_.width() + 2 * m)) <= 1.5);
        const int bottom = qRound(38 + text_.height() + 2 * m);
        QVERIFY(near(image.pixel(300, bottom - 2), shade, 1));
        QCOMPARE(image.pixel(300, bottom + 1), qRgb(255, 255, 255));
        int whiteInside = 0;
        for (int y = 50; y < bottom - 12; ++y)
            for (int x = left + 12; x < right - 12; ++x)
                whiteInside += image.pixel(x, y) == qRgb(255, 255, 255);
        QVERIFY(whiteInside > 50);
    }

    void labelFixedPitch_data()
    {
        QTest::addColumn<bool>("fixedPitch");
        // clang-format off
        QTest::newRow("fixed") << true;
        QTest::newRow("proportional") << false;
        // clang-format on
    }
    void labelFixedPitch()
    {
        QFETCH(bool, fixedPitch);
        auto boxWidth = [&](const QString &text) {
            QImage image(800, 100, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            patterns::drawLabel(p, text, QPointF(400, 30), 30, fixedPitch);
            p.end();
            int n = 0;
            for (int x = 0; x < image.width(); ++x)
                n += image.pixel(x, 24) != qRgb(255, 255, 255);
            return n;
        };
        const int narrow = boxWidth(QStringLiteral("iiiiiiii"));
        const int wide = boxWidth(QStringLiteral("MMMMMMMM"));
        if (fixedPitch)
            QCOMPARE(narrow, wide);
        else
            QVERIFY(wide > narrow + 40);
    }

    void loadLogo_data()
    {
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QSize>("size");

        static QTemporaryDir dir;
        QImage png(40, 20, QImage::Format_ARGB32);
        png.fill(Qt::red);
        const QString path = dir.filePath(QStringLiteral("logo société.png"));
        QVERIFY(png.save(path));
        QFile junk(dir.filePath(QStringLiteral("junk.png")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("not an image at all");
        junk.close();
        const QSize resource = QImage(QStringLiteral(":/img/logo.png")).size();
        QVERIFY(!resource.isEmpty());

        // clang-format off
        QTest::newRow("empty") << QUrl() << QSize();
        QTest::newRow("qrc") << QUrl(QStringLiteral("qrc:/img/logo.png")) << resource;
        QTest::newRow("qrc, encoded path") << QUrl(QStringLiteral("qrc:/img/mon%20logo.png")) << resource;
        QTest::newRow("qrc, missing") << QUrl(QStringLiteral("qrc:/img/none.png")) << QSize();
        QTest::newRow("local file") << QUrl::fromLocalFile(path) << QSize(40, 20);
        QTest::newRow("missing file") << QUrl::fromLocalFile(dir.filePath(QStringLiteral("none.png")))
                                      << QSize();
        QTest::newRow("not an image") << QUrl::fromLocalFile(junk.fileName()) << QSize();
        QTest::newRow("http is not fetched") << QUrl(QStringLiteral("http://127.0.0.1:9/logo.png"))
                                             << QSize();
        // clang-format on
    }
    void loadLogo()
    {
        QFETCH(QUrl, url);
        QFETCH(QSize, size);
        const QImage image = patterns::loadLogo(url);
        QCOMPARE(image.isNull(), size.isEmpty());
        if (!size.isEmpty())
            QCOMPARE(image.size(), size);
    }

    void loadLogoPlainPathText()
    {
        // No scheme: the URL's text is the file name.
        QTemporaryDir dir;
        QImage png(8, 6, QImage::Format_RGB32);
        png.fill(Qt::blue);
        const QString path = dir.filePath(QStringLiteral("plain.png"));
        QVERIFY(png.save(path));
        QCOMPARE(patterns::loadLogo(QUrl(path)).size(), QSize(8, 6));
    }
};

HLR_TEST_MAIN(TestPatterns)
#include "tst_patterns.moc"
