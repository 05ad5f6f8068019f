#include "TestEnvironment.h"

#include "picture/GlyphStamps.h"
#include "picture/Patterns.h"

#include <QPainter>

namespace {

// A field that shows any difference in the blend: colour bars with a ramp.
QImage background(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    patterns::drawBackground(p, width, height, patterns::SmpteBars);
    for (int x = 0; x < width; x += 7)
        p.fillRect(QRect(x, int(0.4 * height), 3, int(0.1 * height)), QColor(x % 256, 255 - x % 256, 90));
    return image;
}

// "HH:MM:SS:FF" of frame `frame` at 30 frames per second, as test patterns show it.
QString timecode(qint64 frame)
{
    const qint64 s = frame / 30;
    return QString::asprintf("%02d:%02d:%02d:%02d", int(s / 3600 % 24), int(s / 60 % 60), int(s % 60), int(frame % 30));
}

} // namespace

// The timecode drawn from glyph images must be the picture Qt draws, pixel for
// pixel, whatever the digits (the box and the text's place move with their ink).
class TestGlyphStamps : public QObject
{
    Q_OBJECT

private slots:
    void sameAsQt_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("stamped");
        // clang-format off
        QTest::newRow("720: glyphs Qt caches, drawn by Qt") << 720 << false;
        QTest::newRow("1080") << 1080 << true;
        QTest::newRow("1234") << 1234 << true;
        QTest::newRow("2160") << 2160 << true;
        // clang-format on
    }
    void sameAsQt()
    {
        QFETCH(int, height);
        QFETCH(bool, stamped);
        const int width = height * 16 / 9;
        const int pixelSize = int(1.6 * (height / 20));
        const QFont font = patterns::labelFont(pixelSize, true);
        const QPointF at(0.5 * width, 0.42 * height);
        const QImage field = background(width, height);

        QImage stampedFrame = field.copy();
        QImage qtFrame = field.copy();
        QPainter stampedPainter(&stampedFrame);
        QPainter qtPainter(&qtFrame);
        stampedPainter.setRenderHint(QPainter::Antialiasing, true);
        qtPainter.setRenderHint(QPainter::Antialiasing, true);
        GlyphStamps stamps(font, pixelSize);
        const GlyphStamps::Surface surface{stampedFrame.bits(), stampedFrame.bytesPerLine(), stampedFrame.rect()};

        // Every digit in every place, the round and the flat ones first and last.
        const qint64 frames[] = {0,
                                 1,
                                 29,
                                 30,
                                 333,
                                 4444,
                                 5555 * 30 + 7,
                                 11 * 3600 * 30 + 11 * 60 * 30 + 11 * 30 + 11,
                                 (23 * 3600 + 59 * 60 + 59) * 30 + 29,
                                 20 * 3600 * 30 + 8 * 60 * 30 + 6 * 30 + 9,
                                 (17 * 3600 + 45 * 60 + 23) * 30 + 18};
        for (const qint64 frame : frames) {
            const QString text = timecode(frame);
            const QRectF box = stamps.draw(stampedPainter, surface, text, at);
            QCOMPARE(box, patterns::labelBox(font, text, at, pixelSize));
            patterns::drawLabelWithFont(qtPainter, text, at, pixelSize, font);
            QVERIFY2(stampedFrame == qtFrame, qPrintable(text));
            // The next caption over a clean field, as the renderer restores it.
            const QRect area = box.toAlignedRect().adjusted(-2, -2, 2, 2);
            stampedPainter.drawImage(area.topLeft(), field.copy(area));
            qtPainter.drawImage(area.topLeft(), field.copy(area));
        }
        QCOMPARE(stamps.stamping(), stamped);
        if (stamped) {
            // Glyph images are made once per box and character, not per caption.
            const int made = stamps.captures();
            for (const qint64 frame : frames)
                stamps.draw(stampedPainter, surface, timecode(frame), at);
            QCOMPARE(stamps.captures(), made);
        }
    }
};

HLR_TEST_MAIN(TestGlyphStamps)
#include "tst_glyphstamps.moc"
