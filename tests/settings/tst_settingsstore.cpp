// The settings store: what a killed process had acknowledged is read back at
// the next start, even when it died while its writer was rewriting the file;
// a journal left damaged, cut or huge is read up to its damage and never
// costs the file's own keys; and the store keeps QSettings' meaning of keys.
#include "TestEnvironment.h"
#include "settings/SettingsJournal.h"
#include "settings/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

QString iniPath() { return SettingsStore::fileName(); }

// Every journal beside the file (the store itself keeps one while open).
QStringList journals(const QString &ini) { return SettingsJournal::journalsBeside(ini); }

// The child: writes "k/<n>" = n as fast as it can, next to a large value that
// makes every rewrite of the file slow, and says "<n>" once each write returned.
int writeUntilKilled()
{
    SettingsStore::setValue(QStringLiteral("big"), QByteArray(4 << 20, 'x'));
    for (int n = 1;; ++n) {
        SettingsStore::setValue(QStringLiteral("k/%1").arg(n), n);
        std::printf("%d\n", n);
        std::fflush(stdout);
        if (n % 64 == 0)
            usleep(1000);
    }
}

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        const QString ini = iniPath();
        SettingsStore::close();
        for (const QString &journal : journals(ini))
            QFile::remove(journal);
        QFile::remove(ini);
    }

    void acknowledgedWritesSurviveKill_data()
    {
        QTest::addColumn<int>("acknowledged");
        QTest::newRow("at the first rewrite") << 20;
        QTest::newRow("after a few rewrites") << 2000;
        QTest::newRow("after many") << 20000;
    }

    // Killed while its writer is rewriting the file (the large value keeps
    // it busy): the journals it leaves are replayed at the next start.
    void acknowledgedWritesSurviveKill()
    {
        QFETCH(int, acknowledged);
        const QString ini = iniPath();
        SettingsStore::close();
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HLR_STORE_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        int last = 0;
        QByteArray pending;
        while (last < acknowledged) {
            QVERIFY2(child.waitForReadyRead(10000), child.readAllStandardError().constData());
            pending += child.readAllStandardOutput();
            const qsizetype end = pending.lastIndexOf('\n');
            if (end < 0)
                continue;
            const QList<QByteArray> lines = pending.left(end).split('\n');
            last = lines.last().toInt();
            pending = pending.mid(end + 1);
        }
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(5000));
        // Whatever was printed after `last` was acknowledged too.
        pending += child.readAllStandardOutput();
        for (const QByteArray &line : pending.split('\n'))
            if (line.toInt() > last)
                last = line.toInt();
        QVERIFY(!journals(ini).isEmpty());

        for (int n = 1; n <= last; ++n)
            QVERIFY2(SettingsStore::value(QStringLiteral("k/%1").arg(n)).toInt() == n, qPrintable(QString::number(n)));
        QCOMPARE(SettingsStore::value(QStringLiteral("big")).toByteArray().size(), 4 << 20);
        SettingsStore::close();
        QCOMPARE(journals(ini), QStringList());
        QSettings file(ini, QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("k/%1").arg(last)).toInt(), last);
    }

    void damagedJournal_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QStringList>("applied"); // of the records a, b, c, in order

        QTest::newRow("whole") << "" << QStringList{"a", "b", "c"};
        QTest::newRow("last record cut") << "cut" << QStringList{"a", "b"};
        QTest::newRow("garbage after") << "garbage after" << QStringList{"a", "b", "c"};
        QTest::newRow("garbage only") << "garbage only" << QStringList{};
        QTest::newRow("second record altered") << "alter" << QStringList{"a"};
        QTest::newRow("length past any record") << "huge length" << QStringList{"a", "b"};
        QTest::newRow("gigabyte of zeros after") << "sparse" << QStringList{"a", "b", "c"};
        QTest::newRow("empty") << "empty" << QStringList{};
    }

    // A journal another process left: read up to its damage, the file's own
    // keys kept, nothing read past a bounded size, and the journal gone once
    // the file holds what it gave.
    void damagedJournal()
    {
        QFETCH(QString, damage);
        QFETCH(QStringList, applied);
        const QString ini = iniPath();
        SettingsStore::close();
        {
            QSettings file(ini, QSettings::IniFormat);
            file.setValue(QStringLiteral("kept/one"), QStringLiteral("yes"));
            file.setValue(QStringLiteral("a"), QStringLiteral("old"));
        }
        QByteArray records[3];
        const QStringList names{"a", "b", "c"};
        for (int i = 0; i < 3; ++i)
            records[i] = SettingsJournal::encode({SettingsJournal::Change::Set, names[i], QStringLiteral("new %1").arg(i)});
        QByteArray bytes = records[0] + records[1] + records[2];
        if (damage == "cut")
            bytes.chop(3);
        else if (damage == "garbage after")
            bytes += QByteArray::fromHex("4a524c4810000000") + QByteArray(" not a record, though it starts as one");
        else if (damage == "garbage only")
            bytes = QByteArray(4096, '\x5a');
        else if (damage == "alter")
            bytes[records[0].size() + records[1].size() - 2] ^= 0x40;
        else if (damage == "huge length")
            bytes = records[0] + records[1] + QByteArray::fromHex("4a524c48f0ffffff0000000000000000");
        else if (damage == "empty")
            bytes.clear();
        const QString journal = SettingsJournal::journalPath(ini, 999999, 1);
        {
            QFile file(journal);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QCOMPARE(file.write(bytes), bytes.size());
            if (damage == "sparse")
                QVERIFY(file.resize(qint64(1) << 30));
        }

        QCOMPARE(SettingsStore::value(QStringLiteral("kept/one")).toString(), QStringLiteral("yes"));
        for (int i = 0; i < 3; ++i) {
            const QString expected = applied.contains(names[i]) ? QStringLiteral("new %1").arg(i)
                                     : i == 0                   ? QStringLiteral("old")
                                                                : QString();
            QCOMPARE(SettingsStore::value(names[i]).toString(), expected);
        }
        SettingsStore::close();
        QCOMPARE(journals(ini), QStringList());
        QSettings file(ini, QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("kept/one")).toString(), QStringLiteral("yes"));
        QCOMPARE(file.value(QStringLiteral("a")).toString(), applied.isEmpty() ? QStringLiteral("old") : "new 0");
    }

    // A journal whose process is alive is its own: neither read nor removed.
    void liveJournalLeftAlone()
    {
        SettingsStore::close();
        SettingsJournal live;
        QVERIFY(live.open(SettingsJournal::journalPath(iniPath(), 999998, 1)));
        QVERIFY(live.append(SettingsJournal::encode({SettingsJournal::Change::Set, "theirs", 1})));
        QVERIFY(!SettingsStore::contains(QStringLiteral("theirs")));
        SettingsStore::close();
        QVERIFY(QFile::exists(live.path()));
        live.discard();
    }

    // The meaning QSettings gives keys, which the callers rely on.
    void keysAsQSettings()
    {
        SettingsStore::setValue(QStringLiteral("g/a"), 1);
        SettingsStore::setValue(QStringLiteral("/g//b/"), 2);
        SettingsStore::setValue(QStringLiteral("g/sub/c"), 3);
        SettingsStore::setValue(QStringLiteral("gx"), 4);
        QCOMPARE(SettingsStore::childKeys(QStringLiteral("g")), (QStringList{"a", "b"}));
        QCOMPARE(SettingsStore::value(QStringLiteral("g/b")).toInt(), 2);
        SettingsStore::remove(QStringLiteral("g"));
        QVERIFY(!SettingsStore::contains(QStringLiteral("g/sub/c")));
        QVERIFY(!SettingsStore::contains(QStringLiteral("g/a")));
        QVERIFY(SettingsStore::contains(QStringLiteral("gx")));
        // And the file says the same, to this process and to another.
        hlr::test::StoredSettings file;
        QCOMPARE(file.allKeys(), QStringList{"gx"});
        file.setValue(QStringLiteral("fromElsewhere"), 5);
        file.sync();
        QCOMPARE(SettingsStore::value(QStringLiteral("fromElsewhere")).toInt(), 5);
    }
};

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("HLR_STORE_CHILD")) {
        QCoreApplication app(argc, argv);
        QCoreApplication::setOrganizationName(QStringLiteral("Halvaro"));
        QCoreApplication::setApplicationName(QStringLiteral("NDI Multiviewer"));
        return writeUntilKilled();
    }
    hlr::test::isolateEnvironment();
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Halvaro"));
    QCoreApplication::setApplicationName(QStringLiteral("NDI Multiviewer"));
    TestSettingsStore tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_settingsstore.moc"
