// Routing with real streams: forwarding, loss detection and the fallbacks.
// In-test sources and watchers on the project's runtime, private domain.
#include "RouterTestKit.h"
#include "TestEnvironment.h"

#include "router/FallbackPicture.h"
#include "router/RouterEngine.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>

#include <cstring>
#include <memory>

using namespace hlr::test;

namespace {

// Whether a thread of this process has this name (as `top -H` shows it).
bool threadNamed(const QString &name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            return true;
    }
    return false;
}

constexpr QRgb Red = qRgb(200, 0, 0);
constexpr QRgb Green = qRgb(0, 200, 0);
constexpr QRgb Black = qRgb(0, 0, 0);

// The output publishes under `name`; returns its full NDI name.
QString publish(RouterOutput *out, const QString &name)
{
    out->setName(name);
    out->setEnabled(true);
    return findSource(name);
}

bool samePicture(const Picture &p, const QImage &image)
{
    return p.width == image.width() && p.height == image.height() && p.stride == image.bytesPerLine()
           && p.data.size() == size_t(image.sizeInBytes())
           && std::memcmp(p.data.data(), image.constBits(), p.data.size()) == 0;
}

bool isBlackHd(const Picture &p)
{
    return p.width == 1920 && p.height == 1080 && p.fourcc == ndi::FourCC_BGRX && p.bgrx(0, 0) == Black
           && p.bgrx(960, 540) == Black && p.bgrx(1919, 1079) == Black;
}

// Records when a receiver reports connected/lost and when an output enters/leaves fallback.
struct Timeline
{
    QElapsedTimer clock;
    qint64 lostAt = -1;
    qint64 connectedAt = -1;
    qint64 fallbackAt = -1;
    qint64 backAt = -1;

    Timeline(NdiReceiver *rx, RouterOutput *out, QObject *context)
    {
        clock.start();
        QObject::connect(rx, &NdiReceiver::connectedChanged, context,
                         [this, rx] { (rx->connected() ? connectedAt : lostAt) = clock.elapsed(); });
        QObject::connect(out, &RouterOutput::stateChanged, context, [this, out] {
            if (out->inFallback() && fallbackAt < 0)
                fallbackAt = clock.elapsed();
            if (!out->inFallback() && fallbackAt >= 0 && backAt < 0)
                backAt = clock.elapsed();
        });
    }
};

} // namespace

class TestRouterFallback : public QObject
{
    Q_OBJECT

private slots:
    void init() { hlr::test::StoredSettings().clear(); }

    void twoOutputsForwardEveryFrameUnchanged()
    {
        TestSource src(QStringLiteral("Fwd In"), Red, 320, 180, 25);
        QVERIFY(!src.fullName().isEmpty());
        RouterEngine engine;
        const int version = engine.receiversVersion();
        engine.routeAndEnable(0, src.fullName());
        engine.routeAndEnable(1, src.fullName());
        QCOMPARE(engine.receiversVersion(), version + 1);
        QCOMPARE(engine.receiverFor(src.fullName())->rawSinkCount(), 2);
        TestWatcher w0(publish(engine.outputAt(0), QStringLiteral("Fwd Out 1")));
        TestWatcher w1(publish(engine.outputAt(1), QStringLiteral("Fwd Out 2")));
        QTRY_VERIFY_WITH_TIMEOUT(engine.outputAt(0)->live() && engine.outputAt(1)->live(), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(w0.frames() >= 40 && w1.frames() >= 40, 15000);

        for (const TestWatcher *w : {&w0, &w1}) {
            const Picture p = w->last();
            QCOMPARE(p.width, 320);
            QCOMPARE(p.height, 180);
            QCOMPARE(p.fourcc, uint32_t(ndi::FourCC_BGRX));
            QCOMPARE(p.bgrx(10, 10), Red);
            // Timecodes are the source's sequence numbers: the frames pass as captured.
            const std::vector<int64_t> codes = w->timecodes();
            const int64_t span = codes.back() - codes.front() + 1;
            QVERIFY2(int64_t(codes.size()) >= span * 9 / 10,
                     qPrintable(QStringLiteral("%1 of %2").arg(codes.size()).arg(span)));
            for (size_t i = 1; i < codes.size(); ++i)
                QVERIFY(codes.at(i) > codes.at(i - 1));
        }
    }

    void fallbackTakesOverAndGivesWay_data()
    {
        QTest::addColumn<QString>("mode");
        // clang-format off
        QTest::newRow("black") << QStringLiteral("black");
        QTest::newRow("bars") << QStringLiteral("bars");
        QTest::newRow("source") << QStringLiteral("source");
        QTest::newRow("none") << QStringLiteral("none");
        // clang-format on
    }
    void fallbackTakesOverAndGivesWay()
    {
        QFETCH(QString, mode);
        const QString inName = QStringLiteral("Loss %1 In").arg(mode);
        TestSource src(inName, Red);
        QVERIFY(!src.fullName().isEmpty());
        std::unique_ptr<TestSource> backup;
        if (mode == QLatin1String("source")) {
            backup = std::make_unique<TestSource>(QStringLiteral("Loss Backup"), Green);
            QVERIFY(!backup->fullName().isEmpty());
        }

        RouterEngine engine;
        RouterOutput *out = engine.outputAt(0);
        out->setFallbackMode(mode);
        if (backup)
            out->setFallbackSource(backup->fullName());
        engine.route(0, src.fullName());
        TestWatcher watcher(publish(out, QStringLiteral("Loss %1 Out").arg(mode)));
        QTRY_VERIFY_WITH_TIMEOUT(out->live(), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.last().bgrx(5, 5), Red, 8000);
        NdiReceiver *rx = engine.receiverFor(src.fullName());
        QVERIFY(rx);
        Timeline t(rx, out, this);

        src.stop();
        QTRY_VERIFY_WITH_TIMEOUT(t.lostAt >= 0, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(!out->live(), 2000);

        if (mode == QLatin1String("none")) {
            QTest::qWait(3500);
            QVERIFY(!out->inFallback());
            QVERIFY(!out->live());
            QVERIFY(!out->generatorRunning());
            const int frames = watcher.frames();
            QTest::qWait(500);
            QCOMPARE(watcher.frames(), frames);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(out->inFallback(), 8000);
            const qint64 delay = t.fallbackAt - t.lostAt;
            QVERIFY2(delay >= RouterEngine::FallbackDelayMs, qPrintable(QString::number(delay)));
            QVERIFY2(delay <= 5000, qPrintable(QString::number(delay)));
            if (mode == QLatin1String("black")) {
                QVERIFY(out->generatorRunning());
                // The thread names itself once it runs.
                QTRY_VERIFY_WITH_TIMEOUT(threadNamed(QStringLiteral("hlr-out %1").arg(out->index() + 1)), 5000);
                QTRY_VERIFY_WITH_TIMEOUT(isBlackHd(watcher.last()), 8000);
            } else if (mode == QLatin1String("bars")) {
                const QImage bars = fallback::picture(true, QStringLiteral("SIGNAL PERDU – ") + inName);
                QTRY_VERIFY_WITH_TIMEOUT(samePicture(watcher.last(), bars), 8000);
            } else {
                QVERIFY(!out->generatorRunning());
                QVERIFY(engine.receiverFor(backup->fullName()));
                QTRY_COMPARE_WITH_TIMEOUT(watcher.last().bgrx(5, 5), Green, 8000);
                QCOMPARE(watcher.last().width, 320);
            }
        }

        src.start();
        QTRY_VERIFY_WITH_TIMEOUT(out->live() && !out->inFallback(), 15000);
        QVERIFY(t.connectedAt >= 0);
        if (mode != QLatin1String("none")) {
            const qint64 back = t.backAt - t.connectedAt;
            QVERIFY2(back <= 1500, qPrintable(QString::number(back)));
        }
        QVERIFY(!out->generatorRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!threadNamed(QStringLiteral("hlr-out %1").arg(out->index() + 1)), 5000);
        QVERIFY(!out->fallbackActive());
        if (backup)
            QVERIFY(!engine.receiverFor(backup->fullName()));
        QTRY_COMPARE_WITH_TIMEOUT(watcher.last().bgrx(5, 5), Red, 8000);
    }

    void inputThatNeverConnects_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("sameAsSource");
        QTest::addColumn<bool>("bars");
        QTest::addColumn<QString>("caption");
        // clang-format off
        QTest::newRow("bars, machine and source") << "NOWHERE-PC (Cam 1)" << "bars" << false << true
                                                  << "SIGNAL PERDU – Cam 1";
        QTest::newRow("bars, plain name") << "Plain source" << "bars" << false << true
                                          << "SIGNAL PERDU – Plain source";
        QTest::newRow("source, none given") << "NOWHERE-PC (Cam 2)" << "source" << false << false << "";
        QTest::newRow("source, the lost input") << "NOWHERE-PC (Cam 3)" << "source" << true << false << "";
        QTest::newRow("unknown mode") << "NOWHERE-PC (Cam 4)" << "sepia" << false << false << "";
        // clang-format on
    }
    void inputThatNeverConnects()
    {
        QFETCH(QString, source);
        QFETCH(QString, mode);
        QFETCH(bool, sameAsSource);
        QFETCH(bool, bars);
        QFETCH(QString, caption);
        RouterEngine engine;
        RouterOutput *out = engine.outputAt(2);
        out->setFallbackMode(mode);
        if (sameAsSource)
            out->setFallbackSource(source);
        const QString full = publish(out, QStringLiteral("Never %1").arg(QTest::currentDataTag()));
        const int version = engine.receiversVersion();
        QElapsedTimer clock;
        clock.start();
        engine.route(2, source);
        QCOMPARE(engine.receiversVersion(), version + 1);
        TestWatcher watcher(full);
        QTRY_VERIFY_WITH_TIMEOUT(out->inFallback(), 8000);
        QVERIFY(clock.elapsed() >= RouterEngine::FallbackDelayMs);
        QVERIFY(!out->live());
        // No second receiver for the fallback.
        QCOMPARE(engine.receiversVersion(), version + 1);
        const QImage expected = fallback::picture(bars, caption);
        QTRY_VERIFY_WITH_TIMEOUT(samePicture(watcher.last(), expected), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.audioFrames() > 0, 8000);
    }

    // An output that is on sends something even with nothing routed to it: its
    // fallback at once (black for "none", having no last picture to hold), until a route comes.
    void onWithoutRouteSendsItsFallback_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("bars");
        // clang-format off
        QTest::newRow("bars") << "bars" << true;
        QTest::newRow("black") << "black" << false;
        QTest::newRow("none") << "none" << false;
        QTest::newRow("source, none given") << "source" << false;
        // clang-format on
    }
    void onWithoutRouteSendsItsFallback()
    {
        QFETCH(QString, mode);
        QFETCH(bool, bars);
        RouterEngine engine;
        RouterOutput *out = engine.outputAt(1);
        out->setFallbackMode(mode);
        QElapsedTimer clock;
        clock.start();
        TestWatcher watcher(publish(out, QStringLiteral("Unrouted %1").arg(QTest::currentDataTag())));
        QVERIFY(out->source().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(out->inFallback(), 3000);
        QVERIFY2(clock.elapsed() < RouterEngine::FallbackDelayMs + 1000, qPrintable(QString::number(clock.elapsed())));
        const QImage expected = fallback::picture(bars, bars ? QStringLiteral("AUCUNE ENTRÉE ROUTÉE") : QString());
        QTRY_VERIFY_WITH_TIMEOUT(samePicture(watcher.last(), expected), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.audioFrames() > 0, 8000);

        TestSource src(QStringLiteral("Unrouted %1 In").arg(QTest::currentDataTag()), Red);
        QVERIFY(!src.fullName().isEmpty());
        engine.route(1, src.fullName());
        QTRY_VERIFY_WITH_TIMEOUT(out->live() && !out->inFallback(), 8000);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.last().bgrx(5, 5), Red, 8000);

        // Off, it sends nothing and leaves no fallback running.
        engine.route(1, QString());
        QTRY_VERIFY_WITH_TIMEOUT(out->inFallback(), 3000);
        out->setEnabled(false);
        QTRY_VERIFY_WITH_TIMEOUT(!out->inFallback(), 3000);
        QVERIFY(!out->generatorRunning());
    }

    void changingTheModeInFallbackNeedsNoNewWait()
    {
        RouterEngine engine;
        RouterOutput *out = engine.outputAt(0);
        out->setFallbackMode(QStringLiteral("bars"));
        TestWatcher watcher(publish(out, QStringLiteral("Switch Out")));
        engine.route(0, QStringLiteral("NOWHERE-PC (Switch)"));
        QTRY_VERIFY_WITH_TIMEOUT(out->inFallback(), 8000);
        const QImage bars = fallback::picture(true, QStringLiteral("SIGNAL PERDU – Switch"));
        QTRY_VERIFY_WITH_TIMEOUT(samePicture(watcher.last(), bars), 8000);

        QElapsedTimer clock;
        clock.start();
        out->setFallbackMode(QStringLiteral("black"));
        QVERIFY(!out->inFallback());
        QVERIFY(!out->generatorRunning());
        QTRY_VERIFY_WITH_TIMEOUT(out->inFallback(), 3000);
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY_WITH_TIMEOUT(isBlackHd(watcher.last()), 8000);

        // "none" ends it for good while the input stays lost.
        out->setFallbackMode(QStringLiteral("none"));
        QTest::qWait(1200);
        QVERIFY(!out->inFallback());
        QVERIFY(!out->fallbackActive());
    }

    void fallbackSourceSharesTheRoutedReceiver()
    {
        TestSource shared(QStringLiteral("Shared In"), Green);
        QVERIFY(!shared.fullName().isEmpty());
        RouterEngine engine;
        engine.routeAndEnable(0, shared.fullName());
        RouterOutput *b = engine.outputAt(1);
        b->setFallbackMode(QStringLiteral("source"));
        b->setFallbackSource(shared.fullName());
        TestWatcher watcher(publish(b, QStringLiteral("Shared Out B")));
        const int version = engine.receiversVersion();
        engine.route(1, QStringLiteral("NOWHERE-PC (Shared lost)"));
        QTRY_VERIFY_WITH_TIMEOUT(b->inFallback(), 8000);
        // One receiver for the lost input, none more for the fallback source.
        QCOMPARE(engine.receiversVersion(), version + 1);
        NdiReceiver *rx = engine.receiverFor(shared.fullName());
        QVERIFY(rx);
        QCOMPARE(rx->rawSinkCount(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(watcher.last().bgrx(5, 5), Green, 8000);

        engine.route(1, QString());
        QVERIFY(!b->inFallback());
        QCOMPARE(engine.receiverFor(shared.fullName()), rx);
        QCOMPARE(rx->rawSinkCount(), 1);
        QVERIFY(engine.outputAt(0)->live());
    }

    void viewerLetsGoOfAFallbackReceiverThatLeaves()
    {
        TestSource backup(QStringLiteral("Viewed Backup"), Green);
        TestSource input(QStringLiteral("Viewed In"), Red);
        QVERIFY(!backup.fullName().isEmpty() && !input.fullName().isEmpty());
        RouterEngine engine;
        RouterOutput *out = engine.outputAt(0);
        out->setFallbackMode(QStringLiteral("source"));
        out->setFallbackSource(backup.fullName());
        engine.routeAndEnable(0, input.fullName());
        QTRY_VERIFY_WITH_TIMEOUT(out->live(), 8000);
        input.stop();
        QTRY_VERIFY_WITH_TIMEOUT(out->inFallback(), 10000);

        engine.viewerAppeared();
        engine.viewInput(backup.fullName());
        NdiReceiver *pool = engine.receiverFor(backup.fullName());
        QVERIFY(pool);
        QCOMPARE(engine.viewerReceiver(), pool);

        // The input returns: the fallback receiver leaves the pool, the preview moves on.
        input.start();
        QTRY_VERIFY_WITH_TIMEOUT(!out->inFallback(), 15000);
        QVERIFY(!engine.receiverFor(backup.fullName()));
        QVERIFY(engine.viewerReceiver());
        QVERIFY(engine.viewerReceiver() != pool);
        QVERIFY(engine.viewerReceiver()->active());
    }

    void disablingAnOutputInFallbackStopsIt()
    {
        RouterEngine engine;
        RouterOutput *out = engine.outputAt(4);
        out->setFallbackMode(QStringLiteral("bars"));
        const QString full = publish(out, QStringLiteral("Disable Out"));
        QVERIFY(!full.isEmpty());
        engine.route(4, QStringLiteral("NOWHERE-PC (Disable)"));
        QTRY_VERIFY_WITH_TIMEOUT(out->inFallback(), 8000);
        QVERIFY(out->generatorRunning());

        out->setEnabled(false);
        QVERIFY(!out->inFallback());
        QVERIFY(!out->generatorRunning());
        QVERIFY(!out->hasSender());
        QVERIFY(!engine.receiverFor(QStringLiteral("NOWHERE-PC (Disable)")));
        QVERIFY(waitSourceGone(QStringLiteral("Disable Out")));
    }

    void engineGoesWhileFramesFlow()
    {
        TestSource src(QStringLiteral("Teardown In"), Red, 640, 360, 50);
        QVERIFY(!src.fullName().isEmpty());
        auto engine = std::make_unique<RouterEngine>();
        engine->routeAndEnable(0, src.fullName());
        engine->routeAndEnable(1, src.fullName());
        engine->outputAt(2)->setFallbackMode(QStringLiteral("bars"));
        engine->routeAndEnable(2, QStringLiteral("NOWHERE-PC (Teardown 1)"));
        engine->outputAt(3)->setFallbackMode(QStringLiteral("source"));
        engine->outputAt(3)->setFallbackSource(src.fullName());
        engine->routeAndEnable(3, QStringLiteral("NOWHERE-PC (Teardown 2)"));
        engine->viewerAppeared();
        engine->viewInput(QStringLiteral("NOWHERE-PC (Teardown 3)"));
        QTRY_VERIFY_WITH_TIMEOUT(engine->outputAt(0)->live() && engine->outputAt(2)->inFallback()
                                     && engine->outputAt(3)->inFallback(),
                                 10000);
        TestWatcher watcher(findSource(QStringLiteral("HLR Out 1")));
        QTRY_VERIFY_WITH_TIMEOUT(watcher.frames() > 5, 8000);
        engine.reset();
        QVERIFY(waitSourceGone(QStringLiteral("HLR Out 1")));
    }
};

HLR_TEST_MAIN(TestRouterFallback)
#include "tst_routerfallback.moc"
