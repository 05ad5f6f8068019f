#include "TestEnvironment.h"

#include "multiviewer/ReceptionPolicy.h"
#include "multiviewer/TileAlarms.h"
#include "multiviewer/Tile.h"
#include "multiviewer/WallLayout.h"

#include <QSettings>
#include <QSignalSpy>

#include <memory>

namespace {
QStringList g_starts;
void collectStarts(QtMsgType, const QMessageLogContext &, const QString &message)
{
    const QString prefix = QStringLiteral("réception démarrée : ");
    if (message.startsWith(prefix))
        g_starts.append(message.mid(prefix.size()));
}
QString started(const char *source, const char *quality)
{
    return QStringLiteral("\"PC (%1)\" %2").arg(QLatin1String(source), QLatin1String(quality));
}

// The stored layout (2 × 2 unless the store says otherwise), 64 tiles reading
// their stored sources, and the policy over them; sources ending in "(Own)"
// are refused.
struct Wall
{
    static constexpr int TileCount = 64;

    WallLayout layout;
    QList<Tile *> tiles;
    std::unique_ptr<ReceptionPolicy> policy;

    Wall()
    {
        for (int i = 0; i < TileCount; ++i)
            tiles.append(new Tile(i, &layout));
        policy = std::make_unique<ReceptionPolicy>(
            &layout, tiles, [](const QString &source) { return source.endsWith(QLatin1String("(Own)")); });
    }
    QList<int> active() const
    {
        QList<int> out;
        for (Tile *tile : tiles) {
            if (tile->receiver()->active())
                out.append(tile->index());
        }
        return out;
    }
};

void storeSource(int tile, const char *source)
{
    hlr::test::StoredSettings().setValue(QStringLiteral("slots/%1/source").arg(tile),
                         QStringLiteral("PC (%1)").arg(QLatin1String(source)));
}

// Tiles 0 and 3 visible in the 2 × 2 grid, tile 10 hidden, the rule applied.
std::unique_ptr<Wall> makeWithThreeSources()
{
    storeSource(0, "A");
    storeSource(3, "D");
    storeSource(10, "K");
    auto wall = std::make_unique<Wall>();
    wall->policy->apply();
    return wall;
}
} // namespace

// Which tiles receive, and at which quality: observed through the start lines
// the receivers write under HLR_DEBUG, and through their `active` flags.
class TestReceptionPolicy : public QObject
{
    Q_OBJECT

private:
    QtMessageHandler m_previous = nullptr;

private slots:
    void init()
    {
        hlr::test::StoredSettings().clear();
        g_starts.clear();
        qputenv("HLR_DEBUG", "1");
        m_previous = qInstallMessageHandler(collectStarts);
    }
    void cleanup()
    {
        qInstallMessageHandler(m_previous);
        qunsetenv("HLR_DEBUG");
    }

    void nothingStartsBeforeTheRuleIsApplied()
    {
        storeSource(0, "A");
        Wall wall;
        QVERIFY(g_starts.isEmpty());
        wall.policy->apply();
        QCOMPARE(g_starts, QStringList({started("A", "Proxy")}));
        QCOMPARE(wall.active(), QList<int>({0}));
    }

    void visibleTilesWithSourceStart()
    {
        auto wall = makeWithThreeSources();
        QCOMPARE(g_starts, QStringList({started("A", "Proxy"), started("D", "Proxy")}));
        QCOMPARE(wall->active(), QList<int>({0, 3}));
    }

    void hiddenWallReceivesNothingWithoutOutputs()
    {
        storeSource(0, "A");
        storeSource(3, "D");
        storeSource(10, "K");
        Wall wall;
        wall.policy->setWallShown(false);
        wall.policy->apply();
        QVERIFY(g_starts.isEmpty());
        QVERIFY(wall.active().isEmpty());
        wall.policy->setWallShown(true);
        QCOMPARE(g_starts, QStringList({started("A", "Proxy"), started("D", "Proxy")}));
        QCOMPARE(wall.active(), QList<int>({0, 3}));
        g_starts.clear();
        wall.policy->setWallShown(false);
        QVERIFY(wall.active().isEmpty());
        QVERIFY(g_starts.isEmpty());
    }

    void hiddenWallKeepsTilesWithTheirOutput()
    {
        auto wall = makeWithThreeSources();
        wall->tiles.at(3)->setForwardEnabled(true);
        wall->policy->setWallShown(false);
        QCOMPARE(wall->active(), QList<int>({3}));
        wall->policy->setWallShown(true);
        QCOMPARE(wall->active(), QList<int>({0, 3}));
    }

    // Alarms go on being watched in router mode: the tiles on the grid that
    // watch for one keep receiving (no restart), the others stop; switching
    // alarms on or off while hidden starts or stops them. A tile past the grid
    // stays stopped whatever it watches.
    void hiddenWallKeepsWatchingAlarms()
    {
        auto wall = makeWithThreeSources();
        wall->tiles.at(0)->setAlarmLost(true);
        wall->tiles.at(10)->setAlarmBlack(true);
        g_starts.clear();
        wall->policy->setWallShown(false);
        QCOMPARE(wall->active(), QList<int>({0}));
        QVERIFY(g_starts.isEmpty());
        wall->tiles.at(3)->setAlarmFrozen(true);
        QCOMPARE(wall->active(), QList<int>({0, 3}));
        QCOMPARE(g_starts, QStringList({started("D", "Proxy")}));
        wall->tiles.at(0)->setAlarmLost(false);
        QCOMPARE(wall->active(), QList<int>({3}));
        wall->policy->setWallShown(true);
        QCOMPARE(wall->active(), QList<int>({0, 3}));
    }

    // A lost source stays lost in the log across a visit to the router: its
    // alarm is not cleared by the change of screen.
    void lostAlarmSurvivesTheRouterScreen()
    {
        storeSource(0, "Absent");
        Wall wall;
        wall.tiles.at(0)->setAlarmLost(true);
        wall.policy->apply();
        TileAlarms *alarms = wall.tiles.at(0)->alarms();
        QSignalSpy cleared(alarms, &TileAlarms::cleared);
        QTRY_VERIFY_WITH_TIMEOUT(alarms->isRaised(TileAlarms::Lost), TileAlarms::ConnectGraceMs + 5000);
        wall.policy->setWallShown(false);
        QTest::qWait(200);
        wall.policy->setWallShown(true);
        QTest::qWait(200);
        QVERIFY(alarms->isRaised(TileAlarms::Lost));
        QCOMPARE(cleared.count(), 0);
    }

    void gridChangesStartAndStopOnlyWhatChanged()
    {
        auto wall = makeWithThreeSources();
        g_starts.clear();
        wall->layout.setCols(1); // tiles 0 and 1 visible
        QCOMPARE(wall->active(), QList<int>({0}));
        QVERIFY(g_starts.isEmpty());
        wall->layout.setPreset(4, 3); // 12 tiles visible
        QCOMPARE(g_starts, QStringList({started("D", "Proxy"), started("K", "Proxy")}));
        QCOMPARE(wall->active(), QList<int>({0, 3, 10}));
    }

    void refusedSourcesNeverReceive()
    {
        storeSource(0, "Own");
        storeSource(1, "B");
        Wall wall;
        wall.tiles.at(0)->setForwardEnabled(true);
        wall.policy->apply();
        QCOMPARE(wall.active(), QList<int>({1}));
        QCOMPARE(g_starts, QStringList({started("B", "Proxy")}));
    }

    void fullQualityRestartsEveryRunningTileOnce()
    {
        auto wall = makeWithThreeSources();
        Tile *hidden = wall->tiles.at(10);
        hidden->setForwardEnabled(true);
        wall->policy->apply();
        QCOMPARE(g_starts.last(), started("K", "Full"));
        g_starts.clear();
        wall->policy->setFullQuality(true);
        QCOMPARE(g_starts, QStringList({started("A", "Full"), started("D", "Full"), started("K", "Full")}));
        g_starts.clear();
        wall->policy->setFullQuality(false);
        QCOMPARE(g_starts, QStringList({started("A", "Proxy"), started("D", "Proxy"), started("K", "Full")}));
        g_starts.clear();
        wall->policy->setFullQuality(false);
        QVERIFY(g_starts.isEmpty());
    }

    void fullQualityPersists()
    {
        auto wall = std::make_unique<Wall>();
        QCOMPARE(wall->policy->fullQuality(), false);
        QSignalSpy spy(wall->policy.get(), &ReceptionPolicy::fullQualityChanged);
        wall->policy->setFullQuality(true);
        wall->policy->setFullQuality(true);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(hlr::test::StoredSettings().value("grid/fullQuality"), QVariant(true));
        wall.reset();
        QCOMPARE(Wall().policy->fullQuality(), true);
    }

    void hiddenTileWithOutputReceivesAtFullQuality()
    {
        auto wall = makeWithThreeSources();
        QVERIFY(!wall->tiles.at(10)->receiver()->active());
        g_starts.clear();
        wall->tiles.at(10)->setForwardEnabled(true);
        wall->policy->apply();
        QCOMPARE(g_starts, QStringList({started("K", "Full")}));
        // A running receiver is left alone even though its quality would now differ.
        g_starts.clear();
        wall->tiles.at(0)->setForwardEnabled(true);
        wall->policy->apply();
        QVERIFY(g_starts.isEmpty());
        QCOMPARE(wall->active(), QList<int>({0, 3, 10}));
    }

    // The receiver restarts at the quality the output calls for, visible or not.
    void switchedOutputRequalifies()
    {
        storeSource(10, "Caché");
        storeSource(0, "Cam 1");
        auto wall = std::make_unique<Wall>();
        wall->policy->apply();
        Tile *hidden = wall->tiles.at(10);
        Tile *shown = wall->tiles.at(0);
        QVERIFY(!hidden->receiver()->active());
        g_starts.clear();
        const auto setForward = [&](Tile *tile, bool on) {
            tile->setForwardEnabled(on);
            wall->policy->requalify(tile);
        };
        setForward(hidden, true);
        const bool hiddenRuns = hidden->receiver()->active();
        setForward(shown, true);
        wall->policy->setFullQuality(true);
        wall->policy->setFullQuality(false);
        setForward(shown, false);
        setForward(hidden, false);
        QVERIFY(hiddenRuns);
        QVERIFY(!hidden->receiver()->active());
        QVERIFY(shown->receiver()->active());
        QCOMPARE(g_starts, (QStringList{started("Caché", "Full"), started("Cam 1", "Full"),
                                        // fullQuality restarts both, on and off; both keep Full.
                                        started("Cam 1", "Full"), started("Caché", "Full"), started("Cam 1", "Full"),
                                        started("Caché", "Full"), started("Cam 1", "Proxy")}));
    }

    void newSourceAlwaysRestarts()
    {
        Wall wall;
        wall.policy->setWallShown(false);
        const auto assign = [&](int index, const QString &source) {
            wall.tiles.at(index)->setSourceName(source);
            wall.policy->restart(wall.tiles.at(index));
        };
        assign(3, "PC (X)");
        assign(3, "PC (X)");
        assign(10, "PC (Y)"); // hidden, and the wall not shown: still started
        QCOMPARE(g_starts, QStringList({started("X", "Proxy"), started("X", "Proxy"), started("Y", "Proxy")}));
        QCOMPARE(wall.active(), QList<int>({3, 10}));
        wall.policy->setFullQuality(true);
        g_starts.clear();
        assign(3, "");
        QVERIFY(!wall.tiles.at(3)->receiver()->active());
        QVERIFY(g_starts.isEmpty());
        assign(5, "PC (Z)");
        QCOMPARE(g_starts, QStringList({started("Z", "Full")}));
    }

    void stopAllLeavesNothingRunning()
    {
        auto wall = makeWithThreeSources();
        wall->tiles.at(10)->setForwardEnabled(true);
        wall->policy->apply();
        QCOMPARE(wall->active(), QList<int>({0, 3, 10}));
        wall->policy->stopAll();
        QVERIFY(wall->active().isEmpty());
    }
};

HLR_TEST_MAIN(TestReceptionPolicy)
#include "tst_receptionpolicy.moc"
