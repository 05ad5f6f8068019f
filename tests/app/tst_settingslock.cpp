// A settings lock left behind by a killed run is taken over at once; one that
// a live process holds is not.
#include "TestEnvironment.h"
#include "app/SettingsLock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QSettings>

// Covers both answers of takeOverStale(): true when it removed a leftover lock, false when the
// lock is held or there is none.
class TestSettingsLock : public QObject
{
    Q_OBJECT

private:
    // QSettings itself locks this path, the settings file's name plus ".lock", while it writes.
    static QString lockPath() { return hlr::test::StoredSettings().fileName() + QStringLiteral(".lock"); }

private slots:
    // Keeps a lock left by a failed row from reaching the next one.
    void cleanup() { QFile::remove(lockPath()); }

    void leftLockIsTakenOver_data()
    {
        QTest::addColumn<QByteArray>("content");
        // clang-format off
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("cut short") << QByteArray("12");
        // The layout QLockFile writes: process id, application name, host name. The host must be
        // this machine's, since only a local process can be checked for life; the id lies above
        // what Linux hands out.
        QTest::newRow("of a process that is gone") << QByteArray("999999999\nhalvaro\n") + QSysInfo::machineHostName().toUtf8() + '\n';
        // clang-format on
    }

    void leftLockIsTakenOver()
    {
        QFETCH(QByteArray, content);
        {
            hlr::test::StoredSettings s;
            // Stored before the lock is planted, to show later that taking over the lock keeps the
            // existing settings.
            s.setValue(QStringLiteral("test/before"), 1);
        }
        QFile planted(lockPath());
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.write(content);
        // Left by a run killed a few seconds ago.
        QVERIFY(planted.setFileTime(QDateTime::currentDateTime().addSecs(-3), QFileDevice::FileModificationTime));
        planted.close();

        QVERIFY(settingslock::takeOverStale());
        QVERIFY(!QFile::exists(lockPath()));
        QElapsedTimer timer;
        timer.start();
        {
            hlr::test::StoredSettings s;
            s.setValue(QStringLiteral("test/after"), 2);
            s.sync();
            QCOMPARE(s.status(), QSettings::NoError);
        }
        // Waiting on the lock takes 30 s.
        QVERIFY2(timer.elapsed() < 10000, qPrintable(QString::number(timer.elapsed())));
        hlr::test::StoredSettings s;
        QCOMPARE(s.value(QStringLiteral("test/before")).toInt(), 1);
        QCOMPARE(s.value(QStringLiteral("test/after")).toInt(), 2);
    }

    void heldLockIsLeftAlone()
    {
        QLockFile holder(lockPath());
        QVERIFY(holder.tryLock(0));
        QVERIFY(!settingslock::takeOverStale());
        QVERIFY(holder.isLocked());
        QLockFile other(lockPath());
        // A second lock object still fails, so the refusal left the file in force and not just the
        // holder's own flag.
        QVERIFY(!other.tryLock(0));
        holder.unlock();
        // Once released there is nothing to take over, which also answers false.
        QVERIFY(!settingslock::takeOverStale());
    }
};

HLR_TEST_MAIN(TestSettingsLock)
#include "tst_settingslock.moc"
