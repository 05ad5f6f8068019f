#include "TestEnvironment.h"

#include "tally/TallyPalette.h"

class TestTallyPalette : public QObject
{
    Q_OBJECT

private slots:
    // Known ratios: black on white is 21:1, a colour on itself 1:1, and the grey
    // #767676 on white the classic 4.54:1.
    void contrastRatio()
    {
        QCOMPARE(tallypalette::contrast(Qt::black, Qt::white), 21.0);
        QCOMPARE(tallypalette::contrast(Qt::white, Qt::black), 21.0);
        QCOMPARE(tallypalette::contrast(QColor(230, 30, 30), QColor(230, 30, 30)), 1.0);
        QVERIFY(qAbs(tallypalette::contrast(QColor(0x76, 0x76, 0x76), Qt::white) - 4.54) < 0.01);
    }

    void textReadsOnEveryBand_data()
    {
        QTest::addColumn<int>("colour");
        QTest::addColumn<int>("brightness");
        for (int c = 1; c <= 3; ++c) {
            for (int b = 1; b <= tally::MaxBrightness; ++b)
                QTest::addRow("colour %d, brightness %d", c, b) << c << b;
        }
    }

    // Every text on a lit band reads at 4.5:1 at least, at every brightness.
    void textReadsOnEveryBand()
    {
        QFETCH(int, colour);
        QFETCH(int, brightness);
        const QColor band = tallypalette::colour(tally::Colour(colour), brightness);
        QCOMPARE(band.alpha(), 255);
        const QColor text = tallypalette::textOn(band);
        QVERIFY(text == QColor(Qt::black) || text == QColor(Qt::white));
        QVERIFY2(tallypalette::contrast(band, text) >= 4.5,
                 qPrintable(QStringLiteral("%1 on %2: %3").arg(text.name(), band.name()).arg(
                     tallypalette::contrast(band, text))));
    }

    // Brightness 1 and 2 are drawn dimmer than 3, step by step, in the same hue;
    // 0 and Off are not drawn.
    void brightnessDims()
    {
        for (int c = 1; c <= 3; ++c) {
            const auto colour = tally::Colour(c);
            const QColor full = tallypalette::colour(colour, 3);
            const QColor half = tallypalette::colour(colour, 2);
            const QColor low = tallypalette::colour(colour, 1);
            QVERIFY2(full.value() > half.value() && half.value() > low.value(), qPrintable(full.name()));
            QVERIFY(qAbs(half.hue() - full.hue()) <= 2);
            QVERIFY(qAbs(low.hue() - full.hue()) <= 2);
            QCOMPARE(tallypalette::colour(colour, 0).alpha(), 0);
        }
        QCOMPARE(tallypalette::colour(tally::Colour::Off, 3).alpha(), 0);
    }
};

HLR_TEST_MAIN(TestTallyPalette)
#include "tst_tallypalette.moc"
