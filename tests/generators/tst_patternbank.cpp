/*
 * Checks the list model that owns the pattern generators and shows them to views as rows. Changes
 * go in through the bank or directly through a generator, and the cases then read the result back
 * through model roles, signals and row positions. Names, row order and running state must agree
 * between both sides, including while a row is being removed. Where resolution is set it comes
 * before start, since a running generator ignores it.
 */
#include "TestEnvironment.h"
#include "TestSender.h"

#include "generators/PatternBank.h"
#include "generators/PatternGenerator.h"
#include "picture/Patterns.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QQmlEngine>
#include <QSignalSpy>

#include <memory>

#if defined(__SANITIZE_THREAD__)
// Qt is not built with the sanitizer: its own locking is invisible, so the C
// library calls it makes from its thread pool would look like races.
extern "C" const char *__tsan_default_options() { return "ignore_noninstrumented_modules=1"; }
#endif

// Each case builds its own bank, so row numbers and signal counts start from nothing.
class TestPatternBank : public QObject
{
    Q_OBJECT

private:
    // Reads the names in row order through the model's role instead of asking the generators, so a
    // comparison covers what a view would be given.
    static QStringList names(const PatternBank &bank)
    {
        QStringList list;
        for (int row = 0; row < bank.rowCount(); ++row)
            list.append(bank.index(row).data(PatternBank::NameRole).toString());
        return list;
    }

private slots:
    void startsEmpty()
    {
        PatternBank bank;
        QCOMPARE(bank.count(), 0);
        QCOMPARE(bank.rowCount(), 0);
        // A position without a row gives a null pointer, so callers can test the result instead of
        // checking the count first.
        QVERIFY(!bank.at(0));
        QCOMPARE(bank.patternNames(), patterns::kindNames());
        const QHash<int, QByteArray> roles = bank.roleNames();
        QCOMPARE(roles.value(PatternBank::GeneratorRole), QByteArray("generator"));
        QCOMPARE(roles.value(PatternBank::NameRole), QByteArray("name"));
        QCOMPARE(roles.value(PatternBank::RunningRole), QByteArray("running"));
        // The other roles carry the names of the generator's properties.
        for (const int role : {PatternBank::PatternRole, PatternBank::ResolutionRole, PatternBank::RateRole,
                               PatternBank::ToneRole, PatternBank::ShowLogosRole, PatternBank::ProblemRole})
            QVERIFY2(PatternGenerator::staticMetaObject.indexOfProperty(roles.value(role)) >= 0, roles.value(role));
    }

    // A new pattern takes the first number whose name neither another pattern of
    // the bank nor a sender of this machine holds.
    void newNameIsTheFirstFree()
    {
        // The sender must live through the whole case, because it is what keeps number 1 taken.
        hlr::test::TestSender other(QStringLiteral("Mire 1"));
        QVERIFY(other.isValid());
        PatternBank bank;
        bank.addPattern();
        bank.addPattern();
        QCOMPARE(names(bank), (QStringList{"Mire 2", "Mire 3"}));
        // Removing row 0 frees number 2. The next pattern takes that number but is appended, so
        // the order becomes Mire 3, Mire 2.
        bank.remove(0);
        bank.addPattern();
        QCOMPARE(names(bank), (QStringList{"Mire 3", "Mire 2"}));
    }

    void addRemoveAndNames()
    {
        PatternBank bank;
        // The tester watches the model's signals and rechecks its consistency as rows come and go.
        // In QtTest mode a broken rule is reported as a test failure.
        QAbstractItemModelTester tester(&bank, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy count(&bank, &PatternBank::countChanged);
        QSignalSpy inserted(&bank, &PatternBank::rowsInserted);
        QSignalSpy removed(&bank, &PatternBank::rowsRemoved);
        bank.addPattern();
        bank.addPattern();
        QCOMPARE(names(bank), (QStringList{"Mire 1", "Mire 2"}));
        bank.addClock();
        PatternGenerator *clock = bank.at(2);
        QCOMPARE(clock->name(), QStringLiteral("Horloge"));
        QCOMPARE(clock->pattern(), int(patterns::RadioClock));
        QCOMPARE(clock->tone(), false);
        QCOMPARE(bank.at(0)->pattern(), int(patterns::SmpteBars));
        QCOMPARE(bank.at(0)->tone(), true);
        for (PatternGenerator *g : bank.generators()) {
            QCOMPARE(g->parent(), &bank);
            QCOMPARE(QQmlEngine::objectOwnership(g), QQmlEngine::CppOwnership);
        }
        QCOMPARE(bank.index(2).data(PatternBank::GeneratorRole).value<PatternGenerator *>(), clock);
        QCOMPARE(bank.index(2).data(Qt::DisplayRole).toString(), QStringLiteral("Horloge"));
        QCOMPARE(count.size(), 3);
        QCOMPARE(inserted.size(), 3);
        // The arguments of rowsInserted are parent, first and last, so at(1) is the first new row:
        // the clock went in at row 2, the end.
        QCOMPARE(inserted.last().at(1).toInt(), 2);

        // With rows 0 to 2 present, 3 and -1 must be ignored without any removal signal, since
        // views would act on it.
        bank.remove(3);
        bank.remove(-1);
        QCOMPARE(count.size(), 3);
        QCOMPARE(removed.size(), 0);
        QCOMPARE(bank.count(), 3);

        // A new name takes the first number free, so names never repeat.
        bank.remove(0);
        QCOMPARE(count.size(), 4);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.last().at(1).toInt(), 0);
        // The names left are Mire 2 and Horloge, so number 1 is free and is used, at the end of
        // the list.
        bank.addPattern();
        QCOMPARE(names(bank), (QStringList{"Mire 2", "Horloge", "Mire 1"}));
        bank.remove(1);
        // Mire 2 and Mire 1 remain. The clock held no number, so removing it frees none and the
        // next is 3.
        bank.addPattern();
        QCOMPARE(names(bank), (QStringList{"Mire 2", "Mire 1", "Mire 3"}));
    }

    // A row follows its generator's name and state, and only its own row changes.
    void rowsFollowTheirGenerator()
    {
        PatternBank bank;
        QAbstractItemModelTester tester(&bank, QAbstractItemModelTester::FailureReportingMode::QtTest);
        bank.addPattern();
        bank.addPattern();
        // Done before the spy exists, so this change is not part of the counts below.
        bank.at(1)->setResolution(0);
        QSignalSpy changed(&bank, &PatternBank::dataChanged);
        bank.at(1)->setName(QStringLiteral("Régie"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 1);
        // dataChanged carries the first and last index of the changed range. Both being row 1
        // means row 0 is not refreshed for nothing.
        QCOMPARE(changed.last().at(1).toModelIndex().row(), 1);
        QCOMPARE(bank.index(1).data(PatternBank::NameRole).toString(), QStringLiteral("Régie"));
        bank.at(1)->setPattern(4);
        bank.at(1)->setRate(1);
        bank.at(1)->setTone(false);
        bank.at(1)->setShowLogos(false);
        // One signal for the name and one for each of the four setters make five.
        QCOMPARE(changed.size(), 5);
        for (const QList<QVariant> &signal : std::as_const(changed))
            QCOMPARE(signal.at(0).toModelIndex().row(), 1);
        const QModelIndex row = bank.index(1);
        QCOMPARE(row.data(PatternBank::PatternRole).toInt(), 4);
        QCOMPARE(row.data(PatternBank::ResolutionRole).toInt(), 0);
        QCOMPARE(row.data(PatternBank::RateRole).toInt(), 1);
        QCOMPARE(row.data(PatternBank::ToneRole).toBool(), false);
        QCOMPARE(row.data(PatternBank::ShowLogosRole).toBool(), false);
        QCOMPARE(row.data(PatternBank::ProblemRole).toString(), QString());
        bank.start(1);
        QVERIFY(bank.index(1).data(PatternBank::RunningRole).toBool());
        QVERIFY(!bank.index(0).data(PatternBank::RunningRole).toBool());
        QCOMPARE(changed.last().at(0).toModelIndex().row(), 1);
        // The count is taken after the start, so the case does not fix how many signals a start
        // may send.
        const qsizetype before = changed.size();
        bank.stopAll();
        // Row 0 was never started, so stopping everything signals for row 1 alone.
        QCOMPARE(changed.size(), before + 1);
        QVERIFY(!bank.index(1).data(PatternBank::RunningRole).toBool());
    }

    void removingARunningGeneratorStopsAndDeletesIt()
    {
        PatternBank bank;
        bank.addPattern();
        bank.addPattern();
        bank.at(1)->setResolution(0);
        bank.start(1);
        QPointer<PatternGenerator> g = bank.at(1);
        QVERIFY(g->running());
        // Stopped while its row is still there, and the row says so before it goes.
        int rowsWhenStopped = -1;
        connect(&bank, &PatternBank::dataChanged, this, [&](const QModelIndex &first) {
            if (!first.data(PatternBank::RunningRole).toBool())
                rowsWhenStopped = bank.rowCount();
        });
        QSignalSpy running(g.data(), &PatternGenerator::runningChanged);
        bank.remove(1);
        QCOMPARE(running.size(), 1);
        QVERIFY(!g->running());
        QCOMPARE(rowsWhenStopped, 2);
        QCOMPARE(bank.count(), 1);
        // Deletion is deferred, so the generator could still be read after its removal. The
        // pending event is sent by hand because no event loop runs here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(g.isNull());
    }

    void startAndStopAll()
    {
        PatternBank bank;
        bank.addPattern();
        bank.addPattern();
        bank.addClock();
        for (PatternGenerator *g : bank.generators())
            g->setResolution(0);
        // Neither position has a row, so nothing may start. The loop checks that no other row was
        // started in its place.
        bank.start(-1);
        bank.start(3);
        for (PatternGenerator *g : bank.generators())
            QVERIFY(!g->running());
        bank.start(0);
        bank.start(2);
        QSignalSpy first(bank.at(0), &PatternGenerator::runningChanged);
        bank.start(0);
        QCOMPARE(first.size(), 0);
        QVERIFY(bank.at(0)->running());
        QVERIFY(!bank.at(1)->running());
        QVERIFY(bank.at(2)->running());
        bank.stopAll();
        for (PatternGenerator *g : bank.generators())
            QVERIFY(!g->running());
    }

    // The logos are asked for at each start, never for a row that is not there.
    void startTakesTheLogosOfTheMoment()
    {
        PatternBank bank;
        bank.addPattern();
        bank.at(0)->setResolution(0);
        int company = 0;
        int client = 0;
        // The bank is given functions, not images, so each start can fetch the logos current at
        // that time. The counters show when they are called.
        bank.setLogos(
            [&company] {
                ++company;
                return QImage();
            },
            [&client] {
                ++client;
                return QImage();
            });
        // The only row is 0, so the position must be checked before the logos are asked for.
        bank.start(1);
        bank.start(-1);
        QCOMPARE(company, 0);
        bank.start(0);
        QCOMPARE(company, 1);
        QCOMPARE(client, 1);
        QVERIFY(bank.at(0)->running());
        // Stopped through the generator, not the bank. The next bank start must still count as a
        // new one and fetch both logos again.
        bank.at(0)->stop();
        bank.start(0);
        QCOMPARE(company, 2);
        QCOMPARE(client, 2);
    }

    void destroyingTheBankStopsItsGenerators()
    {
        auto bank = std::make_unique<PatternBank>();
        bank->addPattern();
        bank->addPattern();
        bank->at(1)->setResolution(0);
        bank->start(0);
        bank->start(1);
        QPointer<PatternGenerator> g = bank->at(1);
        QSignalSpy running(g.data(), &PatternGenerator::runningChanged);
        bank.reset();
        // The generators are children of the bank and go with it. The spy is a separate object, so
        // it still holds the one signal sent by the stop.
        QCOMPARE(running.size(), 1);
        QVERIFY(g.isNull());
    }
};

// The .moc include has to follow the class, as Q_OBJECT is used in a .cpp and its meta-object code
// comes in that way.
HLR_TEST_MAIN(TestPatternBank)
#include "tst_patternbank.moc"
