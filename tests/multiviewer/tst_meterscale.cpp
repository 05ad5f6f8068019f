/*
 * Checks the mapping from a level in decibels to a position on the meter bar, 0 at the bottom and
 * 1 at the top. A table pins the marks, both ends and NaN; a sweep then checks that the position
 * does not fall between them.
 */
#include "multiviewer/MeterScale.h"

#include <QtTest/QtTest>

#include <cmath>
#include <limits>

class TestMeterScale : public QObject
{
    Q_OBJECT

private slots:
    void positions_data()
    {
        QTest::addColumn<double>("db");
        QTest::addColumn<double>("position");
        // clang-format off
        QTest::newRow("silence") << -90.0 << 0.0;
        QTest::newRow("floor") << -70.0 << 0.0;
        QTest::newRow("-60") << -60.0 << 0.025;
        QTest::newRow("mark -40") << -40.0 << 0.15;
        QTest::newRow("mark -20") << -20.0 << 0.5;
        // On the straight line from -20 to 0 dB: 0.5 + 11 × 0.025 = 0.775.
        QTest::newRow("mark -9") << -9.0 << 0.775;
        QTest::newRow("mark 0") << 0.0 << 1.0;
        QTest::newRow("above full scale") << 6.0 << 1.0;
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN() << 0.0;
        // clang-format on
    }
    void positions()
    {
        QFETCH(double, db);
        QFETCH(double, position);
        QVERIFY2(std::abs(MeterScale::position(db) - position) < 1e-9,
                 qPrintable(QString::number(MeterScale::position(db))));
    }

    // Louder is never lower on the bar.
    void rises()
    {
        // Below the lowest position, so the first step passes with 0.
        double previous = -1.0;
        for (double db = -80.0; db <= 3.0; db += 0.25) {
            const double p = MeterScale::position(db);
            QVERIFY2(p >= previous, qPrintable(QString::number(db)));
            previous = p;
        }
    }
};

QTEST_APPLESS_MAIN(TestMeterScale)
#include "tst_meterscale.moc"
