// One router output on the wire: its sender, its name and its two send gates.
#include "RouterTestKit.h"
#include "TestEnvironment.h"

#include "router/RouterEngine.h"

#include <QSettings>

#include <algorithm>
#include <memory>
#include <vector>

using namespace hlr::test;

class TestRouterOutput : public QObject
{
    Q_OBJECT

private slots:
    void init() { hlr::test::StoredSettings().clear(); }

    void renamingReplacesThePublishedStream()
    {
        RouterEngine engine;
        RouterOutput *out = engine.outputAt(3);
        out->setName(QStringLiteral("Gate Rename A"));
        QVERIFY(!out->hasSender());
        out->setEnabled(true);
        QVERIFY(out->hasSender());
        QVERIFY(!findSource(QStringLiteral("Gate Rename A")).isEmpty());

        out->setName(QStringLiteral("  Gate Rename B "));
        QCOMPARE(out->name(), QStringLiteral("Gate Rename B"));
        QVERIFY(!findSource(QStringLiteral("Gate Rename B")).isEmpty());
        QVERIFY(waitSourceGone(QStringLiteral("Gate Rename A")));

        out->setEnabled(false);
        out->setName(QStringLiteral("Gate Rename C"));
        QVERIFY(!out->hasSender());
        QVERIFY(waitSourceGone(QStringLiteral("Gate Rename B")));
    }

    void sendGates_data()
    {
        QTest::addColumn<bool>("gateOpen");
        QTest::addColumn<bool>("fallbackPath");
        QTest::addColumn<bool>("delivered");
        // clang-format off
        QTest::newRow("live frame, gate closed") << false << false << true;
        QTest::newRow("fallback frame, gate closed") << false << true << false;
        QTest::newRow("live frame, gate open") << true << false << false;
        QTest::newRow("fallback frame, gate open") << true << true << true;
        // clang-format on
    }
    void sendGates()
    {
        QFETCH(bool, gateOpen);
        QFETCH(bool, fallbackPath);
        QFETCH(bool, delivered);
        const QString name = QStringLiteral("Gate %1%2").arg(int(gateOpen)).arg(int(fallbackPath));
        RouterEngine engine;
        RouterOutput *out = engine.outputAt(0);
        // Routed to a source that never comes, with no fallback: the engine
        // leaves the gates and the generator to this test.
        out->setFallbackMode(QStringLiteral("none"));
        engine.route(0, QStringLiteral("NOWHERE-PC (Gate)"));
        out->setName(name);
        out->setEnabled(true);
        const QString full = findSource(name);
        QVERIFY(!full.isEmpty());
        TestWatcher watcher(full);

        // A marker frame through the open path first proves the watcher is connected.
        std::vector<uint8_t> pixels(64 * 32 * 4, 0x80);
        ndi::VideoFrame frame{};
        frame.xres = 64;
        frame.yres = 32;
        frame.FourCC = ndi::FourCC_BGRX;
        frame.frame_rate_N = 25;
        frame.frame_rate_D = 1;
        frame.p_data = pixels.data();
        frame.line_stride_in_bytes = 64 * 4;
        frame.timecode = 1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                out->sendVideo(&frame);
                return watcher.frames() > 0;
            }(),
            8000);

        if (gateOpen)
            out->openFallbackGate();
        QCOMPARE(out->fallbackActive(), gateOpen);
        for (int i = 0; i < 5; ++i) {
            frame.timecode = 100 + i;
            if (fallbackPath)
                out->sendFallbackVideo(&frame);
            else
                out->sendVideo(&frame);
            // Paced: the transport keeps only the newest frame for a busy link.
            QTest::qWait(40);
        }
        // The closing marker goes through the path that is open now.
        frame.timecode = 999;
        if (gateOpen)
            out->sendFallbackVideo(&frame);
        else
            out->sendVideo(&frame);
        const auto sawMarker = [&] {
            const std::vector<int64_t> codes = watcher.timecodes();
            return std::find(codes.cbegin(), codes.cend(), 999) != codes.cend();
        };
        QTRY_VERIFY_WITH_TIMEOUT(sawMarker(), 8000);
        const std::vector<int64_t> seen = watcher.timecodes();
        const auto passed = std::count_if(seen.cbegin(), seen.cend(), [](int64_t c) { return c >= 100 && c < 105; });
        if (delivered)
            QVERIFY2(passed >= 3, qPrintable(QString::number(passed)));
        else
            QCOMPARE(passed, 0);

        out->endFallback();
        QVERIFY(!out->fallbackActive());
        QVERIFY(!out->generatorRunning());
    }

    void generatorRestartsAndEnds()
    {
        RouterEngine engine;
        RouterOutput *out = engine.outputAt(1);
        // Routed to a source that never comes, with no fallback: the engine
        // leaves the gates and the generator to this test.
        out->setFallbackMode(QStringLiteral("none"));
        engine.route(1, QStringLiteral("NOWHERE-PC (Gate)"));
        out->setName(QStringLiteral("Gate Generator"));
        out->setEnabled(true);
        const QString full = findSource(QStringLiteral("Gate Generator"));
        QVERIFY(!full.isEmpty());
        TestWatcher watcher(full);

        out->openFallbackGate();
        out->startGenerator(true, QStringLiteral("SIGNAL PERDU – A"));
        QTRY_VERIFY_WITH_TIMEOUT(watcher.frames() >= 2, 8000);
        QCOMPARE(watcher.last().width, 1920);
        QVERIFY(watcher.last().bgrx(100, 100) != qRgb(0, 0, 0));

        // A second start replaces the first thread: black now.
        out->startGenerator(false, QString());
        QTRY_COMPARE_WITH_TIMEOUT(watcher.last().bgrx(100, 100), qRgb(0, 0, 0), 8000);
        QVERIFY(watcher.audioFrames() > 0);

        out->endFallback();
        QVERIFY(!out->generatorRunning());
        // Frames already on their way may still arrive.
        QTest::qWait(1000);
        const int frames = watcher.frames();
        QTest::qWait(500);
        QCOMPARE(watcher.frames(), frames);
    }
};

HLR_TEST_MAIN(TestRouterOutput)
#include "tst_routeroutput.moc"
