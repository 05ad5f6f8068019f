/*
 * Checks a test-picture generator on its own, then through the application controller that owns a
 * list of them. The stand-alone cases mostly write settings through Qt properties and count
 * signals with spies, so the stored value and its notification are checked together. The
 * controller cases address generators by list position and follow them through adding, starting,
 * stopping, removal and destruction. Stored settings are wiped before each case and each case
 * builds its own objects, so no case relies on an earlier one.
 */
#include "TestEnvironment.h"

#include "app/AppController.h"
#include "generators/MireGenerator.h"
#include "picture/Formats.h"
#include "picture/Patterns.h"

#include <QPointer>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

#if defined(__SANITIZE_THREAD__)
// Qt is not built with the sanitizer: its own locking is invisible, so the C
// library calls it makes from its thread pool would look like races.
extern "C" const char *__tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

// Qt Test runs each private slot as a case, except init and the slots ending in _data, which
// prepare the cases.
class TestMireGenerator : public QObject
{
    Q_OBJECT

private slots:
    // Called before each case and each data row, so settings stored by one run cannot change the
    // starting values of the next.
    void init() { QSettings().clear(); }

    void defaults()
    {
        MireGenerator g(QStringLiteral("Mire 7"));
        QCOMPARE(g.name(), QStringLiteral("Mire 7"));
        QCOMPARE(g.pattern(), int(patterns::SmpteBars));
        // Resolution and rate are positions in tables, not sizes or frequencies. The clamping rows
        // below show their last positions: 3 and 5.
        QCOMPARE(g.resolution(), 1);
        QCOMPARE(g.rate(), 2);
        QCOMPARE(g.tone(), true);
        QCOMPARE(g.showLogos(), true);
        QCOMPARE(g.running(), false);
    }

    // Qt Test feeds this table to the slot of the same name without _data. Column names and types
    // must match the QFETCH lines there.
    void settersClampAndSignalOnce_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("stored");
        // clang-format off
        QTest::newRow("name") << QByteArray("name") << QVariant("Studio A") << QVariant("Studio A");
        QTest::newRow("pattern") << QByteArray("pattern") << QVariant(4) << QVariant(4);
        // Kinds run from 0 to 6, so 12 is stored as 6 and, in the next row, -3 as 0: a value out
        // of range moves to the nearest end instead of being refused.
        QTest::newRow("pattern past the kinds") << QByteArray("pattern") << QVariant(12) << QVariant(6);
        QTest::newRow("pattern negative") << QByteArray("pattern") << QVariant(-3) << QVariant(0);
        QTest::newRow("resolution") << QByteArray("resolution") << QVariant(3) << QVariant(3);
        QTest::newRow("resolution past the table") << QByteArray("resolution") << QVariant(4) << QVariant(3);
        QTest::newRow("rate") << QByteArray("rate") << QVariant(1) << QVariant(1);
        QTest::newRow("rate past the table") << QByteArray("rate") << QVariant(99) << QVariant(5);
        QTest::newRow("rate negative") << QByteArray("rate") << QVariant(-1) << QVariant(0);
        QTest::newRow("tone") << QByteArray("tone") << QVariant(false) << QVariant(false);
        QTest::newRow("showLogos") << QByteArray("showLogos") << QVariant(false) << QVariant(false);
        // clang-format on
    }
    // With rate, which starts at 2, writing 99 stores 5 and signals once. Writing 99 again, then
    // 5, leaves 5 in place and adds no signal.
    void settersClampAndSignalOnce()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(QVariant, stored);
        MireGenerator g(QStringLiteral("Mire 1"));
        QSignalSpy changed(&g, &MireGenerator::changed);
        const QVariant before = g.property(property);
        // setProperty returns false for a name that is not a declared property, so a misspelt row
        // fails here.
        QVERIFY(g.setProperty(property, value));
        QCOMPARE(g.property(property), stored);
        // A row whose stored value equals the default expects no signal, so the count is worked
        // out from the value read before the write.
        QCOMPARE(changed.size(), before == stored ? 0 : 1);
        QVERIFY(g.setProperty(property, value));
        QVERIFY(g.setProperty(property, stored));
        QCOMPARE(changed.size(), before == stored ? 0 : 1);
    }

    void clampToTheCurrentValueIsSilent()
    {
        MireGenerator g(QStringLiteral("Mire 1"));
        g.setResolution(3);
        QSignalSpy changed(&g, &MireGenerator::changed);
        // 10 clamps to 3, which is already stored. The setter must compare after clamping, since
        // comparing the raw 10 with 3 would announce a change that did not happen.
        g.setResolution(10);
        QCOMPARE(changed.size(), 0);
    }

    // The signal marks a change of state, not a call. Five calls are made, but the repeated start
    // and the repeated stop add nothing, which leaves three signals.
    void startAndStop()
    {
        MireGenerator g(QStringLiteral("Mire 1"));
        QSignalSpy running(&g, &MireGenerator::runningChanged);
        g.start({}, {});
        QVERIFY(g.running());
        QCOMPARE(running.size(), 1);
        g.start({}, {});
        QCOMPARE(running.size(), 1);
        g.stop();
        QVERIFY(!g.running());
        QCOMPARE(running.size(), 2);
        g.stop();
        QCOMPARE(running.size(), 2);
        g.start({}, {});
        QVERIFY(g.running());
        QCOMPARE(running.size(), 3);
    }

    // The follows column marks settings that still take effect during a run. Each value must
    // differ from its default, or a refused write would look the same as an accepted one.
    void fixedSettingsAreIgnoredWhileRunning_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("follows");
        // clang-format off
        QTest::newRow("name") << QByteArray("name") << QVariant("Autre") << false;
        QTest::newRow("resolution") << QByteArray("resolution") << QVariant(0) << false;
        QTest::newRow("rate") << QByteArray("rate") << QVariant(5) << false;
        QTest::newRow("showLogos") << QByteArray("showLogos") << QVariant(false) << false;
        QTest::newRow("pattern") << QByteArray("pattern") << QVariant(6) << true;
        QTest::newRow("tone") << QByteArray("tone") << QVariant(false) << true;
        // clang-format on
    }
    void fixedSettingsAreIgnoredWhileRunning()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(bool, follows);
        MireGenerator g(QStringLiteral("Mire 1"));
        const QVariant before = g.property(property);
        g.start({}, {});
        QSignalSpy changed(&g, &MireGenerator::changed);
        g.setProperty(property, value);
        QCOMPARE(g.property(property), follows ? value : before);
        QCOMPARE(changed.size(), follows ? 1 : 0);
        g.stop();
        // The same write now lands, which shows that the lock ends with the run and that the value
        // itself was acceptable.
        g.setProperty(property, value);
        QCOMPARE(g.property(property), value);
    }

    void destroyingARunningGeneratorStopsIt()
    {
        auto g = std::make_unique<MireGenerator>(QStringLiteral("Mire 1"));
        // This has to come before start, because the resolution is ignored while running.
        g->setResolution(0);
        g->start({}, {});
        QVERIFY(g->running());
        // The destructor meets a generator that is still running, and must end the run itself
        // because nobody called stop.
        g.reset();
    }

    void appStartsWithOneGenerator()
    {
        AppController app;
        QCOMPARE(app.generators().size(), 1);
        MireGenerator *first = app.generators().first();
        QCOMPARE(first->name(), QStringLiteral("Mire 1"));
        QCOMPARE(first->parent(), &app);
        // CppOwnership keeps the QML engine from deleting a generator that the controller still
        // lists.
        QCOMPARE(QQmlEngine::objectOwnership(first), QQmlEngine::CppOwnership);
        QVERIFY(!first->running());
        QCOMPARE(app.mires().size(), 1);
        QCOMPARE(app.mires().first(), first);
        QCOMPARE(app.patternNames(), patterns::kindNames());
        QCOMPARE(app.resolutionNames(), formats::resolutionNames());
        QCOMPARE(app.rateNames(), formats::rateNames());
    }

    void addRemoveAndNames()
    {
        AppController app;
        QSignalSpy mires(&app, &AppController::miresChanged);
        app.addMire();
        QCOMPARE(app.generators().at(1)->name(), QStringLiteral("Mire 2"));
        app.addClock();
        MireGenerator *clock = app.generators().at(2);
        QCOMPARE(clock->name(), QStringLiteral("Horloge"));
        QCOMPARE(clock->pattern(), int(patterns::RadioClock));
        QCOMPARE(clock->tone(), false);
        QCOMPARE(QQmlEngine::objectOwnership(clock), QQmlEngine::CppOwnership);
        QCOMPARE(mires.size(), 2);

        // Three generators make 0 to 2 the valid positions, so 3 and -1 must change nothing and
        // signal nothing.
        app.removeMire(3);
        app.removeMire(-1);
        QCOMPARE(mires.size(), 2);
        QCOMPARE(app.generators().size(), 3);

        // Names come from the count, so they may repeat.
        app.removeMire(0);
        QCOMPARE(mires.size(), 3);
        // The list is now Mire 2, Horloge. The count of two gives the new one number 3, the clock
        // being counted too.
        app.addMire();
        QCOMPARE(app.generators().size(), 3);
        QCOMPARE(app.generators().at(0)->name(), QStringLiteral("Mire 2"));
        QCOMPARE(app.generators().at(2)->name(), QStringLiteral("Mire 3"));
        app.removeMire(1);
        // Removing the clock left Mire 2, Mire 3. The count is two again, so a second Mire 3 is
        // added.
        app.addMire();
        QCOMPARE(app.generators().at(0)->name(), QStringLiteral("Mire 2"));
        QCOMPARE(app.generators().at(2)->name(), QStringLiteral("Mire 3"));
    }

    void removingARunningGeneratorStopsAndDeletesIt()
    {
        AppController app;
        app.addMire();
        app.startMire(1);
        QPointer<MireGenerator> g = app.generators().at(1);
        QVERIFY(g->running());
        QSignalSpy running(g.data(), &MireGenerator::runningChanged);
        app.removeMire(1);
        QCOMPARE(running.size(), 1);
        QVERIFY(!g->running());
        // The removed generator is deleted later, not at once, which is why it could still be read
        // above. No event loop runs inside a case, so the pending deletion is delivered by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(g.isNull());
    }

    void startAndStopAll()
    {
        AppController app;
        app.addMire();
        app.addClock();
        app.startMire(-1);
        app.startMire(3);
        for (MireGenerator *g : app.generators())
            QVERIFY(!g->running());
        app.startMire(0);
        app.startMire(2);
        // The spy is attached after the first start, so a count of zero means the second start
        // left the run alone.
        QSignalSpy first(app.generators().at(0), &MireGenerator::runningChanged);
        app.startMire(0);
        QCOMPARE(first.size(), 0);
        QVERIFY(app.generators().at(0)->running());
        QVERIFY(!app.generators().at(1)->running());
        QVERIFY(app.generators().at(2)->running());
        app.stopAllMires();
        for (MireGenerator *g : app.generators())
            QVERIFY(!g->running());
    }

    void destroyingTheAppStopsItsGenerators()
    {
        auto app = std::make_unique<AppController>();
        app->addMire();
        app->startMire(0);
        app->startMire(1);
        QPointer<MireGenerator> g = app->generators().at(1);
        QSignalSpy running(g.data(), &MireGenerator::runningChanged);
        app.reset();
        // The spy outlives the generator and keeps its count, so the stop during destruction can
        // be checked afterwards.
        QCOMPARE(running.size(), 1);
        QVERIFY(g.isNull());
    }
};

// The class has Q_OBJECT inside a .cpp, so the .moc include must stay below it for its meta-object
// code to be built.
HLR_TEST_MAIN(TestMireGenerator)
#include "tst_miregenerator.moc"
