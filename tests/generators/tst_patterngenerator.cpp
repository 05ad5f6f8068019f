/*
 * Checks one pattern generator without any bank around it: its starting values, how its settings
 * are limited and announced, and its running state. Settings are mostly written by property name
 * from data tables, so one body serves settings of different types. The rules under test are that
 * a signal means a real change, that some settings are fixed during a run, and that a run can end
 * by stop or by destruction.
 */
#include "TestEnvironment.h"

#include "generators/PatternGenerator.h"
#include "picture/Patterns.h"

#include <QSettings>
#include <QSignalSpy>

#include <memory>

#if defined(__SANITIZE_THREAD__)
// Qt is not built with the sanitizer: its own locking is invisible, so the C
// library calls it makes from its thread pool would look like races.
extern "C" const char *__tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

// A slot ending in _data fills the table for the slot it is named after, which then runs once per
// row.
class TestPatternGenerator : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each case and each row, so values stored earlier cannot stand in for the
    // defaults.
    void init() { hlr::test::StoredSettings().clear(); }

    void defaults()
    {
        PatternGenerator g(QStringLiteral("Mire 7"));
        QCOMPARE(g.name(), QStringLiteral("Mire 7"));
        QCOMPARE(g.pattern(), int(patterns::SmpteBars));
        QCOMPARE(g.resolution(), 1);
        QCOMPARE(g.rate(), 2);
        QCOMPARE(g.tone(), true);
        QCOMPARE(g.showLogos(), true);
        QCOMPARE(g.running(), false);
    }

    void settersClampAndSignalOnce_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("stored");
        // clang-format off
        QTest::newRow("name") << QByteArray("name") << QVariant("Studio A") << QVariant("Studio A");
        QTest::newRow("pattern") << QByteArray("pattern") << QVariant(4) << QVariant(4);
        // The last kind is 6, so 12 becomes 6. The lower end is 0, which is where -3 goes in the
        // next row.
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
    void settersClampAndSignalOnce()
    {
        QFETCH(QByteArray, property);
        QFETCH(QVariant, value);
        QFETCH(QVariant, stored);
        PatternGenerator g(QStringLiteral("Mire 1"));
        QSignalSpy changed(&g, &PatternGenerator::changed);
        // Read before writing, because whether a signal is due depends on the stored result
        // differing from this value. Resolution starts at 1, so writing 4 stores 3 and signals
        // once.
        const QVariant before = g.property(property);
        QVERIFY(g.setProperty(property, value));
        QCOMPARE(g.property(property), stored);
        QCOMPARE(changed.size(), before == stored ? 0 : 1);
        // Both the raw and the clamped value are written again. Each ends on what is already
        // stored, so the count must not move.
        QVERIFY(g.setProperty(property, value));
        QVERIFY(g.setProperty(property, stored));
        QCOMPARE(changed.size(), before == stored ? 0 : 1);
    }

    void clampToTheCurrentValueIsSilent()
    {
        PatternGenerator g(QStringLiteral("Mire 1"));
        g.setResolution(3);
        QSignalSpy changed(&g, &PatternGenerator::changed);
        // The limit is 3, already in place, so the setter must clamp first and compare second to
        // stay silent.
        g.setResolution(10);
        QCOMPARE(changed.size(), 0);
    }

    void startAndStop()
    {
        PatternGenerator g(QStringLiteral("Mire 1"));
        QSignalSpy running(&g, &PatternGenerator::runningChanged);
        g.start({}, {});
        QVERIFY(g.running());
        QCOMPARE(running.size(), 1);
        // Starting twice must not announce a second run. The same holds for the second stop below,
        // so the count goes 1, 1, 2, 2, 3.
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

    // Rows with follows false are fixed for the length of a run. Pattern and tone may change live,
    // and each must then signal once.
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
        PatternGenerator g(QStringLiteral("Mire 1"));
        const QVariant before = g.property(property);
        g.start({}, {});
        // Attached after start, so only the write below is counted.
        QSignalSpy changed(&g, &PatternGenerator::changed);
        g.setProperty(property, value);
        QCOMPARE(g.property(property), follows ? value : before);
        QCOMPARE(changed.size(), follows ? 1 : 0);
        g.stop();
        // The refused write was dropped, not kept for later, so it has to be made again once
        // stopped.
        g.setProperty(property, value);
        QCOMPARE(g.property(property), value);
    }

    void destroyingARunningGeneratorStopsIt()
    {
        auto g = std::make_unique<PatternGenerator>(QStringLiteral("Mire 1"));
        // Set while still stopped, as a running generator would ignore it.
        g->setResolution(0);
        g->start({}, {});
        QVERIFY(g->running());
        // The run is still active here, so the destructor has to end it without a call to stop.
        g.reset();
    }
};

// Keep the .moc include after the class: it brings in the meta-object code through which Qt Test
// finds the slots.
HLR_TEST_MAIN(TestPatternGenerator)
#include "tst_patterngenerator.moc"
