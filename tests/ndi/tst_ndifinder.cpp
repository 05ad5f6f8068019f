#include "TestEnvironment.h"
#include "TestSender.h"
#include "../ndiruntime/ProbeProcess.h"

#include "ndi/NdiApi.h"
#include "ndi/NdiFinder.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <csignal>
#include <memory>
#include <thread>

using hlr::test::TestSender;

class TestNdiFinder : public QObject
{
    Q_OBJECT

private:
    // The names of the source parts in the finder's list.
    static QStringList parts(const QStringList &sources)
    {
        QStringList out;
        for (const QString &name : sources) {
            // "PC (Cam 1)" is cut after the " (" at index 2 and loses its last character, leaving
            // "Cam 1".
            const qsizetype open = name.indexOf(QLatin1String(" ("));
            out.append(open < 0 ? name : name.mid(open + 2).chopped(1));
        }
        return out;
    }

private slots:
    void sortedForPeopleAndQuietWhenUnchanged()
    {
        NdiFinder finder;
        QSignalSpy spy(&finder, &NdiFinder::sourcesChanged);
        std::vector<std::unique_ptr<TestSender>> senders;
        for (const char *name : {"Cam 10", "cam 2", "Cam 1", "Brut", "écran"})
            senders.push_back(std::make_unique<TestSender>(QString::fromUtf8(name)));
        // The count is exact: a sixth source visible to the finder fails the test.
        QTRY_COMPARE_WITH_TIMEOUT(finder.sources().size(), 5, 5000);
        // Numbers sort by value and case is ignored: "cam 2" stands between "Cam 1" and "Cam 10".
        QCOMPARE(parts(finder.sources()),
                 QStringList({"Brut", "Cam 1", "cam 2", "Cam 10", QString::fromUtf8("écran")}));
        for (const auto &sender : senders)
            QVERIFY(finder.sources().contains(sender->name()));

        // Passes that find the same list announce nothing.
        spy.clear();
        QTest::qWait(1600);
        QCOMPARE(spy.count(), 0);

        senders.clear();
        QTRY_VERIFY_WITH_TIMEOUT(finder.sources().isEmpty(), 5000);
        // The senders may vanish over several passes, so the number of signals is open; only the
        // silence afterwards is fixed.
        const int emitted = spy.count();
        QVERIFY(emitted >= 1);
        QTest::qWait(1100);
        QCOMPARE(spy.count(), emitted);
    }

    // Another process's source goes when that process dies.
    void sourceOfDeadProcessVanishes()
    {
        NdiFinder finder;
        TestSender local(QStringLiteral("Stays"));
        ProbeProcess probe;
        const QString remote = probe.startSender(QStringLiteral("Goes"), {"--size", "160x120"});
        QVERIFY(!remote.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(finder.sources(), QStringList({remote, local.name()}), 5000);
        // Created once both sources are listed, so that their arrival is not counted.
        QSignalSpy spy(&finder, &NdiFinder::sourcesChanged);
        probe.kill();
        QTRY_COMPARE_WITH_TIMEOUT(finder.sources(), QStringList({local.name()}), 5000);
        QCOMPARE(spy.count(), 1);
    }

    // A source whose process stops answering (stopped: the kernel still takes
    // its connections) while this process receives it is listed as
    // unreachable, and no more once it answers again.
    void stoppedSourceListedUnreachable()
    {
        NdiFinder finder;
        ProbeProcess probe;
        const QString name = probe.startSender(QStringLiteral("Figée"), {"--size", "160x120"});
        QVERIFY(!name.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(finder.sources().contains(name), 5000);
        const QByteArray full = name.toUtf8();
        ndi::RecvSettings settings{};
        settings.source_to_connect_to.p_ndi_name = full.constData();
        ndi::RecvInstance recv = ndi::api().recv_create_v3(&settings);
        QTRY_VERIFY_WITH_TIMEOUT(ndi::api().recv_get_no_connections(recv) > 0, 10000);
        QSignalSpy changed(&finder, &NdiFinder::unreachableChanged);
        QVERIFY(finder.unreachable().isEmpty());

        QCOMPARE(::kill(pid_t(probe.pid()), SIGSTOP), 0);
        QTRY_COMPARE_WITH_TIMEOUT(finder.unreachable(), QStringList{name}, 30000);
        QCOMPARE(changed.count(), 1);
        QVERIFY(finder.sources().contains(name));
        ::kill(pid_t(probe.pid()), SIGCONT);
        QTRY_VERIFY_WITH_TIMEOUT(finder.unreachable().isEmpty(), 20000);
        ndi::api().recv_destroy(recv);
    }

    void destructionEndsDiscoveryPromptly()
    {
        QElapsedTimer timer;
        {
            NdiFinder finder;
            QTest::qWait(100);
            // Started last in the scope: only the destructor at the closing brace is timed.
            timer.start();
        }
        // One wait of at most 500 ms is in progress; leave room for a loaded machine.
        QVERIFY2(timer.elapsed() < 3000, qPrintable(QString::number(timer.elapsed())));
    }

    // Lists handed over faster than the GUI thread takes them: only the newest
    // waits, so a busy GUI thread finds one list, not every one since.
    void burstOfListsDeliversOnlyTheNewest()
    {
        NdiFinder finder;
        QSignalSpy spy(&finder, &NdiFinder::sourcesChanged);
        QStringList list;
        for (int i = 0; i < 3000; ++i)
            list.append(QStringLiteral("HOST (Source %1)").arg(i, 4, 10, QLatin1Char('0')));
        std::thread discovery([&] {
            for (int n = 1; n <= 500; ++n)
                finder.post({list.mid(0, n * 6), {}});
        });
        discovery.join();
        QTRY_COMPARE(spy.count(), 1);
        QCOMPARE(finder.sources(), list);
        QCoreApplication::processEvents();
        QCOMPARE(spy.count(), 1);
    }

    // A list handed over just before the finder goes is dropped with it: the
    // GUI thread, busy, has not taken it when the finder is destroyed, and the
    // wake-up left for it goes nowhere (the sanitizer builds run this too).
    void pendingListDroppedWithFinder()
    {
        TestSender sender(QStringLiteral("Late"));
        for (int i = 0; i < 3; ++i) {
            auto finder = std::make_unique<NdiFinder>();
            QSignalSpy changed(finder.get(), &NdiFinder::sourcesChanged);
            // Time for the finder's thread to find the sender and hand the list over.
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            QVERIFY2(finder->sources().isEmpty() && changed.isEmpty(), "the list was taken before the events ran");
            finder.reset();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        // Discovery itself is unharmed: a new finder finds the sender.
        NdiFinder finder;
        QTRY_VERIFY_WITH_TIMEOUT(finder.sources().contains(sender.name()), 5000);
    }
};

HLR_TEST_MAIN(TestNdiFinder)
#include "tst_ndifinder.moc"
