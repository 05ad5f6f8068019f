// Discovery across processes of one host: names, appearance and disappearance
// times, private domains, and entries left behind or forged in the directory.
#include "ProbeProcess.h"
#include "RuntimeHelpers.h"
#include "TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

class TestNdiDiscovery : public QObject
{
    Q_OBJECT

private:
    NDIlib_find_instance_t m_finder = nullptr;

    static QString hostMachine()
    {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        return QString::fromLatin1(host).toUpper();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(NDIlib_initialize());
        NDIlib_find_create_t settings{true, nullptr, nullptr};
        m_finder = NDIlib_find_create_v2(&settings);
        QVERIFY(m_finder);
        QVERIFY(QFileInfo::exists(ProbeProcess::program()));
    }

    void cleanupTestCase() { NDIlib_find_destroy(m_finder); }

    void sameProcessSenderIsListedAtOnce()
    {
        NDIlib_send_create_t settings{"Local Cam", nullptr, false, false};
        NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
        QVERIFY(sender);
        const QString expected = hostMachine() + QStringLiteral(" (Local Cam)");
        QCOMPARE(QString::fromUtf8(NDIrt_send_get_name(sender)), expected);
        QVERIFY(rt::currentSources(m_finder).contains(expected));

        // The list handed out stays readable until the next call, even once the sender is gone.
        uint32_t count = 0;
        const NDIlib_source_t *list = NDIlib_find_get_current_sources(m_finder, &count);
        NDIlib_send_destroy(sender);
        QStringList held;
        for (uint32_t i = 0; i < count; ++i)
            held << QString::fromUtf8(list[i].p_ndi_name);
        QVERIFY(held.contains(expected));
        QVERIFY(!rt::currentSources(m_finder).contains(expected));
    }

    void waitWakesForSameProcessSender()
    {
        rt::currentSources(m_finder);
        NDIlib_send_create_t settings{"Wake", nullptr, false, false};
        NDIlib_send_instance_t sender = nullptr;
        std::thread later([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            sender = NDIlib_send_create(&settings);
        });
        QElapsedTimer timer;
        timer.start();
        const bool changed = NDIlib_find_wait_for_sources(m_finder, 5000);
        const qint64 waited = timer.elapsed();
        later.join();
        NDIlib_send_destroy(sender);
        QVERIFY(changed);
        QVERIFY2(waited < 4000, qPrintable(QString::number(waited)));
    }

    void otherProcessAppearsAndDisappears_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::addColumn<int>("limitMs");
        // clang-format off
        QTest::newRow("sender destroyed") << false << 1000;
        QTest::newRow("process killed") << true << 2000;
        // clang-format on
    }

    void otherProcessAppearsAndDisappears()
    {
        QFETCH(bool, killed);
        QFETCH(int, limitMs);
        const int slackMs = 1000;
        ProbeProcess probe;
        const QString name = probe.startSender(QStringLiteral("Remote %1").arg(killed), {"--size", "64x36"});
        QVERIFY(!name.isEmpty());
        QCOMPARE(name, hostMachine() + QStringLiteral(" (Remote %1)").arg(killed));
        const qint64 appeared = rt::msUntil(
            m_finder, [&](const QStringList &l) { return l.contains(name); }, 1000 + slackMs);
        QVERIFY2(appeared >= 0, "not listed");
        qInfo("listed after %lld ms", appeared);

        QElapsedTimer timer;
        timer.start();
        if (killed)
            probe.kill();
        else
            probe.terminate();
        const qint64 gone = rt::msUntil(
            m_finder, [&](const QStringList &l) { return !l.contains(name); }, limitMs + slackMs);
        QVERIFY2(gone >= 0, "still listed");
        qInfo("gone %lld ms after the end of the process", timer.elapsed());
    }

    void machineNameOverride()
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HLR_NDI_MACHINE"), QStringLiteral("STUDIO-PC"));
        ProbeProcess probe;
        QCOMPARE(probe.startSender(QStringLiteral("Cam 1"), {"--size", "64x36"}, env),
                 QStringLiteral("STUDIO-PC (Cam 1)"));
        QVERIFY(rt::msUntil(
                    m_finder, [](const QStringList &l) { return l.contains("STUDIO-PC (Cam 1)"); }, 2000)
                >= 0);
    }

    void otherDomainIsNotSeen()
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HLR_NDI_DOMAIN"), env.value("HLR_NDI_DOMAIN") + QStringLiteral("-other"));
        ProbeProcess other;
        const QString hidden = other.startSender(QStringLiteral("Hidden"), {"--size", "64x36"}, env);
        QVERIFY(!hidden.isEmpty());
        ProbeProcess mine;
        const QString visible = mine.startSender(QStringLiteral("Visible"), {"--size", "64x36"});
        QVERIFY(rt::msUntil(
                    m_finder, [&](const QStringList &l) { return l.contains(visible); }, 2000)
                >= 0);
        // Both senders announced before either was found; give the hidden one as long again.
        QCOMPARE(rt::msUntil(
                     m_finder, [&](const QStringList &l) { return l.contains(hidden); }, 1000),
                 -1);
    }

    // Senders in groups "a" and "b, c", and one in none (public), of this
    // process or of others: finders list those sharing one of their groups.
    void groupsScopeWhatIsListed_data()
    {
        QTest::addColumn<bool>("otherProcess");
        QTest::newRow("this process") << false;
        QTest::newRow("other processes") << true;
    }

    void groupsScopeWhatIsListed()
    {
        QFETCH(bool, otherProcess);
        const QString suffix = otherProcess ? QStringLiteral(" P") : QStringLiteral(" L");
        const QStringList names{"In A" + suffix, "In BC" + suffix, "Public" + suffix};
        const QStringList groups{"a", "b, c", ""};
        ProbeProcess probes[3];
        std::vector<NDIlib_send_instance_t> senders;
        const auto destroy = qScopeGuard([&] {
            for (auto *s : senders)
                NDIlib_send_destroy(s);
        });
        QStringList full;
        for (int i = 0; i < 3; ++i) {
            if (otherProcess) {
                QStringList extra{"--size", "64x36"};
                if (!groups[i].isEmpty())
                    extra << "--groups" << groups[i];
                full << probes[i].startSender(names[i], extra);
            } else {
                const QByteArray name = names[i].toUtf8();
                const QByteArray group = groups[i].toUtf8();
                const NDIlib_send_create_t settings{name.constData(), group.isEmpty() ? nullptr : group.constData(),
                                                    false, false};
                senders.push_back(NDIlib_send_create(&settings));
                QVERIFY(senders.back());
                full << QString::fromUtf8(NDIrt_send_get_name(senders.back()));
            }
            QVERIFY(!full.back().isEmpty());
        }
        const QList<std::pair<const char *, QStringList>> cases{
            {"a", {full[0]}},
            {"C", {full[1]}},
            {"a,b", {full[0], full[1]}},
            {nullptr, {full[2]}},
            {"public, c", {full[1], full[2]}},
            {"nobody", {}},
        };
        // Every sender is listed by some finder first: the others had as long.
        NDIlib_find_create_t all{true, "a,b,public", nullptr};
        NDIlib_find_instance_t everything = NDIlib_find_create_v2(&all);
        QVERIFY(rt::msUntil(
                    everything, [&](const QStringList &l) { return l.contains(full[0]) && l.contains(full[1]) && l.contains(full[2]); },
                    5000)
                >= 0);
        NDIlib_find_destroy(everything);
        for (const auto &[group, expected] : cases) {
            NDIlib_find_create_t settings{true, group, nullptr};
            NDIlib_find_instance_t finder = NDIlib_find_create_v2(&settings);
            QStringList listed;
            for (const QString &name : rt::currentSources(finder))
                if (full.contains(name))
                    listed << name;
            NDIlib_find_destroy(finder);
            QVERIFY2(listed == expected, qPrintable(QStringLiteral("%1: %2").arg(group ? group : "null", listed.join(", "))));
        }
    }

    // A process whose private runtime folder is set publishes there, and also
    // where processes without one look; a folder that is not safe is refused
    // with one line on standard error saying why, and its sources still meet.
    void runtimeFolderPreferredAndRefusalSaid_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("safe folder") << "none" << QString();
        QTest::newRow("symbolic link") << "link" << "it is a symbolic link";
        QTest::newRow("open to others") << "open" << "its permissions (0755)";
        QTest::newRow("a file") << "file" << "it is not a directory";
        QTest::newRow("another user's") << "other" << "another user (uid 65534)";
        // clang-format on
    }

    void runtimeFolderPreferredAndRefusalSaid()
    {
        QFETCH(QString, plant);
        QFETCH(QString, reason);
        if (plant == "other" && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QTemporaryDir root;
        const QString xdg = root.filePath("xdg");
        QVERIFY(QDir().mkdir(xdg));
        QVERIFY(QFile::setPermissions(xdg, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QString folder = xdg + "/hlr-ndi";
        const QByteArray folderPath = folder.toUtf8();
        if (plant == "link") {
            QVERIFY(QDir().mkdir(root.filePath("elsewhere")));
            QVERIFY(QFile::link(root.filePath("elsewhere"), folder));
        } else if (plant == "open") {
            QCOMPARE(::mkdir(folderPath.constData(), 0755), 0);
            QCOMPARE(::chmod(folderPath.constData(), 0755), 0);
        } else if (plant == "file") {
            QFile file(folder);
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (plant == "other") {
            QCOMPARE(::mkdir(folderPath.constData(), 0700), 0);
            QCOMPARE(::chown(folderPath.constData(), 65534, 65534), 0);
        }

        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), xdg);
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(ProbeProcess::program(), {"--send", "Env " + plant, "--size", "64x36"});
        const auto stop = qScopeGuard([&] {
            probe.terminate();
            probe.waitForFinished(5000);
        });
        QString name;
        while (name.isEmpty() && probe.waitForReadyRead(10000))
            while (probe.canReadLine()) {
                const QByteArray line = probe.readLine().trimmed();
                if (line.startsWith("ready source="))
                    name = QString::fromUtf8(line.mid(13));
            }
        QVERIFY(!name.isEmpty());
        QVERIFY2(rt::msUntil(
                     m_finder, [&](const QStringList &l) { return l.contains(name); }, 2000)
                     >= 0,
                 "the source was not found from an environment without that folder");
        // Network discovery may have its own say.
        const QStringList said = QString::fromUtf8(probe.readAllStandardError())
                                     .split('\n', Qt::SkipEmptyParts)
                                     .filter(QStringLiteral("discovery folder"));
        if (reason.isEmpty()) {
            QVERIFY2(said.isEmpty(), qPrintable(said.join('\n')));
            const QDir domain(folder + '/' + env.value("HLR_NDI_DOMAIN"));
            QCOMPARE(domain.entryList({"*.src"}, QDir::Files).size(), 1);
        } else {
            QCOMPARE(said.size(), 1);
            QVERIFY2(said[0].contains("discovery folder \"" + folder + "\" refused") && said[0].contains(reason),
                     qPrintable(said[0]));
        }
    }

    // Receivers would reach either of two senders of one full name: the second is refused.
    void secondSenderOfOneNameIsRefused_data()
    {
        QTest::addColumn<QString>("holder");
        // clang-format off
        QTest::newRow("this process") << "process";
        QTest::newRow("another process") << "other";
        QTest::newRow("an older peer's entry, without a claim") << "entry";
        // clang-format on
    }

    void secondSenderOfOneNameIsRefused()
    {
        QFETCH(QString, holder);
        const QByteArray name = "Twice " + holder.toUtf8();
        NDIlib_send_instance_t first = nullptr;
        ProbeProcess probe;
        int entryFd = -1;
        QString entryPath;
        const auto cleanup = qScopeGuard([&] {
            NDIlib_send_destroy(first);
            if (entryFd >= 0) {
                QFile::remove(entryPath);
                ::close(entryFd);
            }
        });
        if (holder == "process") {
            NDIlib_send_create_t settings{name.constData(), nullptr, false, false};
            first = NDIlib_send_create(&settings);
            QVERIFY(first);
        } else if (holder == "other") {
            QVERIFY(!probe.startSender(QString::fromUtf8(name), {"--size", "64x36"}).isEmpty());
        } else {
            // A sender of this domain makes the directory; the planted entry is held as a live one's.
            NDIlib_send_create_t settings{"Directory keeper", nullptr, false, false};
            first = NDIlib_send_create(&settings);
            const QDir dir(QString::fromUtf8(NDIrt_discovery_directory()));
            entryPath = dir.filePath("99-1-1.src");
            entryFd = ::open(entryPath.toUtf8().constData(), O_CREAT | O_WRONLY, 0600);
            QVERIFY(entryFd >= 0 && ::flock(entryFd, LOCK_EX) == 0);
            const QByteArray entry = "HLRNDI 1\nname=" + hostMachine().toUtf8() + " (" + name + ")\nport=9\npid=1\n";
            QCOMPARE(::write(entryFd, entry.constData(), size_t(entry.size())), ssize_t(entry.size()));
        }
        QVERIFY(NDIrt_send_name_taken(name.constData()));
        NDIlib_send_create_t settings{name.constData(), nullptr, false, false};
        QCOMPARE(NDIlib_send_create(&settings), nullptr);
        QVERIFY(!NDIrt_send_name_taken("Twice nobody"));

        // Once the holder is gone the name is free again.
        if (holder == "process") {
            NDIlib_send_destroy(std::exchange(first, nullptr));
        } else if (holder == "other") {
            probe.terminate();
        } else {
            QFile::remove(entryPath);
            ::close(std::exchange(entryFd, -1));
        }
        QVERIFY(!NDIrt_send_name_taken(name.constData()));
        NDIlib_send_instance_t second = NDIlib_send_create(&settings);
        QVERIFY(second);
        NDIlib_send_destroy(second);
    }

    // A finder clearing stale claims holds a claim's lock for an instant, which a
    // loaded machine can stretch: a sender waits for it rather than calling the name taken.
    void claimHeldBrieflyByAFinderIsWaitedFor()
    {
        // The domain's last sender takes the directory along.
        NDIlib_send_create_t keeperSettings{"Directory keeper", nullptr, false, false};
        NDIlib_send_instance_t keeper = NDIlib_send_create(&keeperSettings);
        const auto cleanup = qScopeGuard([&] { NDIlib_send_destroy(keeper); });
        const QDir dir(QString::fromUtf8(NDIrt_discovery_directory()));
        NDIlib_send_create_t settings{"Briefly held", nullptr, false, false};
        const QStringList before = dir.entryList({"*.claim"}, QDir::Files);
        NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
        QVERIFY(sender);
        QStringList claims = dir.entryList({"*.claim"}, QDir::Files);
        for (const QString &file : before)
            claims.removeAll(file);
        QCOMPARE(claims.size(), 1);
        NDIlib_send_destroy(sender);

        const int fd = ::open(dir.filePath(claims[0]).toUtf8().constData(), O_CREAT | O_RDWR, 0600);
        QVERIFY(fd >= 0 && ::flock(fd, LOCK_EX) == 0);
        std::thread finder([fd] {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            ::flock(fd, LOCK_UN);
        });
        sender = NDIlib_send_create(&settings);
        finder.join();
        ::close(fd);
        QVERIFY(sender);
        NDIlib_send_destroy(sender);
    }

    void staleAndForgedEntriesAreIgnored()
    {
        NDIlib_send_create_t settings{"Genuine", nullptr, false, false};
        NDIlib_send_instance_t sender = NDIlib_send_create(&settings);
        const auto cleanup = qScopeGuard([&] { NDIlib_send_destroy(sender); });
        const QDir dir(QString::fromUtf8(NDIrt_discovery_directory()));
        QVERIFY(dir.exists());
        QVERIFY((QFileInfo(dir.path()).permissions() & (QFile::ReadOther | QFile::WriteOther)) == 0);
        auto write = [&](const QString &file, const QByteArray &content) {
            QFile f(dir.filePath(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        };
        const QByteArray wellFormed = "HLRNDI 1\nname=GHOST (Stale)\nport=9\npid=1\n";
        // Well formed but nobody holds it: its sender died without cleaning up.
        write("1-1-1.src", wellFormed);
        write("2-1-1.src", QByteArray("\x00\xff garbage\n", 11));
        write("3-1-1.src", "HLRNDI 1\nname=EVIL (Big)\nport=9\npid=1\n" + QByteArray(4096, 'x') + '\n');
        QVERIFY(QFile::link(dir.filePath("1-1-1.src"), dir.filePath("4-1-1.src")));

        // A corrupt entry that is locked, as if a live process had written it.
        const QByteArray corrupt = dir.filePath("5-1-1.src").toUtf8();
        const int fd = ::open(corrupt.constData(), O_CREAT | O_WRONLY, 0600);
        QVERIFY(fd >= 0);
        QVERIFY(::flock(fd, LOCK_EX) == 0);
        const QByteArray bad = "HLRNDI 1\nname=BAD\x01 (Name)\nport=70000\npid=1\n";
        QCOMPARE(::write(fd, bad.constData(), size_t(bad.size())), ssize_t(bad.size()));

        const QStringList names = rt::currentSources(m_finder);
        ::close(fd);
        QCOMPARE(names, QStringList{hostMachine() + QStringLiteral(" (Genuine)")});
        QVERIFY2(!QFileInfo::exists(dir.filePath("1-1-1.src")), "stale entry not cleaned up");
        for (const char *file : {"2-1-1.src", "3-1-1.src", "4-1-1.src", "5-1-1.src"})
            QFile::remove(dir.filePath(file));
    }
};

HLR_TEST_MAIN(TestNdiDiscovery)
#include "tst_ndidiscovery.moc"
