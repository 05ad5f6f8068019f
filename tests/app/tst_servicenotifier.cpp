// What the headless router says to systemd, heard on a socket the test binds in
// systemd's place: readiness, the watchdog fed only while the event loop turns,
// and the stop.
#include "FakeNotifySocket.h"
#include "TestEnvironment.h"
#include "app/ServiceNotifier.h"

#include <QThread>

#include <unistd.h>

class TestServiceNotifier : public QObject
{
    Q_OBJECT

private slots:
    void cleanup()
    {
        for (const char *name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
            qunsetenv(name);
    }

    void watchdogInterval_data()
    {
        QTest::addColumn<QByteArray>("usec");
        QTest::addColumn<QByteArray>("pid");
        QTest::addColumn<int>("intervalMs");
        const QByteArray own = QByteArray::number(::getpid());
        // clang-format off
        QTest::newRow("half the time-out") << QByteArray("10000000") << QByteArray() << 5000;
        QTest::newRow("for this process") << QByteArray("2000000") << own << 1000;
        // Inherited from a parent that systemd watches: not this process's watchdog.
        QTest::newRow("for another process") << QByteArray("2000000") << QByteArray::number(::getppid()) << 0;
        QTest::newRow("none asked") << QByteArray() << QByteArray() << 0;
        QTest::newRow("not a number") << QByteArray("soon") << QByteArray() << 0;
        QTest::newRow("zero") << QByteArray("0") << QByteArray() << 0;
        // clang-format on
    }

    void watchdogInterval()
    {
        QFETCH(QByteArray, usec);
        QFETCH(QByteArray, pid);
        QFETCH(int, intervalMs);
        FakeNotifySocket socket;
        QVERIFY(socket.isValid());
        qputenv("NOTIFY_SOCKET", socket.path().toLocal8Bit());
        if (!usec.isEmpty())
            qputenv("WATCHDOG_USEC", usec);
        if (!pid.isEmpty())
            qputenv("WATCHDOG_PID", pid);
        const ServiceNotifier notifier;
        QVERIFY(notifier.active());
        QCOMPARE(notifier.watchdogIntervalMs(), intervalMs);
    }

    // Outside systemd nothing is sent, even with a watchdog time-out inherited.
    void silentWithoutNotifySocket()
    {
        qputenv("WATCHDOG_USEC", "200000");
        ServiceNotifier notifier;
        QVERIFY(!notifier.active());
        QCOMPARE(notifier.watchdogIntervalMs(), 0);
        notifier.ready(QStringLiteral("prêt"));
        notifier.stopping();
    }

    void readyFeedsWhileTheLoopTurnsThenStops()
    {
        FakeNotifySocket socket;
        QVERIFY(socket.isValid());
        qputenv("NOTIFY_SOCKET", socket.path().toLocal8Bit());
        qputenv("WATCHDOG_USEC", "200000");
        ServiceNotifier notifier;
        QCOMPARE(notifier.watchdogIntervalMs(), 100);
        QTest::qWait(300);
        // Nothing before ready: systemd would count a feeding as a sign of life too early.
        QCOMPARE(socket.take(), QByteArrayList());

        // A status line never carries a second assignment.
        notifier.ready(QStringLiteral("HTTP : Erreur\nREADY=0"));
        QCOMPARE(socket.take(), QByteArrayList{QByteArray("READY=1\nSTATUS=HTTP : Erreur READY=0")});
        QTRY_VERIFY_WITH_TIMEOUT(socket.count("WATCHDOG=1") >= 3, 5000);

        // The event loop's thread stuck for six intervals: no feeding meanwhile.
        socket.take();
        QThread::msleep(600);
        QCOMPARE(socket.take(), QByteArrayList());
        // Turning again, it feeds again.
        const int fed = socket.count("WATCHDOG=1");
        QTRY_VERIFY_WITH_TIMEOUT(socket.count("WATCHDOG=1") > fed, 5000);

        notifier.stopping();
        QCOMPARE(socket.take().value(0), QByteArray("STOPPING=1"));
        QTest::qWait(300);
        QCOMPARE(socket.take(), QByteArrayList());
    }
};

HLR_TEST_MAIN(TestServiceNotifier)
#include "tst_servicenotifier.moc"
