#include "TestEnvironment.h"

#include "multiviewer/ClockGeometry.h"
#include "multiviewer/Tile.h"

#include <QSettings>
#include <QSignalSpy>

class TestTile : public QObject
{
    Q_OBJECT

private slots:
    void init() { hlr::test::StoredSettings().clear(); }

    void naming_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("aliasIn");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<QString>("display");
        // clang-format off
        QTest::newRow("nothing") << "" << "" << "" << "— aucune —";
        QTest::newRow("source only") << "PC (Cam)" << "" << "" << "PC (Cam)";
        QTest::newRow("alias trimmed") << "PC (Cam)" << "  Plateau  " << "Plateau" << "Plateau";
        QTest::newRow("alias equal to source") << "PC (Cam)" << "PC (Cam)" << "" << "PC (Cam)";
        QTest::newRow("blank alias") << "PC (Cam)" << "   " << "" << "PC (Cam)";
        QTest::newRow("alias without source") << "" << "Régie" << "Régie" << "Régie";
        // Compared before trimming: a padded copy of the source name is a real alias.
        QTest::newRow("padded source name") << "PC (Cam)" << " PC (Cam) " << "PC (Cam)" << "PC (Cam)";
        // clang-format on
    }
    void naming()
    {
        QFETCH(QString, source);
        QFETCH(QString, aliasIn);
        QFETCH(QString, alias);
        QFETCH(QString, display);
        Tile tile(0);
        tile.setSourceName(source);
        tile.setAlias(aliasIn);
        QCOMPARE(tile.alias(), alias);
        QCOMPARE(tile.displayName(), display);
        QCOMPARE(hlr::test::StoredSettings().value("slots/0/alias").toString(), alias);
    }

    void changingSourceKeepsAlias()
    {
        Tile tile(2);
        tile.setSourceName("A (1)");
        tile.setAlias("Scène");
        QSignalSpy display(&tile, &Tile::displayNameChanged);
        QSignalSpy source(&tile, &Tile::sourceNameChanged);
        tile.setSourceName("B (2)");
        QCOMPARE(tile.alias(), QStringLiteral("Scène"));
        QCOMPARE(tile.displayName(), QStringLiteral("Scène"));
        QCOMPARE(source.count(), 1);
        QCOMPARE(display.count(), 1);
    }

    void sameSourceEmitsNothing()
    {
        Tile tile(1);
        tile.setSourceName("A (1)");
        QSignalSpy source(&tile, &Tile::sourceNameChanged);
        QSignalSpy forward(&tile, &Tile::forwardChanged);
        tile.setSourceName("A (1)");
        QCOMPARE(source.count(), 0);
        QCOMPARE(forward.count(), 0);
    }

    // A tile never given a place puts its clock in the top left corner, off the
    // picture's centre and the source's own captions; a stored place keeps its meaning.
    void clockPlaceByDefaultAndStored_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("pos");
        // clang-format off
        QTest::newRow("none stored") << QVariant() << int(ClockGeometry::TopLeft);
        QTest::newRow("centre stored") << QVariant(2) << int(ClockGeometry::Centre);
        QTest::newRow("top left stored") << QVariant(0) << int(ClockGeometry::TopLeft);
        QTest::newRow("bottom right stored") << QVariant(4) << int(ClockGeometry::BottomRight);
        // clang-format on
    }
    void clockPlaceByDefaultAndStored()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, pos);
        hlr::test::StoredSettings().remove("slots/6/clockPos");
        if (stored.isValid())
            hlr::test::StoredSettings().setValue("slots/6/clockPos", stored);
        Tile tile(6);
        QCOMPARE(tile.clockPos(), pos);
        QCOMPARE(hlr::test::StoredSettings().contains("slots/6/clockPos"), stored.isValid());
    }

    void clockPosClamps_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("stored");
        // clang-format off
        QTest::newRow("seven") << 7 << 4;
        QTest::newRow("minus one") << -1 << 0;
        QTest::newRow("three") << 3 << 3;
        // clang-format on
    }
    void clockPosClamps()
    {
        QFETCH(int, value);
        QFETCH(int, stored);
        Tile tile(5);
        tile.setClockPos(value);
        QCOMPARE(tile.clockPos(), stored);
        QCOMPARE(hlr::test::StoredSettings().value("slots/5/clockPos").toInt(), stored);
    }

    void clockScale_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("emitted");
        // clang-format off
        QTest::newRow("unclamped") << 3.0 << 1;
        QTest::newRow("same") << 0.35 << 0;
        QTest::newRow("within relative tolerance") << 0.35 * (1 + 1e-14) << 0;
        QTest::newRow("just outside") << 0.35 * (1 + 1e-11) << 1;
        // clang-format on
    }
    void clockScale()
    {
        QFETCH(double, value);
        QFETCH(int, emitted);
        Tile tile(0);
        QSignalSpy spy(&tile, &Tile::clockChanged);
        tile.setClockScale(value);
        QCOMPARE(spy.count(), emitted);
        if (emitted)
            QCOMPARE(tile.clockScale(), value);
    }

    void storedValuesTakenAsStored()
    {
        hlr::test::StoredSettings s;
        s.setValue("slots/5/clockPos", 9);
        s.setValue("slots/5/clockScale", 12.5);
        s.setValue("slots/5/clock", true);
        s.setValue("slots/5/source", "PC (Cam)");
        s.setValue("slots/5/alias", "  padded  ");
        Tile tile(5);
        QCOMPARE(tile.clockPos(), 9);
        QCOMPARE(tile.clockScale(), 12.5);
        QVERIFY(tile.showClock());
        QCOMPARE(tile.alias(), QStringLiteral("  padded  "));
        Tile other(6);
        QCOMPARE(other.clockPos(), int(ClockGeometry::DefaultPosition));
        QCOMPARE(other.clockScale(), 0.35);
    }

    void settingsPersistPerTile()
    {
        {
            Tile tile(63);
            tile.setSourceName("PC (Cam)");
            tile.setAlias("Pupitre");
            tile.setShowClock(true);
            tile.setClockPos(1);
            tile.setClockScale(0.5);
        }
        Tile tile(63);
        QCOMPARE(tile.sourceName(), QStringLiteral("PC (Cam)"));
        QCOMPARE(tile.alias(), QStringLiteral("Pupitre"));
        QVERIFY(tile.showClock());
        QCOMPARE(tile.clockPos(), 1);
        QCOMPARE(tile.clockScale(), 0.5);
        QCOMPARE(Tile(62).sourceName(), QString());
    }

    void nameParts_data()
    {
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("own");
        QTest::newRow("machine and source") << "REGIE (Ordinateur présentation)" << "REGIE" << "Ordinateur présentation";
        QTest::newRow("brackets inside the own part") << "REGIE (Cam (plan large))" << "REGIE" << "Cam (plan large)";
        QTest::newRow("no brackets") << "Plateau" << "" << "";
        QTest::newRow("empty own part") << "REGIE ()" << "" << "";
        QTest::newRow("no machine") << " (Cam)" << "" << "";
        QTest::newRow("not closed") << "REGIE (Cam" << "" << "";
    }

    void nameParts()
    {
        QFETCH(QString, full);
        QFETCH(QString, host);
        QFETCH(QString, own);
        QCOMPARE(Tile::hostOf(full), host);
        QCOMPARE(Tile::ownNameOf(full), own);
    }

    void oneHost_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<bool>("one");
        QTest::newRow("one machine, empty tiles between") << QStringList{"REGIE (A)", "", "regie (B)"} << true;
        QTest::newRow("two machines") << QStringList{"REGIE (A)", "PLATEAU (B)"} << false;
        QTest::newRow("a name of another form") << QStringList{"REGIE (A)", "Plateau"} << false;
        QTest::newRow("no source") << QStringList{"", ""} << false;
    }

    void oneHost()
    {
        QFETCH(QStringList, names);
        QFETCH(bool, one);
        QCOMPARE(Tile::oneHost(names), one);
    }

    // With one machine for the whole wall, an unrenamed tile shows the source's
    // own name; a name given to the tile or by the switcher is shown whole.
    void wallLabelDropsTheSharedHost()
    {
        Tile tile(0);
        tile.setSourceName(QStringLiteral("REGIE (Ordinateur présentation)"));
        QCOMPARE(tile.wallLabel(), QStringLiteral("REGIE (Ordinateur présentation)"));
        QSignalSpy spy(&tile, &Tile::labelChanged);
        tile.setHostShared(true);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(tile.wallLabel(), QStringLiteral("Ordinateur présentation"));
        QCOMPARE(tile.label(), QStringLiteral("REGIE (Ordinateur présentation)"));
        tile.setAlias(QStringLiteral("REGIE (Écran)"));
        QCOMPARE(tile.wallLabel(), QStringLiteral("REGIE (Écran)"));
        tile.setAlias(QString());
        tile.setTally({}, QStringLiteral("CAM 5"));
        QCOMPARE(tile.wallLabel(), QStringLiteral("CAM 5"));
        tile.setTally({}, QString());
        QCOMPARE(tile.wallLabel(), QStringLiteral("Ordinateur présentation"));
        tile.setHostShared(false);
        QCOMPARE(tile.wallLabel(), QStringLiteral("REGIE (Ordinateur présentation)"));
    }

    void effectiveOutputName()
    {
        Tile tile(0);
        tile.setSourceName("CAM");
        QCOMPARE(tile.effectiveOutputName(), QStringLiteral("HLR – CAM"));
        tile.setAlias("Plateau");
        QCOMPARE(tile.effectiveOutputName(), QStringLiteral("HLR – Plateau"));
        tile.setOutputName("   ");
        QCOMPARE(tile.outputName(), QString());
        tile.setOutputName("  Retour  ");
        QCOMPARE(tile.effectiveOutputName(), QStringLiteral("Retour"));
        QCOMPARE(hlr::test::StoredSettings().value("slots/0/forwardName").toString(), QStringLiteral("Retour"));
    }
};

HLR_TEST_MAIN(TestTile)
#include "tst_tile.moc"
