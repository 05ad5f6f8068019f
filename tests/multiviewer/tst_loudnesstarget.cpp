/*
 * Checks LoudnessTarget from two sides: the texts and colours it gives for a reading, and the
 * settings it keeps. The stored values are tested in both directions, first by writing raw values
 * and constructing an object that reads them, then by using the setters and constructing a second
 * object. All of this relies on the settings store being emptied before each run.
 */
#include "TestEnvironment.h"

#include "multiviewer/LoudnessTarget.h"

#include <QSettings>

#include <cmath>
#include <limits>

// The loudness target: its texts in French, its colours at the tolerance's
// edges, and its rows in the store, brought back to what a setter could write.
class TestLoudnessTarget : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every data row too, so a value stored by one row cannot reach the
    // next, and texts() gets the default target of -23.
    void init() { hlr::test::StoredSettings().clear(); }

    void texts_data()
    {
        QTest::addColumn<double>("lufs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lu"); // against -23
        QTest::newRow("a tenth") << -23.44 << QStringLiteral("−23,4 LUFS") << QStringLiteral("−0,4 LU");
        // -22.96 rounds to -23.0, and its distance from -23 is 0.04, which rounds to zero and so
        // carries no plus sign.
        QTest::newRow("rounded up") << -22.96 << QStringLiteral("−23,0 LUFS") << QStringLiteral("0,0 LU");
        QTest::newRow("above") << -20.5 << QStringLiteral("−20,5 LUFS") << QStringLiteral("+2,5 LU");
        // The sign is settled after rounding: -0.04 becomes 0,0 without a minus, while the
        // distance, 22.96, becomes +23,0.
        QTest::newRow("no minus for nought") << -0.04 << QStringLiteral("0,0 LUFS") << QStringLiteral("+23,0 LU");
        // Minus infinity stands for no reading and gives a dash in place of the number, as NaN
        // does.
        QTest::newRow("none") << -std::numeric_limits<double>::infinity() << QStringLiteral("— LUFS")
                              << QStringLiteral("— LU");
        QTest::newRow("NaN") << std::nan("") << QStringLiteral("— LUFS") << QStringLiteral("— LU");
    }
    void texts()
    {
        QFETCH(double, lufs);
        QFETCH(QString, text);
        QFETCH(QString, lu);
        LoudnessTarget target({});
        QCOMPARE(LoudnessTarget::text(lufs), text);
        QCOMPARE(target.luText(lufs), lu);
    }

    // Within the tolerance, its edges included: green; beyond: red above, yellow below.
    void colours_data()
    {
        QTest::addColumn<double>("lufs");
        QTest::addColumn<QColor>("colour");
        // The bounds are -23 + 1 = -22 and -23 - 1 = -24, both still green.
        QTest::newRow("upper edge") << -22.0 << QColor(0x22, 0xcc, 0x44);
        QTest::newRow("lower edge") << -24.0 << QColor(0x22, 0xcc, 0x44);
        QTest::newRow("above") << -21.9 << QColor(0xff, 0x30, 0x30);
        QTest::newRow("below") << -24.1 << QColor(0xff, 0xd0, 0x00);
    }
    void colours()
    {
        QFETCH(double, lufs);
        QFETCH(QColor, colour);
        QCOMPARE(LoudnessTarget::colour(lufs, -23.0, 1.0), colour);
    }

    void stored_data()
    {
        QTest::addColumn<QVariant>("target");
        QTest::addColumn<QVariant>("tolerance");
        QTest::addColumn<double>("readTarget");
        QTest::addColumn<double>("readTolerance");
        QTest::newRow("as written") << QVariant(-24.0) << QVariant(2.0) << -24.0 << 2.0;
        QTest::newRow("not numbers") << QVariant("fort") << QVariant("") << -23.0 << 1.0;
        // Finite numbers go to the nearest bound: 5 becomes -10 for the target, -3 becomes 0.5 for
        // the tolerance.
        QTest::newRow("out of range") << QVariant(5.0) << QVariant(-3.0) << -10.0 << 0.5;
        // Qt converts these texts to a double without an error, so a successful conversion is not
        // enough; they give the defaults, not a bound.
        QTest::newRow("not finite") << QVariant("nan") << QVariant("inf") << -23.0 << 1.0;
    }
    void stored()
    {
        QFETCH(QVariant, target);
        QFETCH(QVariant, tolerance);
        QFETCH(double, readTarget);
        QFETCH(double, readTolerance);
        hlr::test::StoredSettings().setValue("audio/loudnessTarget", target);
        hlr::test::StoredSettings().setValue("audio/loudnessTolerance", tolerance);
        LoudnessTarget read({});
        QCOMPARE(read.target(), readTarget);
        QCOMPARE(read.tolerance(), readTolerance);
    }

    void setters()
    {
        {
            // The inner scope destroys this object before the next one is made, so the values read
            // below can only come from the store.
            LoudnessTarget target({});
            target.setTarget(-50.0);
            QCOMPARE(target.target(), -36.0);
            target.setTarget(std::nan(""));
            // NaN has no nearest bound, so the setter leaves the earlier -36 in place.
            QCOMPARE(target.target(), -36.0);
            target.setTolerance(1.5);
            target.setLuScale(true);
        }
        LoudnessTarget again({});
        QCOMPARE(again.target(), -36.0);
        QCOMPARE(again.tolerance(), 1.5);
        QVERIFY(again.luScale());
    }
};

HLR_TEST_MAIN(TestLoudnessTarget)
#include "tst_loudnesstarget.moc"
