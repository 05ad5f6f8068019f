#include "TestEnvironment.h"

#include "RouterTestKit.h"
#include "TestSender.h"
#include "app/AppController.h"
#include "control/ControlServer.h"
#include "generators/PatternGenerator.h"
#include "multiviewer/Tile.h"
#include "ndi/NdiFinder.h"
#include "ndiruntime/ndi.h"
#include "picture/Formats.h"

#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <memory>

class TestAppController : public QObject
{
    Q_OBJECT

private:
    static void clearStore() { hlr::test::StoredSettings().clear(); }
    static std::unique_ptr<AppController> make() { return std::make_unique<AppController>(); }
    static QList<int> activeTiles(const AppController &app)
    {
        QList<int> out;
        for (Tile *tile : app.tiles()) {
            if (tile->receiver()->active())
                out.append(tile->index());
        }
        return out;
    }

private slots:
    void init() { clearStore(); }

    void freshStoreGivesTwoByTwoAnd64Tiles()
    {
        auto app = make();
        for (QObject *part : std::initializer_list<QObject *>{app->layout(), app->labels(), app->brand(),
                                                              app->documents(), app->reception(), app->generators()}) {
            QVERIFY(part);
            QCOMPARE(part->parent(), app.get());
            QCOMPARE(QQmlEngine::objectOwnership(part), QQmlEngine::CppOwnership);
        }
        QCOMPARE(app->layout()->visibleCount(), 4);
        QCOMPARE(app->mode(), AppController::ViewerMode);
        QCOMPARE(app->reception()->fullQuality(), false);
        QCOMPARE(app->tiles().size(), 64);
        QVERIFY(app->slotAt(0));
        QVERIFY(app->slotAt(63));
        QCOMPARE(app->slotAt(63)->index(), 63);
        QVERIFY(!app->slotAt(64));
        QVERIFY(!app->slotAt(-1));
        QCOMPARE(app->appVersion(), QStringLiteral("1.0"));
    }

    void storedMode_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("mode");
        // clang-format off
        QTest::newRow("router") << QVariant("router") << "router";
        QTest::newRow("capital initial") << QVariant("Router") << "viewer";
        QTest::newRow("viewer") << QVariant("viewer") << "viewer";
        QTest::newRow("empty") << QVariant("") << "viewer";
        QTest::newRow("padded") << QVariant(" router") << "viewer";
        QTest::newRow("number") << QVariant(3) << "viewer";
        // clang-format on
    }
    void storedMode()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, mode);
        hlr::test::StoredSettings().setValue("app/mode", stored);
        const AppController::Mode read = make()->mode();
        QCOMPARE(read, mode == "router" ? AppController::RouterMode : AppController::ViewerMode);
        QCOMPARE(AppController::modeWord(read), mode);
    }

    void setModeNormalises_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("emitted");
        // clang-format off
        QTest::newRow("to router") << "viewer" << int(AppController::RouterMode) << "router" << 1;
        QTest::newRow("to viewer") << "router" << int(AppController::ViewerMode) << "viewer" << 1;
        QTest::newRow("out of range leaves router") << "router" << 7 << "viewer" << 1;
        QTest::newRow("negative stays viewer") << "viewer" << -1 << "viewer" << 0;
        QTest::newRow("same value") << "router" << int(AppController::RouterMode) << "router" << 0;
        // clang-format on
    }
    void setModeNormalises()
    {
        QFETCH(QString, start);
        QFETCH(int, value);
        QFETCH(QString, mode);
        QFETCH(int, emitted);
        hlr::test::StoredSettings().setValue("app/mode", start);
        auto app = make();
        QSignalSpy spy(app.get(), &AppController::modeChanged);
        app->setMode(AppController::Mode(value));
        QCOMPARE(AppController::modeWord(app->mode()), mode);
        QCOMPARE(spy.count(), emitted);
        QCOMPARE(hlr::test::StoredSettings().value("app/mode").toString(), mode);
    }

    // The root gives the mosaic its layout, its tiles and the label style as it changes.
    void mosaicIsWired()
    {
        hlr::test::StoredSettings().setValue("labels/size", 17.5);
        auto app = make();
        MosaicOutput *m = app->mosaic();
        QCOMPARE(m->parent(), app.get());
        QCOMPARE(QQmlEngine::objectOwnership(m), QQmlEngine::CppOwnership);
        QCOMPARE(m->labelStyle().size, 17.5);
        QCOMPARE(m->labelStyle().show, true);
        app->labels()->setShow(false);
        app->labels()->setBold(false);
        app->labels()->setSize(30.0);
        app->labels()->setColor(QColor(255, 204, 0));
        QCOMPARE(m->labelStyle().show, false);
        QCOMPARE(m->labelStyle().bold, false);
        QCOMPARE(m->labelStyle().size, 30.0);
        QCOMPARE(m->labelStyle().color, QColor(255, 204, 0));
        app->layout()->setFocused(3);
        m->start();
        QCOMPARE(m->heldReceivers(), QList<NdiReceiver *>{app->slotAt(3)->receiver()});
        m->stop();
    }

    void goesWithTheMosaicRunning()
    {
        auto app = make();
        app->mosaic()->setName(QStringLiteral("Closing Mosaic"));
        app->mosaic()->start();
        QVERIFY(!hlr::test::findSource(QStringLiteral("Closing Mosaic")).isEmpty());
        app.reset();
        QVERIFY(hlr::test::waitSourceGone(QStringLiteral("Closing Mosaic")));
    }

    // The root starts with one idle "Mire 1" and stops every generator when it goes.
    void ownsTheTestPatterns()
    {
        auto app = make();
        PatternBank *bank = app->generators();
        QCOMPARE(bank->count(), 1);
        QCOMPARE(bank->at(0)->name(), QStringLiteral("Mire 1"));
        QVERIFY(!bank->at(0)->running());
        QCOMPARE(app->resolutionNames(), formats::resolutionNames());
        QCOMPARE(app->rateNames(), formats::rateNames());
        bank->addPattern();
        bank->at(1)->setResolution(0);
        bank->start(0);
        bank->start(1);
        QVERIFY(bank->at(0)->running());
        QPointer<PatternGenerator> g = bank->at(1);
        QSignalSpy running(g.data(), &PatternGenerator::runningChanged);
        app.reset();
        QCOMPARE(running.size(), 1);
        QVERIFY(g.isNull());
    }

    void assignIgnoresOutOfRange()
    {
        auto app = make();
        app->assign(-1, "X");
        app->assign(64, "X");
        app->assign(3, "CAM (1)");
        QCOMPARE(app->slotAt(3)->sourceName(), QStringLiteral("CAM (1)"));
        app->assign(3, "");
        QCOMPARE(app->slotAt(3)->sourceName(), QString());
    }

    void corruptStoreFileGivesDefaults()
    {
        const QString path = hlr::test::StoredSettings().fileName();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("\x00\xff[grid\ncols=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x1a\nrows=\\x\n\x01\x02", 40);
        f.close();
        auto app = make();
        QVERIFY(app->layout()->cols() >= 1 && app->layout()->cols() <= 8);
        QVERIFY(app->layout()->rows() >= 1 && app->layout()->rows() <= 8);
        QCOMPARE(app->tiles().size(), 64);
    }

    void routerModeKeepsTilesWithTheirOutput()
    {
        auto app = make();
        for (int i = 0; i < 4; ++i)
            app->assign(i, QStringLiteral("PC (Cam %1)").arg(i + 1));
        app->setForward(2, true);
        const auto active = [&] {
            QList<int> list;
            for (Tile *tile : app->tiles())
                if (tile->receiver()->active())
                    list.append(tile->index());
            return list;
        };
        QCOMPARE(active(), (QList<int>{0, 1, 2, 3}));
        app->setMode(AppController::RouterMode);
        QCOMPARE(active(), QList<int>{2});
        app->setMode(AppController::ViewerMode);
        QCOMPARE(active(), (QList<int>{0, 1, 2, 3}));
    }

    // The root hands the reception policy its layout, its tiles and its own
    // outputs, and asks it when a tile gets a source or switches its output.
    void receptionIsWired()
    {
        static QStringList starts;
        starts.clear();
        auto handler = [](QtMsgType, const QMessageLogContext &, const QString &msg) {
            if (msg.startsWith(QStringLiteral("réception démarrée : ")))
                starts.append(msg);
        };
        hlr::test::StoredSettings().setValue("slots/3/source", "PC (D)");
        hlr::test::StoredSettings().setValue("slots/10/source", "PC (Caché)");
        qputenv("HLR_DEBUG", "1");
        const auto previous = qInstallMessageHandler(handler);
        auto app = make();
        const auto active = [&] { return activeTiles(*app); };
        const bool shownAtStart = active() == QList<int>{3};
        app->layout()->setCols(1); // tiles 0 and 1 on the wall
        const bool leftTheWall = active().isEmpty();
        app->setForward(10, true);
        app->setForward(10, true);
        app->setForward(64, true);
        app->setForward(-1, true);
        app->assign(5, QStringLiteral("PC (E)")); // off the wall: started all the same
        qInstallMessageHandler(previous);
        qunsetenv("HLR_DEBUG");
        QVERIFY(shownAtStart);
        QVERIFY(leftTheWall);
        QCOMPARE(active(), (QList<int>{5, 10}));
        const QString started = QStringLiteral("réception démarrée : \"PC (%1)\" %2");
        QCOMPARE(starts,
                 (QStringList{started.arg("D", "Proxy"), started.arg("Caché", "Full"), started.arg("E", "Proxy")}));
    }

    // The whole path with a real source: proxy, then full after the switch.
    void qualityReachesTheSource()
    {
        hlr::test::TestSender sender(QStringLiteral("Plateau"));
        sender.repeatUyvy(1280, 720, 180);
        auto app = make();
        QSignalSpy sources(app.get(), &AppController::sourcesChanged);
        QTRY_VERIFY_WITH_TIMEOUT(app->sources().contains(sender.name()), 5000);
        QVERIFY(sources.count() >= 1);
        app->assign(0, sender.name());
        NdiReceiver *receiver = app->slotAt(0)->receiver();
        QTRY_COMPARE_WITH_TIMEOUT(receiver->resolution(), QStringLiteral("640×360"), 10000);
        app->reception()->setFullQuality(true);
        QVERIFY(!receiver->connected());
        QTRY_COMPARE_WITH_TIMEOUT(receiver->resolution(), QStringLiteral("1280×720"), 10000);
    }

    // 64 tiles receiving when the controller goes: every thread joined, every frame freed.
    void destructionStopsEveryTile()
    {
        hlr::test::TestSender sender(QStringLiteral("Mur"));
        sender.repeatUyvy(64, 36, 180);
        hlr::test::StoredSettings().setValue("grid/cols", 8);
        hlr::test::StoredSettings().setValue("grid/rows", 8);
        for (int i = 0; i < AppController::TileCount; ++i)
            hlr::test::StoredSettings().setValue(QStringLiteral("slots/%1/source").arg(i), sender.name());
        auto app = make();
        QCOMPARE(activeTiles(*app).size(), AppController::TileCount);
        QVideoSink sink;
        app->slotAt(63)->receiver()->attachSink(&sink);
        QTRY_VERIFY_WITH_TIMEOUT(sink.videoFrame().isValid(), 15000);
        app.reset();
        QVERIFY(!sink.videoFrame().isValid());
        QCOMPARE(ndi::liveFrameCount().value_or(-1), int64_t(0));
    }

    void storedOutputReceivesFromTheStart()
    {
        static QStringList messages;
        messages.clear();
        auto handler = [](QtMsgType, const QMessageLogContext &, const QString &msg) { messages.append(msg); };
        hlr::test::StoredSettings s;
        s.setValue("app/mode", "router");
        s.setValue("slots/7/source", "PC (Retour)");
        s.setValue("slots/7/forward", true);
        s.setValue("slots/0/source", "PC (Cam 1)");
        qputenv("HLR_DEBUG", "1");
        const auto previous = qInstallMessageHandler(handler);
        auto app = make();
        qInstallMessageHandler(previous);
        qunsetenv("HLR_DEBUG");
        QVERIFY(app->slotAt(7)->forwardEnabled());
        QVERIFY(app->slotAt(7)->receiver()->active());
        QCOMPARE(app->slotAt(7)->receiver()->rawSinkCount(), 1);
        QVERIFY(!app->slotAt(0)->receiver()->active());
        QVERIFY(messages.contains(QStringLiteral("réception démarrée : \"PC (Retour)\" Full")));
    }

    // What this application publishes never comes back to it as a source: not in
    // the tiles' list, not among the router's inputs, not by a name fragment.
    void ownOutputsAreNeverSources()
    {
        auto app = make();
        hlr::test::TestSender hostile(QStringLiteral("Hostile"));
        // Stands in for the mosaic as the network sees it: its name part is the mosaic's.
        hlr::test::TestSender mosaic(app->mosaic()->name());
        QVERIFY(hostile.isValid() && mosaic.isValid());
        app->assign(0, hostile.name());
        app->setForward(0, true);
        const QString tileOutput = QStringLiteral("(%1)").arg(app->slotAt(0)->effectiveOutputName());

        NdiFinder network;
        QTRY_VERIFY_WITH_TIMEOUT(network.sources().contains(hostile.name()) && network.sources().contains(mosaic.name())
                                     && std::any_of(network.sources().cbegin(), network.sources().cend(),
                                                    [&](const QString &s) { return s.endsWith(tileOutput); }),
                                 15000);
        QTRY_VERIFY(app->sources().contains(hostile.name()));
        QTRY_VERIFY(app->router()->inputs().contains(hostile.name()));
        for (const QStringList &list : {app->sources(), app->router()->inputs()}) {
            QVERIFY2(!list.contains(mosaic.name()), qPrintable(list.join(", ")));
            QVERIFY2(std::none_of(list.cbegin(), list.cend(), [&](const QString &s) { return s.endsWith(tileOutput); }),
                     qPrintable(list.join(", ")));
        }
        bool ok = false;
        QCOMPARE(app->control()->resolveSource(QStringLiteral("Hostile"), &ok), hostile.name());
        QVERIFY(ok);

        // The mosaic is refused as a tile's source, also when named directly.
        app->assign(1, mosaic.name());
        QCOMPARE(app->slotAt(1)->sourceName(), QString());
        QVERIFY(!app->slotAt(1)->receiver()->active());
        // Another machine's mosaic of the same name is a source like any other.
        const QString otherMosaic = QStringLiteral("OTHERBOX (%1)").arg(app->mosaic()->name());
        app->assign(3, otherMosaic);
        QCOMPARE(app->slotAt(3)->sourceName(), otherMosaic);
        // Renaming the mosaic to a tile's source stops that tile from receiving it.
        const QString plateau = app->router()->machineName() + QStringLiteral(" (Plateau)");
        app->assign(2, plateau);
        QVERIFY(app->slotAt(2)->receiver()->active());
        app->mosaic()->setName(QStringLiteral("Plateau"));
        QVERIFY(!app->slotAt(2)->receiver()->active());
        QVERIFY(!app->sources().contains(plateau));
    }

    void debugLine()
    {
        static QStringList messages;
        messages.clear();
        auto handler = [](QtMsgType, const QMessageLogContext &, const QString &msg) { messages.append(msg); };
        hlr::test::StoredSettings().setValue("slots/0/source", "PC (Cam 1)");
        const auto previous = qInstallMessageHandler(handler);
        make();
        qputenv("HLR_DEBUG", "1");
        make();
        qunsetenv("HLR_DEBUG");
        qInstallMessageHandler(previous);
        // Tile 0 is visible and has a source: the reception rule starts it after the dump.
        QCOMPARE(messages.size(), 4);
        // The tests run on the own runtime (HLR_NDI_RUNTIME=own in their environment).
        QCOMPARE(messages.at(0), QStringLiteral("runtime NDI : own"));
        QCOMPARE(messages.at(1),
                 QStringLiteral("découverte locale : \"%1\"").arg(QString::fromUtf8(NDIrt_discovery_directory())));
        QCOMPARE(messages.at(2),
                 QStringLiteral("réglages : \"%1\" fenêtre 1 = \"PC (Cam 1)\"").arg(hlr::test::StoredSettings().fileName()));
        QCOMPARE(messages.at(3), QStringLiteral("réception démarrée : \"PC (Cam 1)\" Proxy"));
    }
};

HLR_TEST_MAIN(TestAppController)
#include "tst_appcontroller.moc"
