/*
 * Builds an AppController on prepared settings and checks which tiles receive, and at which
 * quality, after changes of mode, grid, quality, forwarding or source. The settings are written
 * before the controller is built, because stored sources already start in its constructor. Every
 * test begins in init() with an empty store and an empty g_starts. Start lines then arrive through
 * a message handler and are compared in order, while the active flags give the tiles running at
 * that moment. The last two tests use a real sender and wait for its frames.
 */
#include "TestEnvironment.h"
#include "TestSender.h"

#include "app/AppController.h"
#include "multiviewer/Tile.h"

#include <QSettings>
#include <QSignalSpy>

#include <memory>

using hlr::test::TestSender;

namespace {
// At file scope because a Qt message handler is a plain function with no object to reach. Tests
// clear it between steps, so a comparison covers the starts of the latest step alone.
QStringList g_starts;
// Keeps what follows the prefix and drops the rest of the output, since nothing is passed on to
// the previous handler. A message ending in "PC (A)" Proxy after the prefix is kept as exactly
// that, quotes included.
void collectStarts(QtMsgType, const QMessageLogContext &, const QString &message)
{
    const QString prefix = QStringLiteral("réception démarrée : ");
    if (message.startsWith(prefix))
        g_starts.append(message.mid(prefix.size()));
}
// The quotes belong to the expected text: started("A", "Proxy") gives "PC (A)" Proxy with the name
// quoted, and must match the receiver's line character for character.
QString started(const char *source, const char *quality)
{
    return QStringLiteral("\"PC (%1)\" %2").arg(QLatin1String(source), QLatin1String(quality));
}
} // namespace

// Which tiles receive, and at which quality: observed through the start lines
// the receivers write under HLR_DEBUG, and through their `active` flags.
class TestReceptionRule : public QObject
{
    Q_OBJECT

private:
    QtMessageHandler m_previous = nullptr;

    // Has an effect only on a controller built afterwards. storeSource(3, "D") writes PC (D) under
    // slots/3/source.
    static void storeSource(int tile, const char *source)
    {
        QSettings().setValue(QStringLiteral("slots/%1/source").arg(tile),
                             QStringLiteral("PC (%1)").arg(QLatin1String(source)));
    }
    // Indices come out in the order of app.tiles(), and the expected lists below rely on that
    // order being ascending.
    static QList<int> activeTiles(const AppController &app)
    {
        QList<int> out;
        for (Tile *tile : app.tiles()) {
            if (tile->receiver()->active())
                out.append(tile->index());
        }
        return out;
    }
    // Tiles 0 and 3 visible in the 2 × 2 grid, tile 10 hidden.
    static std::unique_ptr<AppController> makeWithThreeSources()
    {
        storeSource(0, "A");
        storeSource(3, "D");
        storeSource(10, "K");
        return std::make_unique<AppController>();
    }

private slots:
    // The variable and the handler must be in place before a test builds its controller, or the
    // starts made in the constructor would go unseen.
    void init()
    {
        QSettings().clear();
        g_starts.clear();
        qputenv("HLR_DEBUG", "1");
        m_previous = qInstallMessageHandler(collectStarts);
    }
    // QtTest calls this after a failed test too, so the handler and the variable never leak into
    // the next one.
    void cleanup()
    {
        qInstallMessageHandler(m_previous);
        qunsetenv("HLR_DEBUG");
    }

    void visibleTilesWithSourceStartAtConstruction()
    {
        auto app = makeWithThreeSources();
        QCOMPARE(g_starts, QStringList({started("A", "Proxy"), started("D", "Proxy")}));
        QCOMPARE(activeTiles(*app), QList<int>({0, 3}));
    }

    // Router mode holds back even the visible tiles. Going to viewer starts A and D as a fresh
    // construction would; going back stops them, and stopping writes no start line.
    void routerModeReceivesNothingWithoutOutputs()
    {
        QSettings().setValue("app/mode", "router");
        auto app = makeWithThreeSources();
        QVERIFY(g_starts.isEmpty());
        QVERIFY(activeTiles(*app).isEmpty());
        app->setMode("viewer");
        QCOMPARE(g_starts, QStringList({started("A", "Proxy"), started("D", "Proxy")}));
        QCOMPARE(activeTiles(*app), QList<int>({0, 3}));
        g_starts.clear();
        app->setMode("router");
        QVERIFY(activeTiles(*app).isEmpty());
        QVERIFY(g_starts.isEmpty());
    }

    // One column by two rows keeps tile 0 and stops tile 3. The 4 × 3 grid then shows tiles 0 to
    // 11: D starts again and K for the first time, while A is missing from the list because it
    // never stopped.
    void gridChangesStartAndStopOnlyWhatChanged()
    {
        auto app = makeWithThreeSources();
        g_starts.clear();
        app->layout()->setCols(1); // tiles 0 and 1 visible
        QCOMPARE(activeTiles(*app), QList<int>({0}));
        QVERIFY(g_starts.isEmpty());
        app->layout()->setPreset(4, 3); // 12 tiles visible
        QCOMPARE(g_starts, QStringList({started("D", "Proxy"), started("K", "Proxy")}));
        QCOMPARE(activeTiles(*app), QList<int>({0, 3, 10}));
    }

    // K runs at full quality because its output is on, yet the switch to full restarts it along
    // with the others. Switching back leaves K at full and takes A and D to proxy. Setting the
    // value already held restarts nothing.
    void fullQualityRestartsEveryRunningTileOnce()
    {
        auto app = makeWithThreeSources();
        Tile *hidden = app->slotAt(10);
        hidden->setForwardEnabled(true);
        app->applyVisibility();
        QCOMPARE(g_starts.last(), started("K", "Full"));
        g_starts.clear();
        app->setFullQuality(true);
        QCOMPARE(g_starts, QStringList({started("A", "Full"), started("D", "Full"), started("K", "Full")}));
        g_starts.clear();
        app->setFullQuality(false);
        QCOMPARE(g_starts, QStringList({started("A", "Proxy"), started("D", "Proxy"), started("K", "Full")}));
        g_starts.clear();
        app->setFullQuality(false);
        QVERIFY(g_starts.isEmpty());
    }

    void hiddenTileWithOutputReceivesAtFullQuality()
    {
        auto app = makeWithThreeSources();
        QVERIFY(!app->slotAt(10)->receiver()->active());
        g_starts.clear();
        app->slotAt(10)->setForwardEnabled(true);
        app->applyVisibility();
        QCOMPARE(g_starts, QStringList({started("K", "Full")}));
        // A running receiver is left alone even though its quality would now differ.
        g_starts.clear();
        app->slotAt(0)->setForwardEnabled(true);
        app->applyVisibility();
        QVERIFY(g_starts.isEmpty());
        QCOMPARE(activeTiles(*app), QList<int>({0, 3, 10}));
    }

    // Assigning the same source twice gives two starts, so a repeat is not filtered out. An empty
    // name stops the tile, and indices outside 0 to 63 are ignored.
    void assignAlwaysRestarts()
    {
        QSettings().setValue("app/mode", "router");
        auto app = std::make_unique<AppController>();
        app->assign(3, "PC (X)");
        app->assign(3, "PC (X)");
        app->assign(10, "PC (Y)"); // hidden, and in router mode: still started
        QCOMPARE(g_starts, QStringList({started("X", "Proxy"), started("X", "Proxy"), started("Y", "Proxy")}));
        QCOMPARE(activeTiles(*app), QList<int>({3, 10}));
        app->setFullQuality(true);
        // Cleared after the quality switch, so the final emptiness check covers just the three
        // assignments that must start nothing.
        g_starts.clear();
        app->assign(3, "");
        QCOMPARE(app->slotAt(3)->sourceName(), QString());
        QVERIFY(!app->slotAt(3)->receiver()->active());
        app->assign(64, "PC (Z)");
        app->assign(-1, "PC (Z)");
        QVERIFY(g_starts.isEmpty());
    }

    // The whole path with a real source: proxy, then full after the switch.
    void qualityReachesTheSource()
    {
        // Declared before the controller, so it is destroyed after it and the source outlives its
        // receiver.
        TestSender sender(QStringLiteral("Plateau"));
        sender.repeatUyvy(1280, 720, 180);
        auto app = std::make_unique<AppController>();
        QSignalSpy sources(app.get(), &AppController::sourcesChanged);
        QTRY_VERIFY_WITH_TIMEOUT(app->sources().contains(sender.name()), 5000);
        QVERIFY(sources.count() >= 1);
        app->assign(0, sender.name());
        NdiReceiver *receiver = app->slotAt(0)->receiver();
        QTRY_COMPARE_WITH_TIMEOUT(receiver->resolution(), QStringLiteral("640×360"), 10000);
        app->setFullQuality(true);
        // Checked with no event loop in between: the old connection is already dropped when
        // setFullQuality() returns.
        QVERIFY(!receiver->connected());
        QTRY_COMPARE_WITH_TIMEOUT(receiver->resolution(), QStringLiteral("1280×720"), 10000);
    }

    // 64 tiles receiving when the controller goes: every thread joined, every frame freed.
    void destructionStopsEveryTile()
    {
        TestSender sender(QStringLiteral("Mur"));
        sender.repeatUyvy(64, 36, 180);
        // 8 × 8 makes all 64 tiles visible, so each of them starts receiving in the constructor.
        QSettings().setValue("grid/cols", 8);
        QSettings().setValue("grid/rows", 8);
        for (int i = 0; i < AppController::TileCount; ++i)
            QSettings().setValue(QStringLiteral("slots/%1/source").arg(i), sender.name());
        auto app = std::make_unique<AppController>();
        QCOMPARE(activeTiles(*app).size(), AppController::TileCount);
        QVideoSink sink;
        app->slotAt(63)->receiver()->attachSink(&sink);
        QTRY_VERIFY_WITH_TIMEOUT(sink.videoFrame().isValid(), 15000);
        // The sender is still running here, so the controller is torn down while frames keep
        // coming. The attached sink must lose its frame as well, or that frame would still be
        // counted as live.
        app.reset();
        QVERIFY(!sink.videoFrame().isValid());
        // The fallback of -1 makes a missing count fail the comparison instead of passing for
        // zero.
        QCOMPARE(ndi::liveFrameCount().value_or(-1), int64_t(0));
    }
};

HLR_TEST_MAIN(TestReceptionRule)
#include "tst_receptionrule.moc"
