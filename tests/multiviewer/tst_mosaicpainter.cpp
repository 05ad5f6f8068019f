/*
 * Paints hand-made snapshots of the wall and checks the result pixel by pixel, with no network or
 * running application. Small builders make flat frames, tiles and grids, paint() runs the painter
 * on a thread of its own, and the tests then probe single pixels or count the rows of an area that
 * match a colour. Expected places come partly from worked numbers and partly from the painter's
 * own static geometry functions, which some tests check against fixed values first. Probes sit a
 * pixel or more away from edges that fall between pixels, since antialiasing blends those.
 */
#include "OverlayProbes.h"
#include "TestEnvironment.h"

#include "multiviewer/FontFamilies.h"
#include "multiviewer/FrameScaler.h"
#include "multiviewer/MeterScale.h"
#include "multiviewer/MosaicPainter.h"
#include "multiviewer/TileOverlays.h"
#include "picture/Patterns.h"
#include "tally/TallyPalette.h"
#include "threads/LoopThread.h"

#include <QPainter>

#include <cmath>
#include <cstring>

namespace {

// One fixed moment for each paint, so that a painted clock can be compared with a clock drawn
// separately.
const QDateTime kNow(QDate(2025, 6, 3), QTime(10, 42, 17));

// A flat UYVY picture; a limited-range colour given as Y, U, V.
QVideoFrame uyvyFrame(QSize size, int y, int u, int v)
{
    // The format names no colour space, so the choice of matrix is left to the painting code;
    // colourConversion() pins that choice by the number of lines.
    QVideoFrameFormat format(size, QVideoFrameFormat::Format_UYVY);
    QVideoFrame frame(format);
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    // The stride comes from the frame because rows may be padded beyond two bytes per pixel.
    const int stride = frame.bytesPerLine(0);
    for (int row = 0; row < size.height(); ++row) {
        uchar *p = frame.bits(0) + row * stride;
        // Four bytes carry two pixels, so an odd width is rounded up: 333 pixels take 167 pairs,
        // and the last pixel gets its own brightness and colour too.
        for (int x = 0; x < (size.width() + 1) / 2; ++x) {
            p[4 * x] = uchar(u);
            p[4 * x + 1] = uchar(y);
            p[4 * x + 2] = uchar(v);
            p[4 * x + 3] = uchar(y);
        }
    }
    frame.unmap();
    return frame;
}

// Writes blue, green, red, alpha in that byte order, so it suits just the four-byte BGRA and BGRX
// formats. The colour is stored as given, not multiplied by alpha. An invalid frame comes back if
// mapping fails.
QVideoFrame rgbFrame(QSize size, QVideoFrameFormat::PixelFormat format, QRgb colour, int alpha = 255)
{
    QVideoFrame frame{QVideoFrameFormat(size, format)};
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int row = 0; row < size.height(); ++row) {
        uchar *p = frame.bits(0) + row * frame.bytesPerLine(0);
        for (int x = 0; x < size.width(); ++x) {
            p[4 * x] = uchar(qBlue(colour));
            p[4 * x + 1] = uchar(qGreen(colour));
            p[4 * x + 2] = uchar(qRed(colour));
            p[4 * x + 3] = uchar(alpha);
        }
    }
    frame.unmap();
    return frame;
}

// A source, a connection and a picture are three separate facts in a tile. This sets all three,
// and a test then takes back the one it wants missing, for example connected = false for a lost
// signal.
MosaicTile liveTile(const QVideoFrame &frame, const QString &name = QStringLiteral("CAM"))
{
    MosaicTile t;
    t.displayName = name;
    t.hasSource = true;
    t.connected = true;
    t.frame = frame;
    return t;
}

// Tiles fill the grid row by row: in a 2 × 2 grid tile 1 is at the top right and tile 2 at the
// bottom left. The list may be shorter than the grid. Labels are off by default, so no band covers
// the top of the cells.
MosaicSnapshot grid(int cols, int rows, QList<MosaicTile> tiles, bool labels = false)
{
    MosaicSnapshot s;
    s.cols = cols;
    s.rows = rows;
    for (int c = 0; c < cols; ++c)
        s.colFractions.append(1.0 / cols);
    for (int r = 0; r < rows; ++r)
        s.rowFractions.append(1.0 / rows);
    s.tiles = std::move(tiles);
    s.showLabels = labels;
    return s;
}

// The tolerance holds per channel and includes its limit; alpha is ignored. The default of 2
// leaves room for rounding in colour conversion and scaling.
bool near(QRgb a, QRgb b, int tolerance = 2)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// A macro rather than a function, so that a failure is reported at the caller's line and returns
// from the test itself. It names its arguments more than once, so they must have no side effects.
// The mask drops alpha from the message.
#define QCOMPARE_RGB(actual, expected)                                                                                 \
    QVERIFY2(near(actual, expected), qPrintable(QStringLiteral("#%1 instead of #%2")                                   \
                                                    .arg(actual & 0xffffff, 6, 16, QLatin1Char('0'))                   \
                                                    .arg(expected & 0xffffff, 6, 16, QLatin1Char('0'))))

// The "PAS DE SIGNAL" colour over black.
bool looksLikeNoSignal(QRgb c)
{
    // The words are drawn in (255, 60, 60) at alpha 210, which over black gives about (210, 49,
    // 49): red is above 120, 49 is below 210 / 3 + 10 = 80, and green and blue agree. Half-covered
    // edge pixels, with red near 105, don't count. The red status dot matches as well, so searches
    // must leave the band out.
    return qRed(c) > 120 && qGreen(c) < qRed(c) / 3 + 10 && std::abs(qGreen(c) - qBlue(c)) < 12;
}

// Rows of `rect` that hold at least one pixel matching `match`.
template<typename Match>
QList<int> rowsWith(const QImage &image, const QRect &rect, Match match)
{
    // A row is entered once, at its first match, and from top to bottom, so first() and last() are
    // the upper and lower ends of what was found. The rectangle must lie inside the image, since
    // reading a pixel outside it is not defined.
    QList<int> rows;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            if (match(image.pixel(x, y))) {
                rows.append(y);
                break;
            }
        }
    }
    return rows;
}

// Paints on a thread of its own, as the mosaic's sender does.
QImage paint(MosaicPainter &painter, const MosaicSnapshot &snapshot)
{
    QImage image;
    LoopThread thread;
    // The lambda works on this function's locals by reference, so the join must come before the
    // return. copy() makes a deep copy: an image already returned stays as it is when the same
    // painter paints again.
    thread.start("test-paint", [&] { image = painter.paint(snapshot, kNow).copy(); });
    thread.join();
    return image;
}

// Limited-range brightness runs from 16 to 235: (180 - 16) × 255 / 219 = 190.96, so 191 or 0xbf in
// each channel.
constexpr QRgb kWhite709 = 0xffbfbfbf; // Y 180, the probe's white bar

} // namespace

// Many numbers below rest on one text size s. In a full cell of 720 lines s is 28.8; the band is
// 1.8 × s = 51.84 high, and the status dot is 0.55 × s = 15.84 wide and starts s / 2 = 14.4 from
// the left. A slot ending in _data supplies the rows for the test of the same name, which runs
// once per row.
class TestMosaicPainter : public QObject
{
    Q_OBJECT

private slots:
    void gap_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("gap");
        // clang-format off
        QTest::newRow("720") << 720 << 2;
        QTest::newRow("1080") << 1080 << 3;
        QTest::newRow("1440") << 1440 << 4;
        QTest::newRow("2160") << 2160 << 7;
        // Shows the lower limit: in proportion to 720 lines, 240 lines would get less than one
        // pixel, yet the gap stays at 2.
        QTest::newRow("small") << 240 << 2;
        // clang-format on
    }
    void gap()
    {
        QFETCH(int, height);
        QFETCH(int, gap);
        QCOMPARE(MosaicPainter::gap(height), gap);
    }

    // 2 × 2 at 1080p: gap 3, cells 958.5 × 538.5, the second column at 961.5.
    void twoByTwoGeometry()
    {
        // The gap is taken off before the rest is shared out: (1920 - 3) × 0.5 = 958.5 wide and
        // (1080 - 3) × 0.5 = 538.5 high. The four pictures differ in colour so that a tile in the
        // wrong cell is noticed.
        const QSize hd(1920, 1080);
        const MosaicSnapshot s = grid(2, 2,
                                      {liveTile(uyvyFrame(hd, 180, 128, 128)), liveTile(uyvyFrame(hd, 63, 193, 204)),
                                       liveTile(uyvyFrame(hd, 145, 147, 44)), liveTile(uyvyFrame(hd, 28, 212, 120))});
        const QList<QRectF> cells = MosaicPainter::cells(s, 1920, 1080);
        QCOMPARE(cells.size(), 4);
        QCOMPARE(cells.at(0), QRectF(0, 0, 958.5, 538.5));
        QCOMPARE(cells.at(1), QRectF(961.5, 0, 958.5, 538.5));
        QCOMPARE(cells.at(2), QRectF(0, 541.5, 958.5, 538.5));
        QCOMPARE(cells.at(3), QRectF(961.5, 541.5, 958.5, 538.5));

        MosaicPainter painter(1920, 1080);
        const QImage image = paint(painter, s);
        const QRgb colours[4] = {image.pixel(400, 300), image.pixel(1400, 300), image.pixel(400, 800),
                                 image.pixel(1400, 800)};
        QCOMPARE_RGB(colours[0], kWhite709);
        // A wide tolerance on purpose: the other three must be clearly different from the white
        // one, not just off by rounding.
        for (int i = 1; i < 4; ++i)
            QVERIFY(!near(colours[i], colours[0], 30));
        // The picture fills the cell's height and is a hair narrower: 957.3 wide, centred.
        QCOMPARE_RGB(image.pixel(2, 0), colours[0]);
        // 538.5 × 16 / 9 is 957.3, so the picture runs from about x 0.6 to 957.9. Column 956 is
        // therefore fully covered, while column 0 counts as black in the list further down.
        QCOMPARE_RGB(image.pixel(956, 537), colours[0]);
        QCOMPARE_RGB(image.pixel(963, 2), colours[1]);
        QCOMPARE_RGB(image.pixel(1917, 537), colours[1]);
        QCOMPARE_RGB(image.pixel(2, 542), colours[2]);
        QCOMPARE_RGB(image.pixel(963, 1079), colours[3]);
        // The gaps are black.
        for (const QPoint p : {QPoint(959, 300), QPoint(960, 300), QPoint(400, 539), QPoint(400, 540), QPoint(960, 540),
                               QPoint(1919, 300), QPoint(0, 300)})
            QCOMPARE_RGB(image.pixel(p), qRgb(0, 0, 0));
    }

    // The sender lends memory holding whatever an earlier frame left there:
    // every pixel is painted over, letterbox bars, gaps and lost cells included.
    void paintsOverWhateverTheBufferHeld()
    {
        MosaicTile lost = liveTile(QVideoFrame(), QStringLiteral("PERDU"));
        lost.connected = false;
        MosaicTile empty;
        // Six cells but four tiles: one pillarboxed, one letterboxed, one lost, one without
        // source, and two cells that have no tile at all.
        MosaicSnapshot s = grid(3, 2,
                                {liveTile(uyvyFrame(QSize(640, 480), 180, 128, 128)),
                                 liveTile(uyvyFrame(QSize(1920, 1080), 63, 193, 204)), lost, empty},
                                true);
        // Three columns leave 1276 pixels after two gaps of 2. The first cell is 638 × 359, wider
        // than its 4:3 picture; the second is 382.8 × 359, taller than its 16:9 picture. Both
        // kinds of bars thus occur.
        s.colFractions = {0.5, 0.3, 0.2};
        MosaicPainter painter(1280, 720, 0);
        // The same snapshot goes into a black buffer and a pink one. A pixel the painter leaves
        // out stays black in one and pink in the other, so comparing the two whole images finds it
        // wherever it is.
        QImage pictures[2] = {QImage(1280, 720, QImage::Format_RGB32), QImage(1280, 720, QImage::Format_RGB32)};
        pictures[0].fill(Qt::black);
        pictures[1].fill(QColor(250, 10, 130));
        LoopThread thread;
        thread.start("test-paint", [&] {
            for (QImage &picture : pictures)
                painter.paintInto(picture, s, kNow);
        });
        thread.join();
        QCOMPARE(pictures[1], pictures[0]);
    }

    void letterboxedInAFourByThreeCell()
    {
        // Columns 0.75 and 0.25 of 1917 pixels: the first cell is 1437.75 × 1080, about 4:3.
        MosaicSnapshot s = grid(2, 1, {liveTile(uyvyFrame(QSize(1920, 1080), 180, 128, 128))});
        // The width decides here: 1437.75 × 9 / 16 = 808.73 lines, less than the 1080 available,
        // and the rest is split evenly above and below.
        s.colFractions = {0.75, 0.25};
        const QRectF target = MosaicPainter::fitted(MosaicPainter::cells(s, 1920, 1080).at(0), QSizeF(1920, 1080));
        QCOMPARE(target.width(), 1437.75);
        QCOMPARE(target.height(), 808.734375);
        QCOMPARE(target.top(), (1080 - 808.734375) / 2);

        MosaicPainter painter(1920, 1080);
        const QImage image = paint(painter, s);
        QCOMPARE_RGB(image.pixel(1, 540), kWhite709);
        QCOMPARE_RGB(image.pixel(1436, 540), kWhite709);
        // The picture runs from y 135.6 to 944.4. Rows 137 and 942 must be inside it, 134 and 945
        // outside.
        QCOMPARE_RGB(image.pixel(700, 137), kWhite709);
        QCOMPARE_RGB(image.pixel(700, 942), kWhite709);
        QCOMPARE_RGB(image.pixel(700, 134), qRgb(0, 0, 0));
        QCOMPARE_RGB(image.pixel(700, 945), qRgb(0, 0, 0));
        QCOMPARE_RGB(image.pixel(700, 5), qRgb(0, 0, 0));
    }

    void pillarboxedInATallCell()
    {
        // The bars lie above and below: the picture spans y 180.3 to 539.7, so rows 175 and 545
        // are in them. The second cell has no tile.
        const MosaicSnapshot s = grid(2, 1, {liveTile(uyvyFrame(QSize(1280, 720), 180, 128, 128))});
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, s);
        // Cell 639 × 720: the picture is 639 × 359.4, centred vertically.
        QCOMPARE_RGB(image.pixel(320, 360), kWhite709);
        QCOMPARE_RGB(image.pixel(320, 175), qRgb(0, 0, 0));
        QCOMPARE_RGB(image.pixel(320, 545), qRgb(0, 0, 0));
    }

    void colourConversion_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("y");
        QTest::addColumn<int>("u");
        QTest::addColumn<int>("v");
        QTest::addColumn<QRgb>("rgb");
        // The probe's bars are BT.709; pictures of 576 lines or fewer are BT.601.
        // clang-format off
        QTest::newRow("709 yellow") << QSize(1280, 720) << 168 << 44 << 136 << qRgb(191, 191, 0);
        QTest::newRow("709 cyan") << QSize(1280, 720) << 145 << 147 << 44 << qRgb(0, 191, 191);
        QTest::newRow("709 red") << QSize(1280, 720) << 51 << 109 << 212 << qRgb(191, 0, 0);
        QTest::newRow("709 blue") << QSize(1280, 720) << 28 << 212 << 120 << qRgb(0, 0, 191);
        QTest::newRow("video black") << QSize(1280, 720) << 16 << 128 << 128 << qRgb(0, 0, 0);
        // (254 - 16) × 255 / 219 is 277, past the end of a byte. It has to stop at 255; wrapping
        // round would turn the brightest white nearly black.
        QTest::newRow("super-white clips") << QSize(1280, 720) << 254 << 128 << 128 << qRgb(255, 255, 255);
        // 576 lines is the tallest picture still read as BT.601, so this row holds the border
        // between the two matrices.
        QTest::newRow("601 red") << QSize(1024, 576) << 81 << 90 << 240 << qRgb(255, 0, 0);
        QTest::newRow("601 green") << QSize(640, 360) << 145 << 54 << 34 << qRgb(0, 255, 0);
        // The last pixel has no partner in its pair. With U and V at 128 the colour is neutral, so
        // the result doesn't depend on which matrix a 187-line picture gets.
        QTest::newRow("odd width") << QSize(333, 187) << 180 << 128 << 128 << qRgb(191, 191, 191);
        // clang-format on
    }
    void colourConversion()
    {
        QFETCH(QSize, size);
        QFETCH(int, y);
        QFETCH(int, u);
        QFETCH(int, v);
        QFETCH(QRgb, rgb);
        const QVideoFrame frame = uyvyFrame(size, y, u, v);
        // Without this check a frame that could not be mapped would show up later as a wrong
        // colour.
        QVERIFY(frame.isValid());
        MosaicPainter painter(640, 360);
        const QImage image = paint(painter, grid(1, 1, {liveTile(frame)}));
        QCOMPARE_RGB(image.pixel(320, 180), rgb);
        // A second probe close to the left edge, where scaling reads the first columns of the
        // source.
        QCOMPARE_RGB(image.pixel(3, 180), rgb);
    }

    void rgbPictures_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<QRgb>("expected");
        // clang-format off
        QTest::newRow("BGRX") << int(QVideoFrameFormat::Format_BGRX8888) << 0 << qRgb(200, 100, 50);
        QTest::newRow("BGRA opaque") << int(QVideoFrameFormat::Format_BGRA8888) << 255 << qRgb(200, 100, 50);
        // Alpha is applied once, over the black of the cell: 200 × 128 / 255 = 100, 100 gives 50
        // and 50 gives 25.
        QTest::newRow("BGRA half over black") << int(QVideoFrameFormat::Format_BGRA8888) << 128
                                              << qRgb(100, 50, 25);
        QTest::newRow("BGRA transparent") << int(QVideoFrameFormat::Format_BGRA8888) << 0 << qRgb(0, 0, 0);
        // clang-format on
    }
    void rgbPictures()
    {
        QFETCH(int, format);
        QFETCH(int, alpha);
        QFETCH(QRgb, expected);
        const QVideoFrame frame =
            rgbFrame(QSize(320, 180), QVideoFrameFormat::PixelFormat(format), qRgb(200, 100, 50), alpha);
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, grid(1, 1, {liveTile(frame)}));
        QCOMPARE_RGB(image.pixel(640, 360), expected);
        // The last pixel of the image: a picture enlarged four times must reach the right and
        // bottom edges with no dark line left there.
        QCOMPARE_RGB(image.pixel(1279, 719), expected);
    }

    // Bilinear scaling keeps an edge where it is, whether shrinking or enlarging.
    void edgeStaysInPlace_data()
    {
        QTest::addColumn<int>("width");
        // clang-format off
        QTest::newRow("shrink") << 2560;
        QTest::newRow("enlarge") << 320;
        QTest::newRow("same") << 1280;
        // clang-format on
    }
    void edgeStaysInPlace()
    {
        QFETCH(int, width);
        const int height = width * 9 / 16;
        QVideoFrame frame = rgbFrame(QSize(width, height), QVideoFrameFormat::Format_BGRX8888, qRgb(0, 0, 0));
        // ReadWrite keeps the black written by rgbFrame(); a write-only mapping need not, and the
        // right half would then be undefined.
        QVERIFY(frame.map(QVideoFrame::ReadWrite));
        for (int row = 0; row < height; ++row) // left half white
            std::memset(frame.bits(0) + row * frame.bytesPerLine(0), 0xff, size_t(width / 2) * 4);
        frame.unmap();
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, grid(1, 1, {liveTile(frame)}));
        // First, middle and last row, so that the top and bottom edges are sampled as well.
        // Columns 600 and 680 are far from the edge at 640 and must be pure.
        for (const int y : {0, 360, 719}) {
            QCOMPARE(qRed(image.pixel(600, y)), 255);
            QCOMPARE(qRed(image.pixel(680, y)), 0);
            // Enlarged four times, the last white source pixel is centred at 638 and the first
            // black one at 642, so 637 is still white and 642 already black. Sampling half a
            // source pixel too far right would bring 637 down to about 159 and fail here.
            QVERIFY(qRed(image.pixel(637, y)) > 200);
            QVERIFY(qRed(image.pixel(642, y)) < 55);
        }
    }

    void unreadablePictureLeavesTheCellBlack()
    {
        // A valid frame in a format the scaler refuses. Its planes are never written, so nothing
        // of their content may reach the image.
        QVideoFrame nv12{QVideoFrameFormat(QSize(64, 36), QVideoFrameFormat::Format_NV12)};
        MosaicPainter painter(640, 360);
        const QImage image = paint(painter, grid(1, 1, {liveTile(nv12)}));
        // Connected with a picture: no "PAS DE SIGNAL", and nothing it cannot read.
        QCOMPARE(rowsWith(image, image.rect(), [](QRgb c) { return c != qRgb(0, 0, 0); }).size(), 0);
    }

    // The strip is where the words must be, and the test also checks that they are nowhere else. A
    // clock in the lower positions (3, 4) sends the words to the top; one at the top left or in
    // the centre sends them to the bottom.
    void noSignal_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("clock");
        QTest::addColumn<int>("clockPos");
        QTest::addColumn<QRect>("strip");
        // 1280 × 720 cell, no labels. Without clock: 50-pixel text centred in the cell.
        // clang-format off
        QTest::newRow("lost, no clock") << false << false << 2 << QRect(0, 320, 1280, 80);
        QTest::newRow("connected, no picture yet") << true << false << 2 << QRect(0, 320, 1280, 80);
        // With the clock: 32-pixel text in a 57.6-pixel strip.
        QTest::newRow("clock at the bottom left: text at the top") << false << true << 3
                                                                   << QRect(0, 21, 1280, 59);
        QTest::newRow("clock at the bottom right") << false << true << 4 << QRect(0, 21, 1280, 59);
        QTest::newRow("clock at the top left: text near the bottom") << false << true << 0
                                                                     << QRect(0, 640, 1280, 59);
        QTest::newRow("clock in the centre") << false << true << 2 << QRect(0, 640, 1280, 59);
        // clang-format on
    }
    void noSignal()
    {
        QFETCH(bool, connected);
        QFETCH(bool, clock);
        QFETCH(int, clockPos);
        QFETCH(QRect, strip);
        MosaicTile t;
        t.displayName = QStringLiteral("CAM");
        t.hasSource = true;
        t.connected = connected;
        t.showClock = clock;
        t.clockPos = clockPos;
        t.clockScale = 0.22;
        const MosaicSnapshot s = grid(1, 1, {t});
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, s);
        // The clock has red parts of its own that would count as the words, so its rectangle is
        // left out of the search, with 2 more pixels on each side for antialiased edges.
        const QRectF clockRect = MosaicPainter::clockRect(QRectF(0, 0, 1280, 720), clockPos, 0.22, 0);
        QRegion outside = QRegion(image.rect()) - strip;
        if (clock)
            outside -= clockRect.toAlignedRect().adjusted(-2, -2, 2, 2);
        const QList<int> inStrip = rowsWith(image, strip, looksLikeNoSignal);
        // The fonts are 50 and 32 pixels high, so about half of that in rows shows that real text
        // is there. It also guards the next step: first() and last() must not be called on an
        // empty list.
        QVERIFY2(inStrip.size() >= (clock ? 15 : 25), qPrintable(QString::number(inStrip.size())));
        // Centred: the text's rows sit in the middle of the strip.
        const double middle = (inStrip.first() + inStrip.last()) / 2.0;
        // QRect::bottom() is the last row inside, so a strip of 80 rows from 320 has its middle at
        // (320 + 399) / 2 = 359.5.
        QVERIFY2(std::abs(middle - (strip.top() + strip.bottom()) / 2.0) < 6, qPrintable(QString::number(middle)));
        for (const QRect &r : outside)
            QCOMPARE(rowsWith(image, r, looksLikeNoSignal).size(), 0);
    }

    void tileWithoutSourceShowsOnlyItsBand()
    {
        MosaicTile t;
        t.displayName = QStringLiteral("— aucune —");
        MosaicSnapshot s = grid(1, 1, {t}, true);
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, s);
        // s = 2.4 × 12 = 28.8, band 51.84: a red dot at x 14.4 + 7.92, and the name after it.
        QCOMPARE_RGB(image.pixel(22, 26), qRgb(255, 69, 69));
        // The search starts at x 40, past the dot, which ends near 30, so bright pixels found here
        // belong to the name.
        QVERIFY(!rowsWith(image, QRect(40, 0, 300, 52), [](QRgb c) { return qGray(c) > 150; }).isEmpty());
        // From below the band to the last row all is black: a tile without a source is not a lost
        // one and gets no words about its signal.
        QCOMPARE(rowsWith(image, QRect(0, 53, 1280, 667), [](QRgb c) { return c != qRgb(0, 0, 0); }).size(), 0);
    }

    // The switcher's tally in the published wall: bars along each cell's sides,
    // over picture and band, and the text tally behind the name.
    void tallyBarsAndBand()
    {
        MosaicTile lit = liveTile(uyvyFrame(QSize(1280, 720), 180, 128, 128), QStringLiteral("CAM 1"));
        lit.tallyLeft = QColor(230, 30, 30);
        lit.tallyRight = QColor(30, 200, 60);
        lit.tallyText = QColor(255, 176, 0);
        MosaicTile dark = lit;
        // Transparent stands for an unlit tally. The two tiles are otherwise equal, so a
        // difference between the cells comes from the tally.
        dark.tallyLeft = dark.tallyRight = dark.tallyText = Qt::transparent;
        MosaicSnapshot s = grid(2, 1, {lit, dark}, true);
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, s);
        const QList<QRectF> cells = MosaicPainter::cells(s, 1280, 720);
        // Cell 638.5 × 720: bars of 2.5 % of 638.5, 16 pixels; band 51.84 high.
        const int left = int(cells[0].left());
        const int right = int(cells[0].right());
        // Row 5 lies inside the band, which shows that the bar is drawn over it. Column 15 is the
        // last of the 16 the bar takes, and column 17 is picture again.
        QCOMPARE_RGB(image.pixel(left + 1, 5), qRgb(230, 30, 30));
        QCOMPARE_RGB(image.pixel(left + 15, 360), qRgb(230, 30, 30));
        QCOMPARE_RGB(image.pixel(left + 17, 360), kWhite709);
        // Row 700 is far below the picture, so the bar has to run the full height of the cell and
        // not just beside the picture.
        QCOMPARE_RGB(image.pixel(right - 2, 700), qRgb(30, 200, 60));
        QCOMPARE_RGB(image.pixel(right - 17, 360), kWhite709);
        // A free spot of the band, right of the short name. The lit band shows the tally colour
        // unmixed, while the other cell's stays dark.
        QCOMPARE_RGB(image.pixel(int(cells[0].center().x()) + 150, 5), qRgb(255, 176, 0));
        // The other cell keeps its plain band and no bar.
        QCOMPARE_RGB(image.pixel(int(cells[1].left()) + 1, 360), kWhite709);
        QCOMPARE_RGB(image.pixel(int(cells[1].right()) - 2, 360), kWhite709);
        const QRgb band = image.pixel(int(cells[1].center().x()) + 150, 5);
        QVERIFY2(qRed(band) < 120 && qGreen(band) < 120, qPrintable(QString::number(band, 16)));
    }

    // 1 × 1 with both bars lit: the bars lie beside the status dot, the picture
    // and the meter, not over them.
    void tallyBarsBesideTheContent()
    {
        MosaicTile t = liveTile(uyvyFrame(QSize(1280, 720), 180, 128, 128), QStringLiteral("CAM 1"));
        t.tallyLeft = t.tallyRight = QColor(230, 30, 30);
        t.levels = {-3.0, -3.0};
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, grid(1, 1, {t}, true));
        // 18 is 2.5 % of 720, which agrees with 16 pixels for a cell 639 wide and 720 high: the
        // shorter side counts. A wide cell therefore doesn't get thicker bars.
        const int bar = tallypalette::barWidth(1280, 720);
        QCOMPARE(bar, 18);
        QCOMPARE(MosaicPainter::contentRect(QRectF(0, 0, 1280, 720), t), QRectF(bar, 0, 1280 - 2 * bar, 720));
        QCOMPARE_RGB(image.pixel(bar - 1, 360), qRgb(230, 30, 30));
        QCOMPARE_RGB(image.pixel(1280 - bar, 360), qRgb(230, 30, 30));
        // s = 28.8: the dot starts s / 2 right of the bar, whole.
        int dot = -1;
        // Finds the dot's first green column. It should start at 18 + 14.4 = 32.4. Had the dot
        // stayed at 14.4 from the cell's edge, the bar would cover its left part and green would
        // begin at 18, below the limit of 30. No dot at all leaves -1, which fails too.
        for (int x = 0; x < 200 && dot < 0; ++x) {
            if (near(image.pixel(x, 26), qRgb(51, 221, 85), 30))
                dot = x;
        }
        QVERIFY2(dot >= bar + 12, qPrintable(QString::number(dot)));
        // The meter ends 6 pixels left of the right bar.
        const int meterRow = 400;
        // The picture is flat white, so one column of another colour in this range is enough to
        // show that the meter is there.
        bool meter = false;
        for (int x = 1280 - bar - 40; x < 1280 - bar - 6; ++x)
            meter = meter || !near(image.pixel(x, meterRow), kWhite709, 10);
        QVERIFY(meter);
        // The five columns between the meter and the right bar must still be picture, so the meter
        // neither touches the bar nor slides under it.
        for (int x = 1280 - bar - 5; x < 1280 - bar; ++x)
            QCOMPARE_RGB(image.pixel(x, meterRow), kWhite709);
    }

    // A lost source on programme reads as lost: grey stripes over its cell,
    // "SIGNAL PERDU" on a black plate and a near-white frame, none of them red.
    void lostOnProgrammeReadsAsLost()
    {
        MosaicTile t;
        t.displayName = QStringLiteral("CAM 1");
        t.hasSource = true;
        t.tallyLeft = t.tallyRight = t.tallyText = QColor(230, 30, 30);
        t.alarmText = QStringLiteral("SIGNAL PERDU");
        t.alarmColour = QColor(0xff, 0x3b, 0x30);
        t.lostAlarm = true;
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, grid(1, 1, {t}, true));
        const int bar = tallypalette::barWidth(1280, 720);
        // Counts along row 600, well below the words in the middle. The ends of the row are left
        // out because the tally bars there are red. Blended pixels at the stripes' edges fall in
        // neither count, so 300 of each is asked for, not an exact share.
        int grey = 0, dark = 0, red = 0;
        for (int x = bar + 10; x < 1280 - bar - 40; ++x) {
            const QRgb c = image.pixel(x, 600);
            grey += near(c, qRgb(0x5c, 0x5c, 0x5c), 4);
            dark += near(c, qRgb(0, 0, 0), 4);
            red += qRed(c) > 180 && qGreen(c) < 100;
        }
        QVERIFY2(grey > 300 && dark > 300, qPrintable(QStringLiteral("%1 grey, %2 dark").arg(grey).arg(dark)));
        QCOMPARE(red, 0);
        // The frame starts right beside the tally bar, not at the cell's edge. It is near-white
        // although the tile's alarm colour is red, so it stands out from a red tally.
        QCOMPARE_RGB(image.pixel(bar + 1, 600), qRgb(0xe6, 0xe6, 0xe6));
        // The words in the middle, on black.
        QVERIFY(!rowsWith(image, QRect(400, 320, 480, 80), looksLikeNoSignal).isEmpty());
        QCOMPARE_RGB(image.pixel(640 - 170, 360), qRgb(0, 0, 0));
    }

    // Connected or not decides the words; the clock only moves and shrinks them. The rows with a
    // clock make sure that the smaller strip doesn't bring a different text.
    void signalWords_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("clock");
        QTest::addColumn<QString>("words");
        QTest::newRow("lost") << false << false << QStringLiteral("SIGNAL PERDU");
        QTest::newRow("lost, clock") << false << true << QStringLiteral("SIGNAL PERDU");
        QTest::newRow("connected, no picture yet") << true << true << QStringLiteral("PAS DE SIGNAL");
    }

    // The words a tile without a picture carries, against the same words
    // drawn alone in the same place: the window's tile says the same for the
    // same state, clock or not.
    void signalWords()
    {
        QFETCH(bool, connected);
        QFETCH(bool, clock);
        QFETCH(QString, words);
        MosaicTile t;
        t.hasSource = true;
        t.connected = connected;
        t.showClock = clock;
        t.clockPos = 0; // top left: the words go to the bottom strip
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, grid(1, 1, {t}));

        // With the clock, the strip starts at 0.89 × 720 = 640.8 and is 57.6 high, with a font of
        // int(32.4) = 32 pixels. Without it the whole cell is used, with int(50.4) = 50 pixels.
        const QRectF area = clock ? QRectF(0, 0.89 * 720, 1280, 0.08 * 720) : QRectF(0, 0, 1280, 720);
        QFont font = FontFamilies::forMosaic(int(720 * (clock ? 0.045 : 0.07)));
        font.setWeight(QFont::Bold);
        QImage reference(image.size(), QImage::Format_RGB32);
        reference.fill(Qt::black);
        {
            QPainter p(&reference);
            p.setRenderHint(QPainter::Antialiasing, true);
            p.setFont(font);
            p.setPen(QColor(255, 60, 60, 210));
            p.drawText(area, Qt::AlignCenter, words);
        }
        // Counts the pixels drawn in both images against those drawn in at least one. Centred
        // words of another length shift their letters, so the wrong text would overlap far less
        // than the 90 % asked for.
        int both = 0, either = 0;
        // toAlignedRect() rounds outwards, so the result is cut to the image before its pixels are
        // read.
        const QRect pixels = area.toAlignedRect() & image.rect();
        for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
            for (int x = pixels.left(); x <= pixels.right(); ++x) {
                const bool drawn = looksLikeNoSignal(image.pixel(x, y));
                const bool wanted = looksLikeNoSignal(reference.pixel(x, y));
                both += drawn && wanted;
                either += drawn || wanted;
            }
        }
        // If nothing were drawn in either image, the next check would read 0 >= 0 and pass, so an
        // empty result has to fail here.
        QVERIFY(either > 0);
        QVERIFY2(both >= 0.9 * either,
                 qPrintable(QStringLiteral("\"%1\": %2 of %3 pixels alike").arg(words).arg(both).arg(either)));
    }

    void bandTextReads_data()
    {
        QTest::addColumn<int>("colour");
        QTest::addColumn<int>("brightness");
        // Makes a row for each pairing of the three colours with each brightness from 1 up, named
        // so that a failure tells which band was hard to read.
        for (int c = 1; c <= 3; ++c) {
            for (int b = 1; b <= tally::MaxBrightness; ++b)
                QTest::addRow("colour %d, brightness %d", c, b) << c << b;
        }
    }

    // The name and the timecode on a lit band read at 4.5:1 at least, whatever
    // the colour and the brightness of the band.
    void bandTextReads()
    {
        QFETCH(int, colour);
        QFETCH(int, brightness);
        const QColor lit = tallypalette::colour(tally::Colour(colour), brightness);
        MosaicTile t = liveTile(uyvyFrame(QSize(1280, 720), 180, 128, 128), QStringLiteral("CAM 1 PLATEAU"));
        t.timecode = QStringLiteral("10:42:17:05");
        t.tallyText = lit;
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, grid(1, 1, {t}, true));
        // s = 28.8, band 51.84: the name after the dot from x 44, the timecode at the right.
        const auto best = [&](const QRect &rect) {
            // Starts at 1, the contrast of a colour with itself, and keeps the highest value
            // found. The solid core of a letter gives the text's true contrast; its blended edges
            // would give less.
            double ratio = 1;
            for (int y = rect.top(); y <= rect.bottom(); ++y) {
                for (int x = rect.left(); x <= rect.right(); ++x)
                    ratio = std::max(ratio, tallypalette::contrast(lit, QColor(image.pixel(x, y))));
            }
            return ratio;
        };
        // The contrasts are measured against the colour asked for, so the band must first be shown
        // to have exactly that colour.
        QCOMPARE_RGB(image.pixel(640, 2), lit.rgb());
        // This area starts right of the dot, which ends near x 30, so the dot's own contrast can't
        // stand in for the name's.
        const double name = best(QRect(46, 4, 400, 44));
        const double timecode = best(QRect(900, 4, 360, 44));
        QVERIFY2(name >= 4.5, qPrintable(QString::number(name)));
        QVERIFY2(timecode >= 4.5, qPrintable(QString::number(timecode)));
    }

    // The published wall shows what the window shows: each tile's meter (one
    // bar per channel, in the meter's zone colours up to its level, its held
    // peak) and its alarms (a frame and the alarm's text in its colour). A
    // tile without audio or alarm gets neither.
    void meterAndAlarmAsOnTheTile()
    {
        // Y 16 is video black, so both pictures are black and the colours found come from the
        // meter and the alarm.
        MosaicTile loud = liveTile(uyvyFrame(QSize(1280, 720), 16, 128, 128), QStringLiteral("CAM 1"));
        loud.levels = {-3.0, -30.0};
        loud.peaks = {-1.0, -25.0};
        loud.alarmText = QStringLiteral("IMAGE FIGÉE");
        loud.alarmColour = QColor(0xff, 0x95, 0x00);
        MosaicTile quiet = liveTile(uyvyFrame(QSize(1280, 720), 16, 128, 128), QStringLiteral("CAM 2"));
        MosaicSnapshot s = grid(2, 1, {loud, quiet}, true);
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, s);
        const QList<QRectF> cells = MosaicPainter::cells(s, 1280, 720);
        const double band = MosaicPainter::bandHeight(s, cells[0].height());

        // The bar count is part of the question: two channels give a rectangle, none gives a null
        // one, which is how a tile without audio gets no meter.
        const QRectF meter = MosaicPainter::meterRect(cells[0], 2, band);
        QVERIFY(!meter.isNull());
        QVERIFY(MosaicPainter::meterRect(cells[1], 0, band).isNull());
        // The scale's position is measured upwards from the bottom, over the height less one, so
        // that position 1 would still land on the meter's top row.
        const double span = meter.height() - 1;
        const auto at = [&](int bar, double db) {
            // Bars repeat every 6 pixels, and 2 more leads into the bar, off its edge: bar 1 is
            // read at 8 pixels from the meter's left.
            return image.pixel(int(meter.x() + bar * 6 + 2), int(meter.bottom() - span * MeterScale::position(db)));
        };
        QCOMPARE_RGB(at(0, -50), MeterScale::lowColour().rgb());
        QCOMPARE_RGB(at(0, -15), MeterScale::midColour().rgb());
        QCOMPARE_RGB(at(0, -5), MeterScale::highColour().rgb());
        QCOMPARE_RGB(at(1, -50), MeterScale::lowColour().rgb());
        // The second channel is lit up to -30 and holds its peak at -25, so at -25 there is a lone
        // mark in that level's zone colour, with backdrop below it at -27 and above it at -12.
        QCOMPARE_RGB(at(1, -25), MeterScale::colour(-25).rgb()); // the held peak, above the level
        QVERIFY2(qGreen(at(1, -27)) < 40, "between the level and the peak: the backdrop");
        QVERIFY2(qGreen(at(1, -12)) < 40, "above the level: the backdrop");
        // The same place in the other cell: the picture (black).
        QCOMPARE_RGB(image.pixel(int(cells[1].right() - 8), int(meter.center().y())), qRgb(0, 0, 0));

        const int frame = MosaicPainter::alarmFrameWidth(cells[0].width());
        // Read in the middle of the frame's width, at half height, where neither the band nor the
        // alarm's text reaches.
        QCOMPARE_RGB(image.pixel(int(cells[0].left()) + frame / 2, 360), qRgb(0xff, 0x95, 0x00));
        QCOMPARE_RGB(image.pixel(int(cells[1].left()) + frame / 2, 360), qRgb(0, 0, 0));
        const auto orange = [](QRgb c) { return near(c, qRgb(0xff, 0x95, 0x00), 6); };
        // 120 pixels around the cell's middle, from 4 pixels below the band. The frame is also
        // orange but runs along the cell's edge, outside this area.
        const QRect underBand(int(cells[0].center().x()) - 60, int(band) + 4, 120, 24);
        QVERIFY2(rowsWith(image, underBand, orange).size() >= 8, "the alarm's text under the band");
        // The same area moved by the distance between the two cells, so the quiet tile is searched
        // in exactly the corresponding place.
        QVERIFY(rowsWith(image, underBand.translated(int(cells[1].x() - cells[0].x()), 0), orange).isEmpty());
    }

    // The tile's loudness, in its colour, left of the meter at the cell's
    // foot; a tile that shows none gets nothing there.
    void loudnessBesideTheMeter()
    {
        MosaicTile shown = liveTile(uyvyFrame(QSize(1280, 720), 16, 128, 128), QStringLiteral("CAM 1"));
        shown.levels = {-20.0, -20.0};
        shown.loudnessText = QStringLiteral("−23,4 LUFS");
        shown.loudnessColour = QColor(0x22, 0xcc, 0x44);
        // A copy that keeps the levels, so both cells have a meter at the same place and only the
        // loudness differs.
        MosaicTile none = shown;
        none.loudnessText.clear();
        MosaicSnapshot s = grid(2, 1, {shown, none}, true);
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, s);
        const QList<QRectF> cells = MosaicPainter::cells(s, 1280, 720);
        const double band = MosaicPainter::bandHeight(s, cells[0].height());
        const QRectF meter = MosaicPainter::meterRect(cells[0], 2, band);
        // Ends 2 pixels left of the meter and 4 above the cell's foot, so the meter's own colours
        // are not counted as text.
        const QRect foot(int(meter.left()) - 120, int(cells[0].bottom()) - 40, 118, 36);
        // The wide tolerance takes in letter pixels that are partly blended with the backdrop.
        const auto green = [](QRgb c) { return near(c, qRgb(0x22, 0xcc, 0x44), 40); };
        QVERIFY2(rowsWith(image, foot, green).size() >= 6, "the loudness left of the meter");
        QVERIFY(rowsWith(image, foot.translated(int(cells[1].x() - cells[0].x()), 0), green).isEmpty());
    }

    // Over a white picture the loudness still reads: its backdrop darkens the
    // picture enough for the reddest of its colours to stand at 4.5:1.
    void loudnessReadsOnWhite()
    {
        // Y 235 is the limited range's white and becomes 255, the hardest ground for light text on
        // a see-through backdrop.
        MosaicTile tile = liveTile(uyvyFrame(QSize(1280, 720), 235, 128, 128), QStringLiteral("CAM 1"));
        tile.levels = {-20.0, -20.0};
        tile.loudnessText = QStringLiteral("−18,1 LUFS");
        tile.loudnessColour = QColor(0xff, 0x30, 0x30);
        MosaicSnapshot s = grid(1, 1, {tile}, true);
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, s);
        const QList<QRectF> cells = MosaicPainter::cells(s, 1280, 720);
        const double band = MosaicPainter::bandHeight(s, cells[0].height());
        const QRectF meter = MosaicPainter::meterRect(cells[0], 2, band);
        // Inside the box, right of its text, half-way up.
        const QRgb backdrop = image.pixel(int(meter.left() - 4 - 2), int(cells[0].bottom() - 6 - 8));
        // The relative luminance of WCAG: each channel is made linear first, then weighted by how
        // bright the eye sees it.
        const auto luminance = [](QRgb c) {
            const auto linear = [](int v) {
                const double x = v / 255.0;
                return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * linear(qRed(c)) + 0.7152 * linear(qGreen(c)) + 0.0722 * linear(qBlue(c));
        };
        // The text's luminance is about 0.236, so 4.5:1 needs a backdrop of at most 0.286 / 4.5 -
        // 0.05 = 0.0135, a grey of about 30 out of 255. The white picture has to be darkened at
        // least that far.
        const double contrast = (luminance(tile.loudnessColour.rgb()) + 0.05) / (luminance(backdrop) + 0.05);
        QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1:1 on #%2").arg(contrast, 0, 'f', 2)
                                                 .arg(backdrop & 0xffffff, 6, 16, QLatin1Char('0'))));
    }

    // On the LU scale the meter gains a last bar, the loudness in its colour, up
    // to where the scale puts it; the channels' bars stay where they were.
    void loudnessBarOnTheLuScale()
    {
        MosaicTile tile = liveTile(uyvyFrame(QSize(1280, 720), 16, 128, 128), QStringLiteral("CAM 1"));
        tile.levels = {-40.0, -40.0};
        tile.loudnessText = QStringLiteral("+0,6 LU");
        tile.loudnessColour = QColor(0xff, 0x30, 0x30);
        // A place on the meter's own scale, not the LU value in the text: the bar is lit at -30
        // and dark at -15.
        tile.loudnessBar = -20.0;
        QCOMPARE(MosaicPainter::meterBars(tile), 3);
        MosaicSnapshot s = grid(1, 1, {tile}, true);
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, s);
        const QRectF cell = MosaicPainter::cells(s, 1280, 720).at(0);
        // Asked for three bars, as counted above. The probes count bars from the meter's left
        // edge, so a rectangle for another count would make them read the wrong columns.
        const QRectF meter = MosaicPainter::meterRect(cell, 3, MosaicPainter::bandHeight(s, cell.height()));
        const double span = meter.height() - 1;
        const auto at = [&](int bar, double db) {
            return image.pixel(int(meter.x() + bar * 6 + 2), int(meter.bottom() - span * MeterScale::position(db)));
        };
        QCOMPARE_RGB(at(2, -30), qRgb(0xff, 0x30, 0x30));
        QVERIFY2(qRed(at(2, -15)) < 40, "above the loudness: the backdrop");
        QCOMPARE_RGB(at(0, -50), MeterScale::lowColour().rgb());
        // The channels stand at -40 and the loudness bar at -20. A channel column lit at -30 would
        // mean that the loudness had spilled into it.
        QVERIFY2(qGreen(at(1, -30)) < 40, "a channel's bar stops at its level");
    }

    void bandOverThePicture()
    {
        MosaicTile live = liveTile(uyvyFrame(QSize(1280, 720), 180, 128, 128), QStringLiteral("Plateau"));
        MosaicTile lost = live;
        lost.connected = false;
        MosaicSnapshot s = grid(2, 1, {live, lost}, true);
        s.labelColor = QColor(255, 255, 0);
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, s);
        // Cell 639 × 720, s = 28.8, band 51.84; picture from y 180.3 to 539.7.
        const QList<QRectF> cells = MosaicPainter::cells(s, 1280, 720);
        // The dot is centred in the band's height: (51.84 - 15.84) / 2 = 18, so its centre is
        // 25.92 down and 22.32 from the cell's left. Green means connected and red lost, at the
        // same place in both cells.
        const QRectF dot0(cells[0].x() + 14.4, (51.84 - 15.84) / 2, 15.84, 15.84);
        QCOMPARE_RGB(image.pixel(dot0.center().toPoint()), qRgb(51, 221, 85));
        const QRectF dot1(cells[1].x() + 14.4, (51.84 - 15.84) / 2, 15.84, 15.84);
        QCOMPARE_RGB(image.pixel(dot1.center().toPoint()), qRgb(255, 69, 69));
        // The name in the label colour, after the dot.
        QVERIFY(!rowsWith(image, QRect(45, 0, 400, 52), [](QRgb c) {
                     return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 60;
                 }).isEmpty());
        // The band sits over the top of a tall picture in a full-height cell.
        MosaicSnapshot tall = grid(1, 1, {liveTile(uyvyFrame(QSize(720, 1280), 180, 128, 128))}, true);
        const QImage over = paint(painter, tall);
        // The band is black at alpha 140 of 255, so 115 / 255 of the picture shows through: 191
        // becomes 86. Row 40 is under the band, row 60 just past it at the picture's full
        // brightness.
        const int dimmed = qRound(191 * (1 - 140 / 255.0));
        QCOMPARE_RGB(over.pixel(640, 40), qRgb(dimmed, dimmed, dimmed));
        QCOMPARE_RGB(over.pixel(640, 60), kWhite709);
    }

    void longNameIsElided()
    {
        // 200 wide letters can't fit in a cell of 318.5 pixels. The tile has no source, so the
        // band holds nothing but the dot and the name.
        MosaicTile t = liveTile(QVideoFrame(), QString(200, QLatin1Char('W')));
        t.connected = false;
        t.hasSource = false;
        MosaicSnapshot s = grid(4, 1, {t}, true);
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, s);
        const QRectF cell = MosaicPainter::cells(s, 1280, 720).at(0);
        // Nothing of the name spills past the cell, which keeps 2.5 × s free.
        QCOMPARE(rowsWith(image, QRect(int(cell.right()) + 1, 0, 10, 52), [](QRgb c) { return qGray(c) > 100; }).size(),
                 0);
        // The name must also come close to the edge: bright pixels are wanted between 60 and 10
        // pixels before it, so a name cut far too early fails as well.
        QVERIFY(!rowsWith(image, QRect(int(cell.right()) - 60, 0, 50, 52), [](QRgb c) {
                     return qGray(c) > 150;
                 }).isEmpty());
    }

    void clockRect_data()
    {
        QTest::addColumn<QRectF>("cell");
        QTest::addColumn<int>("pos");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("band");
        QTest::addColumn<QRectF>("expected");
        const QRectF big(0, 0, 1280, 720);
        // clang-format off
        QTest::newRow("centre") << big << 2 << 0.35 << 0.0 << QRectF(371.2, 273.984, 537.6, 172.032);
        // Away from the centre the clock keeps 10 pixels from the cell's edges, and at the top it
        // counts them from the band's lower edge: 20 + 10 = 30.
        QTest::newRow("top left under the band") << big << 0 << 0.35 << 20.0 << QRectF(10, 30, 537.6, 172.032);
        QTest::newRow("bottom right") << big << 4 << 0.35 << 20.0
                                      << QRectF(1280 - 537.6 - 10, 720 - 172.032 - 10, 537.6, 172.032);
        // A position outside 0 to 4 must still give a usable place: anything below the range goes
        // to the top, anything above it to the bottom, centred sideways in both cases.
        QTest::newRow("out of range below: top, centred") << big << -1 << 0.35 << 0.0
                                                         << QRectF(371.2, 10, 537.6, 172.032);
        QTest::newRow("out of range above: bottom, centred") << big << 9 << 0.35 << 0.0
                                                            << QRectF(371.2, 720 - 172.032 - 10, 537.6, 172.032);
        // 1.2 × 0.22 × 200 would be 52.8, too small to read, so the minimum of 96 takes over.
        QTest::newRow("small cell: at least 96") << QRectF(0, 0, 200, 100) << 2 << 0.22 << 0.0
                                                 << QRectF(52, 34.64, 96, 30.72);
        // The minimum gives way to the cell: 96 would not fit in 80 pixels, so the width stops at
        // 0.96 × 80 = 76.8.
        QTest::newRow("80 wide: 0.96 × w wins") << QRectF(0, 0, 80, 720) << 2 << 0.35 << 0.0
                                                << QRectF(1.6, 347.712, 76.8, 24.576);
        // By its width this cell would get a clock of 768 × 245.76, more than twice its height, so
        // the height sets the size instead.
        QTest::newRow("short and wide: the height rules") << QRectF(0, 0, 1280, 100) << 2 << 0.5 << 0.0
                                                          << QRectF(556, 23.12, 168, 53.76);
        // clang-format on
    }
    void clockRect()
    {
        QFETCH(QRectF, cell);
        QFETCH(int, pos);
        QFETCH(double, scale);
        QFETCH(double, band);
        QFETCH(QRectF, expected);
        const QRectF r = MosaicPainter::clockRect(cell, pos, scale, band);
        // Compared with a tiny tolerance because values such as 273.984 have no exact form in
        // binary.
        QVERIFY2(std::abs(r.x() - expected.x()) < 1e-9 && std::abs(r.y() - expected.y()) < 1e-9
                     && std::abs(r.width() - expected.width()) < 1e-9
                     && std::abs(r.height() - expected.height()) < 1e-9,
                 qPrintable(QStringLiteral("%1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
    }

    // In an 80-pixel cell the clock is 76.8 wide: exactly what drawClock paints there.
    void clockInANarrowCell()
    {
        MosaicTile t;
        t.displayName = QStringLiteral("CAM");
        t.showClock = true;
        t.clockPos = 2;
        t.clockScale = 0.35;
        MosaicSnapshot s = grid(2, 1, {t});
        // One gap of 2 leaves 1278 pixels to share, so a fraction of 80 / 1278 gives a cell of
        // exactly 80.
        s.colFractions = {80.0 / 1278, 1198.0 / 1278};
        const QRectF cell = MosaicPainter::cells(s, 1280, 720).at(0);
        QCOMPARE(cell.width(), 80.0);
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, s);

        QImage expected(1280, 720, QImage::Format_RGB32);
        expected.fill(Qt::black);
        {
            QPainter p(&expected);
            p.setRenderHint(QPainter::Antialiasing);
            // The reference is clipped to the cell and antialiased, so that edge pixels can match
            // exactly and not just nearly.
            p.setClipRect(cell);
            patterns::drawClock(p, QRectF(1.6, (720 - 24.576) / 2, 76.8, 24.576), kNow);
        }
        // The clock covers y 347.7 to 372.3. The cut-out takes the rows around it, the whole cell
        // and the gap beside it, so a clock spilling over the cell's edge shows up too.
        QCOMPARE(image.copy(0, 300, 82, 120), expected.copy(0, 300, 82, 120));
        // Two empty cut-outs would also be equal, so this makes sure that a clock was drawn.
        QVERIFY(!rowsWith(image, QRect(0, 300, 82, 120), [](QRgb c) { return qRed(c) > 200; }).isEmpty());
    }

    void clockThenBandPaintOrder()
    {
        // With the clock at the top, the band covers nothing of it: the clock sits below the band.
        MosaicTile t = liveTile(uyvyFrame(QSize(1280, 720), 16, 128, 128));
        t.showClock = true;
        t.clockPos = 0;
        MosaicSnapshot s = grid(1, 1, {t}, true);
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, s);
        const QRectF clock = MosaicPainter::clockRect(QRectF(0, 0, 1280, 720), 0, 0.35, 51.84);
        // 51.84 for the band plus the margin of 10.
        QCOMPARE(clock.top(), 61.84);
        // The clock's red is the sign looked for: none of it in the band's rows, some of it in the
        // clock's rectangle. The picture is black and the status dot green, so neither adds red.
        QVERIFY(
            rowsWith(image, QRect(0, 0, 1280, 52), [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 60; }).isEmpty());
        QVERIFY(
            !rowsWith(image, clock.toAlignedRect(), [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 60; }).isEmpty());
    }

    void tileOutsideTheFractionsIsSkipped()
    {
        MosaicSnapshot s = grid(2, 1, {liveTile(uyvyFrame(QSize(64, 36), 180, 128, 128))});
        // The grid still claims two columns but has no widths for them. The cell must come back
        // null and the tile be skipped, without reading past the end of the list.
        s.colFractions = {};
        QVERIFY(MosaicPainter::cells(s, 1280, 720).at(0).isNull());
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, s);
        QCOMPARE(rowsWith(image, image.rect(), [](QRgb c) { return c != qRgb(0, 0, 0); }).size(), 0);
    }

    // A picture drawn and then gone leaves no trace in the next frame.
    void everyFrameStartsBlack()
    {
        MosaicPainter painter(1280, 720);
        // The result is dropped on purpose; this call just leaves a full white picture in the
        // painter before the next one.
        paint(painter, grid(1, 1, {liveTile(uyvyFrame(QSize(1280, 720), 180, 128, 128))}));
        MosaicTile none;
        const QImage image = paint(painter, grid(1, 1, {none}));
        QCOMPARE(rowsWith(image, image.rect(), [](QRgb c) { return c != qRgb(0, 0, 0); }).size(), 0);
    }

    // The marks over the picture of a 16:9 source letterboxed in a narrower cell.
    void overlayMarks_data()
    {
        // Each mark is tried alone and then all together, so that one mark can't hide the absence
        // of another.
        QTest::addColumn<int>("marks");
        // clang-format off
        QTest::newRow("none") << 0;
        QTest::newRow("action safe") << int(TileOverlays::ActionSafe);
        QTest::newRow("title safe") << int(TileOverlays::TitleSafe);
        QTest::newRow("centre cross") << int(TileOverlays::CentreCross);
        QTest::newRow("4:3") << int(TileOverlays::FourThree);
        QTest::newRow("all") << TileOverlays::AllMarks;
        // clang-format on
    }
    void overlayMarks()
    {
        QFETCH(int, marks);
        // A mid-grey picture, so that the black of the letterbox and of the empty cell can be told
        // from it.
        MosaicTile tile = liveTile(uyvyFrame(QSize(1280, 720), 128, 128, 128));
        tile.overlays = marks;
        const MosaicSnapshot s = grid(2, 1, {tile, MosaicTile()});
        MosaicPainter painter(1920, 1080);
        const QImage image = paint(painter, s);
        const QRectF picture = MosaicPainter::fitted(MosaicPainter::cells(s, 1920, 1080).at(0), QSizeF(1280, 720));
        // The cell is 958.5 × 1080 and the picture 539 lines high, starting near y 270. This
        // guards the probes below: without a real letterbox they would read picture or leave the
        // image.
        QVERIFY(picture.top() > 100);
        const QStringList failed = hlr::test::failedProbes(image, hlr::test::markProbes(picture, marks));
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join(QStringLiteral("; "))));
        // Nothing in the letterbox above and below, nor in the empty cell.
        const int x = int(std::lround(picture.left() + 0.035 * picture.width()));
        // Three pixels above and below the picture: a mark drawn on the cell instead of the
        // picture would cross these places.
        QCOMPARE(hlr::test::hueOf(image.pixel(x, int(picture.top()) - 3)), hlr::test::Hue::Black);
        QCOMPARE(hlr::test::hueOf(image.pixel(x, int(picture.bottom()) + 3)), hlr::test::Hue::Black);
        // The middle of the second cell, which runs from x 961.5 to the right edge.
        QCOMPARE(hlr::test::hueOf(image.pixel(1440, 540)), hlr::test::Hue::Black);
    }

    // The source's timecode at the right of the band, only while its picture is shown.
    void timecodeInTheBand_data()
    {
        QTest::addColumn<QString>("timecode");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("shown");
        // clang-format off
        QTest::newRow("shown") << QStringLiteral("10:20:30:12") << true << true;
        QTest::newRow("no timecode") << QString() << true << false;
        QTest::newRow("signal lost") << QStringLiteral("10:20:30:12") << false << false;
        // clang-format on
    }
    void timecodeInTheBand()
    {
        QFETCH(QString, timecode);
        QFETCH(bool, connected);
        QFETCH(bool, shown);
        MosaicTile tile = liveTile(uyvyFrame(QSize(1280, 720), 128, 128, 128), QStringLiteral("CAM"));
        tile.timecode = timecode;
        tile.connected = connected;
        const MosaicSnapshot s = grid(1, 1, {tile}, true);
        MosaicPainter painter(1280, 720);
        const QImage image = paint(painter, s);
        const int band = int(MosaicPainter::bandHeight(s, 720));
        const auto yellow = [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 160 && qBlue(c) < 80; };
        // One line checks both cases: the search gives true or false, and that must equal the
        // row's expectation. The area is the last 200 columns of the band.
        QCOMPARE(!rowsWith(image, QRect(1280 - 200, 0, 200, band), yellow).isEmpty(), shown);
        // The rest of the band must hold no yellow in any row, so a shown timecode lies wholly in
        // those last 200 columns.
        QVERIFY(rowsWith(image, QRect(0, 0, 1080, band), yellow).isEmpty());
    }

    void scalerRefusesWhatItCannotRead()
    {
        FrameScaler scaler;
        QImage image(64, 64, QImage::Format_RGB32);
        QVERIFY(!scaler.add(QVideoFrame(), QRectF(0, 0, 64, 64), image.rect()));
        QVERIFY(!scaler.add(QVideoFrame(QVideoFrameFormat(QSize(8, 8), QVideoFrameFormat::Format_YUV420P)),
                            QRectF(0, 0, 64, 64), image.rect()));
        // The target is 64 wide but the clip 32, so the picture is scaled for the full target and
        // cut off half-way. add() just takes the picture in; draw() writes it.
        QVERIFY(scaler.add(uyvyFrame(QSize(8, 8), 180, 128, 128), QRectF(0, 0, 64, 64), QRect(0, 0, 32, 64)));
        // Filled after add() and before draw(), because a new QImage holds undefined pixels and
        // column 32 must be known to be black.
        image.fill(Qt::black);
        scaler.draw(image);
        // Only the clip is written.
        QCOMPARE_RGB(image.pixel(31, 10), kWhite709);
        QCOMPARE_RGB(image.pixel(32, 10), qRgb(0, 0, 0));
    }
};

// As the class with Q_OBJECT stands in this .cpp, its moc output must be included after it, or
// linking fails.
HLR_TEST_MAIN(TestMosaicPainter)
#include "tst_mosaicpainter.moc"
