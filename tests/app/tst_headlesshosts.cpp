// Two machines on one network, each running the headless router with the
// default output names: hosts in network namespaces, each with its own system
// bus and avahi-daemon, so each machine has its own name (HOSTA, HOSTB). Each
// lists and routes the other's outputs and still hides its own; NDI groups
// divide what a finder of the other host lists.
#include "NetworkLab.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <memory>

using namespace hlr::test;

namespace {

constexpr int kHosts = 2;
constexpr int kPort = 8686; // each host has a loopback of its own
const QString kSettingsInHost = QStringLiteral("/tmp/config/Halvaro/NDI Multiviewer.conf");

// The exit code ctest reads as "skipped".
constexpr int kSkipCode = 77;

} // namespace

class TestHeadlessHosts : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<NetworkLab> m_lab;
    QList<QProcess *> m_routers;

    // One HTTP request, inside `host`, to its router; the JSON body or an empty object.
    QJsonObject get(int host, const QString &path)
    {
        QByteArray out;
        m_lab->run(host, "curl", {"-s", "-m", "3", QStringLiteral("http://127.0.0.1:%1%2").arg(kPort).arg(path)}, &out,
                   5000);
        return QJsonDocument::fromJson(out).object();
    }

    QJsonArray sources(int host) { return get(host, "/api/sources").value(QStringLiteral("sources")).toArray(); }

    QJsonObject output(int host, int index)
    {
        return get(host, "/api/state").value(QStringLiteral("outputs")).toArray().at(index).toObject();
    }

    // Waits at most `ms` for `done`, polling.
    template<typename Done>
    static bool within(int ms, Done done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms)
                return false;
            QThread::msleep(200);
        }
        return true;
    }

    QString routerLog(int host) { return QString::fromUtf8(m_routers.at(host)->readAllStandardError()); }

private slots:
    void initTestCase()
    {
        QVERIFY(QFileInfo::exists(binDir() + QStringLiteral("/halvaro")));
        QVERIFY(QFileInfo::exists(binDir() + QStringLiteral("/halvaro-probe")));
        m_lab = std::make_unique<NetworkLab>(kHosts);
        QVERIFY2(m_lab->ready(), qPrintable(m_lab->error()));

        // Each host's settings: HTTP control, output 1 on (a black picture, no source).
        QTemporaryDir scratch;
        const QString file = scratch.filePath(QStringLiteral("host.conf"));
        {
            hlr::test::StoredSettings s(file, QSettings::IniFormat);
            s.setValue(QStringLiteral("ctl/httpOn"), true);
            s.setValue(QStringLiteral("ctl/httpPort"), kPort);
            s.setValue(QStringLiteral("router/0/on"), true);
            s.sync();
        }
        QFile conf(file);
        QVERIFY(conf.open(QIODevice::ReadOnly));
        const QByteArray settings = conf.readAll();
        for (int host = 0; host < kHosts; ++host) {
            QVERIFY2(m_lab->startAvahi(host), qPrintable(m_lab->error()));
            QVERIFY(m_lab->writeFile(host, kSettingsInHost, settings));
            QProcessEnvironment env = m_lab->environment(host);
            for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                env.remove(QLatin1String(name));
            m_routers << m_lab->start(host, binDir() + QStringLiteral("/halvaro"), {"--headless"}, env);
        }
        for (int host = 0; host < kHosts; ++host)
            QVERIFY2(within(20000, [&] { return !get(host, "/api/state").isEmpty(); }), qPrintable(routerLog(host)));
    }

    // The lab kills what it started, the routers too.
    void cleanupTestCase()
    {
        for (QProcess *router : std::as_const(m_routers)) {
            ::kill(pid_t(router->processId()), SIGTERM);
            router->waitForFinished(15000);
        }
        m_routers.clear();
        m_lab.reset();
    }

    void routesTheOtherMachinesOutput_data()
    {
        QTest::addColumn<int>("host");
        QTest::addColumn<int>("peer");
        QTest::newRow("A takes B's output") << 0 << 1;
        QTest::newRow("B takes A's output") << 1 << 0;
    }

    // Same output names on both machines: only the machine part tells them apart.
    void routesTheOtherMachinesOutput()
    {
        QFETCH(int, host);
        QFETCH(int, peer);
        const QString foreign = m_lab->machine(peer) + QStringLiteral(" (HLR Out 1)");
        const QString own = m_lab->machine(host) + QStringLiteral(" (HLR Out 1)");

        QVERIFY2(within(20000, [&] { return sources(host).contains(foreign); }),
                 qPrintable(QJsonDocument(sources(host)).toJson() + routerLog(host)));
        // The router's own output 1 is on the network too (the peer lists it), never one of its sources.
        QVERIFY2(within(20000, [&] { return sources(peer).contains(own); }),
                 qPrintable(QJsonDocument(sources(peer)).toJson()));
        QVERIFY2(!sources(host).contains(own), qPrintable(QJsonDocument(sources(host)).toJson()));

        const QJsonObject routed = get(
            host,
            QStringLiteral("/api/route?out=2&source=%1").arg(QString::fromLatin1(QUrl::toPercentEncoding(foreign))));
        QCOMPARE(routed.value(QStringLiteral("source")).toString(), foreign);
        QVERIFY2(within(10000, [&] { return output(host, 1).value(QStringLiteral("live")).toBool(); }),
                 qPrintable(QJsonDocument(output(host, 1)).toJson() + routerLog(host)));
        QCOMPARE(output(host, 1).value(QStringLiteral("source")).toString(), foreign);
    }

    void groupsDivideWhatIsListed_data()
    {
        QTest::addColumn<QString>("groups");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("a") << QStringLiteral("a") << QStringList{QStringLiteral("HOSTA (Groupe A)")};
        QTest::newRow("b") << QStringLiteral("b") << QStringList{QStringLiteral("HOSTA (Groupe B)")};
        QTest::newRow("a and b") << QStringLiteral("b,a")
                                 << QStringList{QStringLiteral("HOSTA (Groupe A)"), QStringLiteral("HOSTA (Groupe B)")};
        QTest::newRow("default") << QString() << QStringList{QStringLiteral("HOSTA (Public)")};
    }

    // Senders in host A in groups "a", "b" and the default one; a finder in host B
    // lists those of its own groups only. Every row lists one at least, so a
    // missing name is not a finder that looked too briefly.
    void groupsDivideWhatIsListed()
    {
        QFETCH(QString, groups);
        QFETCH(QStringList, listed);
        static bool started = false;
        if (!started) {
            started = true;
            for (const auto &[name, group] : {std::pair{"Groupe A", "a"}, {"Groupe B", "b"}, {"Public", ""}}) {
                QStringList arguments{"--send", QLatin1String(name)};
                if (*group)
                    arguments << "--groups" << QLatin1String(group);
                QProcess *sender = m_lab->start(0, binDir() + QStringLiteral("/halvaro-probe"), arguments);
                bool ready = false;
                while (!ready && sender->waitForReadyRead(10000))
                    while (sender->canReadLine())
                        ready |= sender->readLine().startsWith("ready source=");
                QVERIFY2(ready, sender->readAllStandardError().constData());
            }
        }

        QStringList arguments{"--list", "--timeout", "4"};
        if (!groups.isEmpty())
            arguments << "--groups" << groups;
        QByteArray out;
        QCOMPARE(m_lab->run(1, binDir() + QStringLiteral("/halvaro-probe"), arguments, &out, 20000), 0);
        QStringList seen;
        for (const QByteArray &line : out.split('\n')) {
            const qsizetype at = line.indexOf("source=HOSTA (");
            const QString name = QString::fromUtf8(line.mid(at + 7));
            if (at >= 0 && !name.contains(QLatin1String("HLR Out")))
                seen << name;
        }
        seen.sort();
        QCOMPARE(seen, listed);
    }
};

// Without root or the programs a lab needs, there is nothing to run: skipped.
int main(int argc, char **argv)
{
    isolateEnvironment();
    QCoreApplication app(argc, argv);
    applyApplicationIdentity();
    QString reason = NetworkLab::unavailableReason();
    if (reason.isEmpty() && QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        reason = QStringLiteral("curl is not installed");
    if (!reason.isEmpty()) {
        std::fprintf(stderr, "skipped: hosts in network namespaces: %s\n", qPrintable(reason));
        return kSkipCode;
    }
    TestHeadlessHosts tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_headlesshosts.moc"
