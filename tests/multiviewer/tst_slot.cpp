#include "TestEnvironment.h"

#include "multiviewer/Slot.h"

#include <QSettings>
#include <QSignalSpy>

class TestSlot : public QObject
{
    Q_OBJECT

private slots:
    void init() { QSettings().clear(); }

    void naming_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("aliasIn");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("display");
        QTest::newRow("nothing") << "" << "" << "" << "— aucune —";
        QTest::newRow("source only") << "PC (Cam)" << "" << "" << "PC (Cam)";
        QTest::newRow("alias trimmed") << "PC (Cam)" << "  Plateau  " << "Plateau" << "Plateau";
        QTest::newRow("alias equal to source") << "PC (Cam)" << "PC (Cam)" << "" << "PC (Cam)";
        QTest::newRow("blank alias") << "PC (Cam)" << "   " << "" << "PC (Cam)";
        QTest::newRow("alias without source") << "" << "Régie" << "Régie" << "Régie";
        // Compared before trimming: a padded copy of the source name is a real alias.
        QTest::newRow("padded source name") << "PC (Cam)" << " PC (Cam) " << "PC (Cam)" << "PC (Cam)";
    }
    void naming()
    {
        QFETCH(QString, source);
        QFETCH(QString, aliasIn);
        QFETCH(QString, alias);
        QFETCH(QString, display);
        Slot slot(0);
        slot.setSourceName(source);
        slot.setAlias(aliasIn);
        QCOMPARE(slot.alias(), alias);
        QCOMPARE(slot.displayName(), display);
        QCOMPARE(QSettings().value("slots/0/alias").toString(), alias);
    }

    void changingSourceKeepsAlias()
    {
        Slot slot(2);
        slot.setSourceName("A (1)");
        slot.setAlias("Scène");
        QSignalSpy display(&slot, &Slot::displayNameChanged);
        QSignalSpy source(&slot, &Slot::sourceNameChanged);
        slot.setSourceName("B (2)");
        QCOMPARE(slot.alias(), QStringLiteral("Scène"));
        QCOMPARE(slot.displayName(), QStringLiteral("Scène"));
        QCOMPARE(source.count(), 1);
        QCOMPARE(display.count(), 1);
    }

    void sameSourceEmitsNothing()
    {
        Slot slot(1);
        slot.setSourceName("A (1)");
        QSignalSpy source(&slot, &Slot::sourceNameChanged);
        QSignalSpy forward(&slot, &Slot::forwardChanged);
        slot.setSourceName("A (1)");
        QCOMPARE(source.count(), 0);
        QCOMPARE(forward.count(), 0);
    }

    void clockPosClamps_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");
        QTest::newRow("seven") << 7 << 4;
        QTest::newRow("minus one") << -1 << 0;
        QTest::newRow("three") << 3 << 3;
    }
    void clockPosClamps()
    {
        QFETCH(int, value);
        QFETCH(int, stored);
        Slot slot(5);
        slot.setClockPos(value);
        QCOMPARE(slot.clockPos(), stored);
        QCOMPARE(QSettings().value("slots/5/clockPos").toInt(), stored);
    }

    void clockScale_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("emitted");
        QTest::newRow("unclamped") << 3.0 << 1;
        QTest::newRow("same") << 0.35 << 0;
        QTest::newRow("within relative tolerance") << 0.35 * (1 + 1e-14) << 0;
        QTest::newRow("just outside") << 0.35 * (1 + 1e-11) << 1;
    }
    void clockScale()
    {
        QFETCH(double, value);
        QFETCH(int, emitted);
        Slot slot(0);
        QSignalSpy spy(&slot, &Slot::clockChanged);
        slot.setClockScale(value);
        QCOMPARE(spy.count(), emitted);
        if (emitted)
            QCOMPARE(slot.clockScale(), value);
    }

    void storedValuesTakenAsStored()
    {
        QSettings s;
        s.setValue("slots/5/clockPos", 9);
        s.setValue("slots/5/clockScale", 12.5);
        s.setValue("slots/5/clock", true);
        s.setValue("slots/5/source", "PC (Cam)");
        s.setValue("slots/5/alias", "  padded  ");
        Slot slot(5);
        QCOMPARE(slot.clockPos(), 9);
        QCOMPARE(slot.clockScale(), 12.5);
        QVERIFY(slot.showClock());
        QCOMPARE(slot.alias(), QStringLiteral("  padded  "));
        Slot other(6);
        QCOMPARE(other.clockPos(), 2);
        QCOMPARE(other.clockScale(), 0.35);
    }

    void settingsPersistPerTile()
    {
        {
            Slot slot(63);
            slot.setSourceName("PC (Cam)");
            slot.setAlias("Pupitre");
            slot.setShowClock(true);
            slot.setClockPos(1);
            slot.setClockScale(0.5);
        }
        Slot slot(63);
        QCOMPARE(slot.sourceName(), QStringLiteral("PC (Cam)"));
        QCOMPARE(slot.alias(), QStringLiteral("Pupitre"));
        QVERIFY(slot.showClock());
        QCOMPARE(slot.clockPos(), 1);
        QCOMPARE(slot.clockScale(), 0.5);
        QCOMPARE(Slot(62).sourceName(), QString());
    }

    void effectiveOutputName()
    {
        Slot slot(0);
        slot.setSourceName("CAM");
        QCOMPARE(slot.effectiveOutputName(), QStringLiteral("HLR – CAM"));
        slot.setAlias("Plateau");
        QCOMPARE(slot.effectiveOutputName(), QStringLiteral("HLR – Plateau"));
        slot.setOutputName("   ");
        QCOMPARE(slot.outputName(), QString());
        slot.setOutputName("  Retour  ");
        QCOMPARE(slot.effectiveOutputName(), QStringLiteral("Retour"));
        QCOMPARE(QSettings().value("slots/0/forwardName").toString(), QStringLiteral("Retour"));
    }
};

HLR_TEST_MAIN(TestSlot)
#include "tst_slot.moc"
