/*
 * Checks the wall publisher on three levels: its settings, the snapshot and receiver taps it holds
 * while running, and the picture another receiver gets from the network. A small fixture ties a
 * layout and 64 tiles to one publisher; a test changes the layout or a tile and reads the effect
 * back from the publisher. Effects that wait for a tick, a connection or the network are polled
 * with the QTRY macros, which keep the event loop turning. Name, resolution and rate have to be
 * given before start(), because a running publisher ignores them.
 */
#include "TestEnvironment.h"

#include "RouterTestKit.h"

#include "multiviewer/MosaicOutput.h"
#include "multiviewer/Tile.h"
#include "multiviewer/WallLayout.h"
#include "ndi/NdiReceiver.h"

#include <QSettings>
#include <QSignalSpy>

#include <memory>

using hlr::test::TestSource;
using hlr::test::TestWatcher;

namespace {

// The tiles get no parent, so whoever takes the list has to delete them, as Wall's destructor
// does.
QList<Tile *> makeTiles()
{
    QList<Tile *> tiles;
    for (int i = 0; i < 64; ++i)
        tiles.append(new Tile(i));
    return tiles;
}

// What the mosaic reads, without the rest of the application: the layout,
// the 64 tiles and the output.
struct Wall
{
    // The order of these three members matters: the output is built from the layout's address and
    // the tile list, so both must exist before it, and C++ destroys it before them.
    WallLayout layout;
    QList<Tile *> tiles = makeTiles();
    MosaicOutput mosaic{&layout, tiles};

    ~Wall()
    {
        // This body runs while the output member is still alive. Stopping first makes it let go of
        // the tiles' receivers; deleting the tiles first would leave a running output holding
        // pointers into freed tiles.
        mosaic.stop();
        qDeleteAll(tiles);
    }
    Tile *tile(int index) const { return tiles.at(index); }
    /// A tile's source, receiving at proxy quality as a tile on the wall does.
    void assign(int index, const QString &sourceName) const
    {
        tile(index)->setSourceName(sourceName);
        tile(index)->receiver()->start(sourceName, false);
    }
    QList<NdiReceiver *> receiversOf(const QList<int> &indexes) const
    {
        QList<NdiReceiver *> list;
        for (const int i : indexes)
            list.append(tile(i)->receiver());
        return list;
    }
};

// Takes both lists by value so that it can sort them without touching the caller's. Order is
// ignored but repeats count: {a, a} is not the same as {a}.
bool sameSet(QList<NdiReceiver *> a, QList<NdiReceiver *> b)
{
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

} // namespace

class TestMosaicOutput : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before each test function and each data row, so a name stored by one
    // test can't become the starting name of the next.
    void init() { hlr::test::StoredSettings().clear(); }

    // The inner scope destroys the first wall before the second reads the settings. Only the name
    // comes back, with its outer spaces; resolution 3 and rate 5 were accepted but not kept, so
    // the second wall starts at 1 and 2 again.
    void freshStartAndWhatIsKept()
    {
        {
            Wall wall;
            MosaicOutput *m = &wall.mosaic;
            QCOMPARE(m->name(), QStringLiteral("Halvaro Multiviewer"));
            QCOMPARE(m->resolution(), 1);
            QCOMPARE(m->rate(), 2);
            QVERIFY(!m->running());
            m->setName(QStringLiteral("  Régie 2 "));
            m->setResolution(3);
            m->setRate(5);
        }
        Wall again;
        QCOMPARE(again.mosaic.name(), QStringLiteral("  Régie 2 "));
        QCOMPARE(again.mosaic.resolution(), 1);
        QCOMPARE(again.mosaic.rate(), 2);
    }

    void settersClamp_data()
    {
        QTest::addColumn<int>("resolution");
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("expectedResolution");
        QTest::addColumn<int>("expectedRate");
        QTest::addColumn<int>("emitted");
        // clang-format off
        QTest::newRow("in range") << 0 << 4 << 0 << 4 << 2;
        // The resolution is held to 0..3 and the rate to 0..5. Here -1 and -7 both end at 0, which
        // differs from the starting values 1 and 2, so two signals are expected.
        QTest::newRow("below") << -1 << -7 << 0 << 0 << 2;
        QTest::newRow("above") << 4 << 6 << 3 << 5 << 2;
        // The signal goes by the clamped value against the current one: 99 becomes 3 and is a
        // change, 2 is already the rate and stays silent.
        QTest::newRow("far above, the current rate") << 99 << 2 << 3 << 2 << 1;
        QTest::newRow("current values") << 1 << 2 << 1 << 2 << 0;
        // clang-format on
    }
    void settersClamp()
    {
        QFETCH(int, resolution);
        QFETCH(int, rate);
        QFETCH(int, expectedResolution);
        QFETCH(int, expectedRate);
        QFETCH(int, emitted);
        Wall wall;
        MosaicOutput *m = &wall.mosaic;
        QSignalSpy changed(m, &MosaicOutput::changed);
        m->setResolution(resolution);
        m->setRate(rate);
        QCOMPARE(m->resolution(), expectedResolution);
        QCOMPARE(m->rate(), expectedRate);
        QCOMPARE(changed.count(), emitted);
    }

    void settingsFrozenWhileRunning()
    {
        Wall wall;
        MosaicOutput *m = &wall.mosaic;
        m->setResolution(0);
        // The spy is made after setResolution(), so it counts from start() on: one signal for the
        // start, none for the second start or the three refused setters, one for the stop, none
        // for the second stop.
        QSignalSpy changed(m, &MosaicOutput::changed);
        m->start();
        QVERIFY(m->running());
        QCOMPARE(changed.count(), 1);
        m->start();
        m->setName(QStringLiteral("Autre"));
        m->setResolution(2);
        m->setRate(0);
        QCOMPARE(m->name(), QStringLiteral("Halvaro Multiviewer"));
        QCOMPARE(m->resolution(), 0);
        QCOMPARE(m->rate(), 2);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!hlr::test::StoredSettings().contains("mosaic/name"));
        m->stop();
        QVERIFY(!m->running());
        QCOMPARE(changed.count(), 2);
        m->stop();
        QCOMPARE(changed.count(), 2);
    }

    void snapshotFollowsTheWall()
    {
        Wall wall;
        wall.layout.setCols(3);
        wall.layout.setRows(2);
        wall.layout.setColFr({0.5, 0.25, 0.25});
        wall.layout.setRowFr({0.9, 0.9}); // not a valid list: equal rows
        // Nobody sends under this name, which gives a tile with a source but neither a connection
        // nor a picture.
        wall.assign(1, QStringLiteral("PC (Cam)"));
        Tile *tile = wall.tile(1);
        tile->setAlias(QStringLiteral("Plateau"));
        tile->setShowClock(true);
        tile->setClockPos(4);
        tile->setClockScale(0.5);
        const MosaicLabelStyle style{false, false, 20.5, QColor(255, 204, 0)};
        MosaicOutput *m = &wall.mosaic;
        m->setLabelStyle(style);
        m->start();
        MosaicSnapshot s = m->snapshot();
        QCOMPARE(s.cols, 3);
        QCOMPARE(s.rows, 2);
        QCOMPARE(s.colFractions, (QList<double>{0.5, 0.25, 0.25}));
        QCOMPARE(s.rowFractions, (QList<double>{0.5, 0.5}));
        QCOMPARE(s.tiles.size(), 6);
        QCOMPARE(s.tiles.at(0).displayName, QStringLiteral("— aucune —"));
        QVERIFY(!s.tiles.at(0).hasSource);
        const MosaicTile &t = s.tiles.at(1);
        QCOMPARE(t.displayName, QStringLiteral("Plateau"));
        QVERIFY(t.hasSource);
        QVERIFY(!t.connected);
        QVERIFY(!t.frame.isValid());
        QVERIFY(t.showClock);
        QCOMPARE(t.clockPos, 4);
        QCOMPARE(t.clockScale, 0.5);
        // The label style as last given.
        QCOMPARE(s.showLabels, style.show);
        QCOMPARE(s.labelBold, style.bold);
        QCOMPARE(s.labelSize, style.size);
        QCOMPARE(s.labelColor, style.color);

        // The grid and the label style are taken again at every tick.
        m->setLabelStyle({});
        wall.layout.setCols(1);
        // One column and two rows make two tiles. The new grid arrives with a later tick, hence
        // the polling; the three old column fractions give way to a single 1.0.
        QTRY_COMPARE(m->snapshot().tiles.size(), 2);
        QCOMPARE(m->snapshot().colFractions, QList<double>{1.0});
        QCOMPARE(m->snapshot().showLabels, true);
        m->stop();
    }

    void tapsFollowTheSnapshot()
    {
        Wall wall;
        MosaicOutput *m = &wall.mosaic;
        m->start();
        // With cleared settings the layout shows four tiles, so the first four receivers are the
        // ones expected to be tapped, once each.
        const QList<NdiReceiver *> four = wall.receiversOf({0, 1, 2, 3});
        QVERIFY(sameSet(m->heldReceivers(), four));
        for (NdiReceiver *r : four)
            QCOMPARE(r->frameTapCount(), 1);

        // Focusing one tile releases the others.
        wall.layout.setFocused(5);
        QTRY_VERIFY(sameSet(m->heldReceivers(), wall.receiversOf({5})));
        QCOMPARE(m->snapshot().cols, 1);
        QCOMPARE(m->snapshot().rows, 1);
        QCOMPARE(m->snapshot().tiles.size(), 1);
        QCOMPARE(wall.tile(0)->receiver()->frameTapCount(), 0);
        QCOMPARE(wall.tile(5)->receiver()->frameTapCount(), 1);

        // A focused index without tile leaves the frame black, and holds nothing.
        wall.layout.setFocused(70);
        // Index 70 lies beyond the 64 tiles (0 to 63), so the snapshot must come out empty instead
        // of reading past the list.
        QTRY_VERIFY(m->heldReceivers().isEmpty());
        QCOMPARE(m->snapshot().tiles.size(), 0);

        // -1 ends the focus, and the taps on the four tiles of the grid have to come back.
        wall.layout.setFocused(-1);
        QTRY_VERIFY(sameSet(m->heldReceivers(), four));
        m->stop();
        QVERIFY(m->heldReceivers().isEmpty());
        for (Tile *tile : wall.tiles)
            QCOMPARE(tile->receiver()->frameTapCount(), 0);
    }

    void publishesTheWall()
    {
        TestSource feed(QStringLiteral("Mosaic Feed"), qRgb(220, 30, 30), 320, 180, 25);
        QVERIFY(!feed.fullName().isEmpty());
        Wall wall;
        wall.assign(0, feed.fullName());
        wall.assign(1, QStringLiteral("NOWHERE (Absent)"));
        MosaicOutput *m = &wall.mosaic;
        m->setName(QStringLiteral("Test Mosaic"));
        m->setResolution(0);
        m->setRate(0);
        QTRY_VERIFY_WITH_TIMEOUT(wall.tile(0)->receiver()->connected(), 10000);
        m->start();
        const QString name = hlr::test::findSource(QStringLiteral("Test Mosaic"));
        QVERIFY(!name.isEmpty());
        {
            // The watcher lives in its own scope so that it is gone before the output stops and
            // its source is awaited to vanish.
            TestWatcher watcher(name);
            // The first snapshot holds no picture yet: the tap starts with it.
            QTRY_VERIFY_WITH_TIMEOUT(watcher.last().bgrx(320, 180) == qRgb(220, 30, 30), 10000);
            const hlr::test::Picture p = watcher.last();
            QCOMPARE(p.width, 1280);
            QCOMPARE(p.height, 720);
            QCOMPARE(p.fourcc, uint32_t(ndi::FourCC_BGRX));
            // Cell 1 has a source that never connects: grey stripes on black, a red dot, "SIGNAL
            // PERDU" in its middle.
            QVERIFY(p.bgrx(960, 100) == qRgb(0, 0, 0) || p.bgrx(960, 100) == qRgb(0x5c, 0x5c, 0x5c));
            // Looks for the red words around the cell's middle, y 160 to 199. The red status dot
            // sits in the band at the top, outside this area, and can't pass for them.
            bool noSignal = false;
            for (int x = 660; x < 1260 && !noSignal; ++x)
                for (int y = 160; y < 200 && !noSignal; ++y)
                    noSignal = qRed(p.bgrx(x, y)) > 150 && qGreen(p.bgrx(x, y)) < 80;
            QVERIFY(noSignal);
            // Cells 2 and 3: no source, black.
            QCOMPARE(p.bgrx(320, 540), qRgb(0, 0, 0));
        }
        m->stop();
        QVERIFY(hlr::test::waitSourceGone(QStringLiteral("Test Mosaic")));
        // Nobody samples the receiver any more: it holds no picture.
        QVERIFY(!wall.tile(0)->receiver()->latestFrame().isValid());
    }

    // A mosaic whose name another live sender holds says so, and a stop clears it.
    void nameClashIsReported()
    {
        TestSource holder(QStringLiteral("Clash Mosaic"), qRgb(1, 2, 3));
        QVERIFY(!holder.fullName().isEmpty());
        Wall wall;
        MosaicOutput *m = &wall.mosaic;
        m->setName(QStringLiteral("Clash Mosaic"));
        m->start();
        QTRY_COMPARE(m->problem(), QStringLiteral("Nom déjà utilisé sur le réseau"));
        // The clash is found before anything goes out: not one frame may have been sent under the
        // name in use.
        QCOMPARE(m->framesSent(), 0);
        m->stop();
        QCOMPARE(m->problem(), QString());
    }

    void goesWhileRunning()
    {
        // Held by pointer so that the wall can be destroyed in mid-test while still publishing;
        // its source must then leave the network.
        auto wall = std::make_unique<Wall>();
        wall->mosaic.setName(QStringLiteral("Closing Mosaic"));
        wall->mosaic.start();
        QVERIFY(!hlr::test::findSource(QStringLiteral("Closing Mosaic")).isEmpty());
        wall.reset();
        QVERIFY(hlr::test::waitSourceGone(QStringLiteral("Closing Mosaic")));
    }
};

// The test class is declared in a .cpp file, so the moc output has to be included at the end or
// its meta-object would be undefined at link time.
HLR_TEST_MAIN(TestMosaicOutput)
#include "tst_mosaicoutput.moc"
