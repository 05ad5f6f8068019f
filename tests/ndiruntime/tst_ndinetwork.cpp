// Discovery and reception across machines: hosts in network namespaces, each
// with its own system bus and avahi-daemon, running the project's programs.
#include "NetworkLab.h"
#include "ProbeProcess.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QMap>
#include <QRegularExpression>
#include <QThread>

#include <csignal>
#include <memory>

namespace {

constexpr int kA = 0; // publishes
constexpr int kB = 1; // watches
constexpr int kC = 2; // announces what nobody should list

// A `halvaro-probe --list --follow` in one host: which sources come and go, and when.
class Follower
{
public:
    Follower(NetworkLab &lab, int host, const QProcessEnvironment &env)
    {
        m_process = lab.start(host, ProbeProcess::program(), {"--list", "--follow", "--timeout", "0"}, env);
        m_clock.start();
    }

    // Waits for "added"/"removed" of `name`; the test's milliseconds when the
    // line arrived, or -1 after the time-out.
    qint64 waitFor(const QString &event, const QString &name, int timeoutMs)
    {
        const QString wanted = event + QStringLiteral(" t=");
        const QString tail = QStringLiteral(" source=") + name;
        QElapsedTimer timer;
        timer.start();
        for (;;) {
            for (; m_next < m_lines.size(); ++m_next) {
                const QString &line = m_lines[m_next].second;
                if (line.startsWith(wanted) && line.endsWith(tail))
                    return m_lines[m_next++].first;
            }
            if (timer.elapsed() > timeoutMs || m_process->state() != QProcess::Running)
                return -1;
            m_process->waitForReadyRead(50);
            read();
        }
    }

    // Every source listed now, after a pause to let the list settle.
    QStringList listed(int settleMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < settleMs) {
            m_process->waitForReadyRead(50);
            read();
        }
        QStringList names;
        for (const auto &[ms, line] : m_lines) {
            const int at = line.indexOf(QStringLiteral(" source="));
            const QString name = line.mid(at + 8);
            if (line.startsWith(QLatin1String("added ")))
                names << name;
            else
                names.removeAll(name);
        }
        return names;
    }

    qint64 now() const { return m_clock.elapsed(); }
    bool running() const { return m_process->state() == QProcess::Running; }
    QString errors() { return QString::fromUtf8(m_process->readAllStandardError()); }

private:
    void read()
    {
        while (m_process->canReadLine())
            m_lines.append({m_clock.elapsed(), QString::fromUtf8(m_process->readLine()).trimmed()});
    }

    QProcess *m_process = nullptr;
    QElapsedTimer m_clock;
    QList<QPair<qint64, QString>> m_lines;
    qsizetype m_next = 0;
};

QString probe() { return ProbeProcess::program(); }

// Reads a process's lines until one holds every part; the milliseconds it
// took, or -1 after the time-out.
qint64 msUntilLine(QProcess *process, const QStringList &parts, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs && process->state() == QProcess::Running) {
        process->waitForReadyRead(100);
        while (process->canReadLine()) {
            const QString line = QString::fromUtf8(process->readLine());
            if (std::all_of(parts.begin(), parts.end(), [&](const QString &p) { return line.contains(p); }))
                return timer.elapsed();
        }
    }
    return -1;
}

// The last "fps=" a `--source` run printed, and its summary line.
QByteArray summaryOf(const QByteArray &output)
{
    for (const QByteArray &line : output.split('\n'))
        if (line.startsWith("summary "))
            return line;
    return {};
}

qint64 fieldOf(const QByteArray &line, const char *key)
{
    const QRegularExpression re(QStringLiteral("\\b%1=(\\d+)").arg(QLatin1String(key)));
    const auto match = re.match(QString::fromUtf8(line));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}

} // namespace

class TestNdiNetwork : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<NetworkLab> m_lab;

    // A discovery domain of the test function's own, in every host.
    QProcessEnvironment env(int host, const QString &domain = {}) const
    {
        QProcessEnvironment e = m_lab->environment(host);
        e.insert("HLR_NDI_DOMAIN", QStringLiteral("net-%1-%2")
                                       .arg(QLatin1String(QTest::currentTestFunction()))
                                       .arg(domain.isEmpty() ? QStringLiteral("main") : domain));
        return e;
    }

    // A `halvaro-probe --send` in `host`; null unless it announced itself.
    QProcess *startSender(int host, const QString &name, const QStringList &extra = {},
                          const QProcessEnvironment &e = {})
    {
        QProcess *sender =
            m_lab->start(host, probe(), QStringList{"--send", name} + extra, e.isEmpty() ? env(host) : e);
        QByteArray said;
        while (sender->waitForReadyRead(10000) || sender->canReadLine()) {
            while (sender->canReadLine()) {
                const QByteArray line = sender->readLine();
                if (line.startsWith("ready source="))
                    return sender;
                said += line;
            }
        }
        qWarning("the sender %s never got ready: %s %s", qPrintable(name), said.constData(),
                 sender->readAllStandardError().constData());
        return nullptr;
    }

    // A static service of host C's daemon (announced once the daemon starts).
    bool writeService(const QString &file, const QByteArray &name, const QByteArray &port, const QByteArrayList &txt,
                      const QByteArray &hostName = {})
    {
        QByteArray body = "<?xml version=\"1.0\" standalone='no'?>\n"
                          "<!DOCTYPE service-group SYSTEM \"avahi-service.dtd\">\n"
                          "<service-group><name>"
                          + name + "</name><service><type>_halvaro-ndi._tcp</type><port>" + port + "</port>";
        if (!hostName.isEmpty())
            body += "<host-name>" + hostName + "</host-name>";
        for (const QByteArray &entry : txt)
            body += "<txt-record>" + entry + "</txt-record>";
        body += "</service></service-group>\n";
        return m_lab->writeFile(kC, QStringLiteral("/etc/avahi/services/%1.service").arg(file), body);
    }

    // Host C's daemon stopped and its static services gone.
    void clearHostC()
    {
        m_lab->stopAvahi(kC);
        m_lab->run(kC, "sh", {"-c", "rm -f /etc/avahi/services/*.service"});
    }

    // Waits until host B's daemon has `count` services whose name holds `part`.
    bool browsedInB(const QByteArray &part, int count)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 60000) {
            QByteArray browsed;
            // (Names as they are: the parsable form escapes them.)
            m_lab->run(kB, "avahi-browse", {"-t", "_halvaro-ndi._tcp"}, &browsed, 30000);
            if (browsed.count(part) >= count)
                return true;
            QThread::msleep(300);
        }
        return false;
    }

    // The services host B's daemon resolves now: instance name to address.
    QMap<QString, QString> resolvedInB()
    {
        QByteArray browsed;
        m_lab->run(kB, "avahi-browse", {"-t", "-r", "-p", "_halvaro-ndi._tcp"}, &browsed, 30000);
        QMap<QString, QString> records;
        for (const QByteArray &line : browsed.split('\n')) {
            const QList<QByteArray> f = line.split(';');
            if (f.size() < 9 || f[0] != "=")
                continue;
            // The parsable form writes some bytes as \DDD (decimal).
            QByteArray instance;
            for (qsizetype i = 0; i < f[3].size(); ++i) {
                if (f[3][i] == '\\' && i + 3 < f[3].size()) {
                    instance += char(f[3].mid(i + 1, 3).toInt());
                    i += 3;
                } else {
                    instance += f[3][i];
                }
            }
            records.insert(QString::fromUtf8(instance), QString::fromUtf8(f[7]));
        }
        return records;
    }

private slots:
    void initTestCase()
    {
        const QString reason = NetworkLab::unavailableReason();
        if (!reason.isEmpty())
            QSKIP(qPrintable(QStringLiteral("hosts in network namespaces: ") + reason));
        QVERIFY(QFileInfo::exists(probe()));
        m_lab = std::make_unique<NetworkLab>(3);
        QVERIFY2(m_lab->ready(), qPrintable(m_lab->error()));
        QVERIFY2(m_lab->startAvahi(kA), qPrintable(m_lab->error()));
        QVERIFY2(m_lab->startAvahi(kB), qPrintable(m_lab->error()));
    }

    void cleanupTestCase() { m_lab.reset(); }

    void listedAndReceivedAcrossHosts()
    {
        QProcess *patternTool =
            m_lab->start(kA, hlr::test::binDir() + "/halvaro-mire",
                         {"--name", "Mire A", "--resolution", "1920x1080", "--seconds", "0"}, env(kA));
        QVERIFY(patternTool->waitForReadyRead(20000));
        QVERIFY(patternTool->readLine().startsWith("running "));
        QVERIFY(startSender(kA, "Motif", {"--size", "1920x1080"}));

        QByteArray output;
        QCOMPARE(m_lab->run(kB, probe(), {"--list", "--timeout", "3"}, &output, 20000, env(kB)), 0);
        QVERIFY2(output.contains("source=HOSTA (Mire A)\n") && output.contains("source=HOSTA (Motif)\n"),
                 output.constData());

        // Every frame the source sends arrives, through the address DNS-SD resolved
        // (raw, so that the coder's processor time on this shared machine does not
        // decide it). "dropped" counts each frame lost on the way: skipped by the
        // sender for a connection that does not keep up (a gap in its sequence
        // numbers) or replaced in the receive queue. A runtime that carries fewer
        // frames than the source sends shows there, whatever the machine's load;
        // how many the source sends is the pattern's and the machine's (on a loaded
        // machine it draws fewer), so the count asks only that the stream kept
        // flowing, and the rate is the network benchmark's (network.full.lowest_fps).
        QProcessEnvironment rawOnly = env(kB);
        rawOnly.insert("HLR_NDI_CODEC", "raw");
        QCOMPARE(m_lab->run(kB, probe(), {"--source", "HOSTA (Mire A)", "--seconds", "3"}, &output, 30000, rawOnly), 0);
        QByteArray summary = summaryOf(output);
        QVERIFY2(fieldOf(summary, "frames") >= 45 && fieldOf(summary, "dropped") == 0, output.constData());
        QVERIFY2(output.contains(" encoding=raw ") && !output.contains(" encoding=speedhq "), output.constData());
        // By default compressed between hosts, and the pictures within the PSNR bound.
        QCOMPARE(m_lab->run(kB, probe(), {"--source", "HOSTA (Motif)", "--seconds", "2", "--check"}, &output, 30000,
                            env(kB)),
                 0);
        summary = summaryOf(output);
        QVERIFY2(output.contains(" encoding=speedhq ") && !output.contains(" encoding=raw "), output.constData());
        QVERIFY2(fieldOf(summary, "checked") >= 10 && fieldOf(summary, "mismatched") == 0
                     && fieldOf(summary, "compressed") == fieldOf(summary, "checked"),
                 output.constData());
        // One kernel, but another host: never shared memory. On the sender's host it is, raw and bit for bit.
        QVERIFY2(summary.endsWith(" path=tcp"), summary.constData());
        QCOMPARE(m_lab->run(kA, probe(), {"--source", "HOSTA (Motif)", "--seconds", "1.5", "--check"}, &output, 30000,
                            env(kA)),
                 0);
        summary = summaryOf(output);
        QVERIFY2(output.contains(" encoding=raw ") && fieldOf(summary, "checked") > 0
                     && fieldOf(summary, "mismatched") == 0 && fieldOf(summary, "compressed") == -1
                     && summary.endsWith(" path=shm"),
                 output.constData());
    }

    void senderGoneAndBack_data()
    {
        QTest::addColumn<bool>("killed");
        // clang-format off
        QTest::newRow("stopped") << false;
        QTest::newRow("killed") << true;
        // clang-format on
    }

    // Its daemon withdraws the service of a process that ends in any way.
    void senderGoneAndBack()
    {
        QFETCH(bool, killed);
        Follower follower(*m_lab, kB, env(kB));
        QProcess *sender = startSender(kA, "Caméra");
        QVERIFY(sender);
        QVERIFY(follower.waitFor("added", "HOSTA (Caméra)", 5000) >= 0);
        const qint64 stoppedAt = follower.now();
        if (killed)
            sender->kill();
        else
            sender->terminate();
        QVERIFY(sender->waitForFinished(5000));
        const qint64 removedAt = follower.waitFor("removed", "HOSTA (Caméra)", 10000);
        QVERIFY(removedAt >= 0);
        qInfo("dropped %lld ms after the sender ended", removedAt - stoppedAt);
        QVERIFY2(removedAt - stoppedAt <= 3000, qPrintable(QString::number(removedAt - stoppedAt)));

        // A new process with a new port: received again without restarting anything in B.
        QProcess *watcher =
            m_lab->start(kB, probe(), {"--source", "HOSTA (Caméra)", "--seconds", "0", "--timeout", "20"}, env(kB));
        QProcess *again = startSender(kA, "Caméra");
        QVERIFY(again);
        QVERIFY(follower.waitFor("added", "HOSTA (Caméra)", 5000) >= 0);
        bool receiving = false;
        QElapsedTimer timer;
        timer.start();
        while (!receiving && timer.elapsed() < 10000) {
            watcher->waitForReadyRead(200);
            while (watcher->canReadLine())
                receiving |= watcher->readLine().contains("connected=1 ");
        }
        again->kill();
        QVERIFY(receiving);
    }

    // Without a daemon the runtime says so once, keeps to its host, and finds
    // the network again once a daemon comes up.
    void daemonStoppedAndRestarted()
    {
        // Host C has no system bus at all (yet).
        QByteArray output;
        QCOMPARE(m_lab->run(kC, probe(), {"--list", "--timeout", "1"}, &output, 20000, env(kC)), 0);
        QVERIFY2(output.contains("network discovery off (no D-Bus system bus)"), output.constData());

        QVERIFY(startSender(kA, "Réseau"));
        Follower follower(*m_lab, kB, env(kB));
        QVERIFY(follower.waitFor("added", "HOSTA (Réseau)", 5000) >= 0);

        m_lab->stopAvahi(kB);
        QVERIFY(follower.waitFor("removed", "HOSTA (Réseau)", 5000) >= 0);
        QVERIFY(startSender(kB, "Locale"));
        QVERIFY(follower.waitFor("added", "HOSTB (Locale)", 5000) >= 0);

        QVERIFY2(m_lab->startAvahi(kB), qPrintable(m_lab->error()));
        QVERIFY(follower.waitFor("added", "HOSTA (Réseau)", 10000) >= 0);
        QVERIFY(follower.running());
        const QString errors = follower.errors();
        QCOMPARE(errors.count(QStringLiteral("network discovery off (avahi-daemon is not running)")), 1);
        QVERIFY2(errors.contains(QStringLiteral("network discovery on")), qPrintable(errors));
    }

    // Finders list only the services of their own discovery domain.
    void domainsKeptApart()
    {
        Follower blue(*m_lab, kB, env(kB, "blue"));
        Follower red(*m_lab, kB, env(kB, "red"));
        QVERIFY(startSender(kA, "Bleue", {}, env(kA, "blue")));
        QVERIFY(startSender(kA, "Rouge", {}, env(kA, "red")));
        QVERIFY(blue.waitFor("added", "HOSTA (Bleue)", 5000) >= 0);
        QVERIFY(red.waitFor("added", "HOSTA (Rouge)", 5000) >= 0);
        QCOMPARE(blue.listed(1000), QStringList{"HOSTA (Bleue)"});
        QCOMPARE(red.listed(0), QStringList{"HOSTA (Rouge)"});
    }

    // The application in host B lists a source of host A among its sources
    // (read through its HTTP interface, which serves the same list).
    void applicationListsNetworkSource()
    {
        QVERIFY(startSender(kA, "Plateau"));
        QVERIFY(
            m_lab->writeFile(kB, "/tmp/config/Halvaro/NDI Multiviewer.conf", "[ctl]\nhttpOn=true\nhttpPort=8081\n"));
        QProcessEnvironment e = env(kB);
        e.insert("QT_QPA_PLATFORM", "offscreen");
        QProcess *app = m_lab->start(kB, hlr::test::binDir() + "/halvaro", {}, e);
        QByteArray reply;
        QElapsedTimer timer;
        timer.start();
        while (!reply.contains("HOSTA (Plateau)") && timer.elapsed() < 20000 && app->state() == QProcess::Running) {
            QThread::msleep(300);
            m_lab->run(kB, "curl", {"-s", "--max-time", "2", "http://127.0.0.1:8081/api/sources"}, &reply, 10000);
        }
        QVERIFY2(reply.contains("\"HOSTA (Plateau)\""), reply.constData());
        app->terminate();
        QVERIFY(app->waitForFinished(10000));
    }

    // Announcements from a third host that no finder may list; one proper
    // announcement from the same host shows that they all reached host B.
    void hostileAnnouncementsAreIgnored()
    {
        QVERIFY2(m_lab->startAvahi(kC), qPrintable(m_lab->error()));
        const QString domain = env(kB).value("HLR_NDI_DOMAIN");
        const QString good = QStringLiteral("v=1");
        struct Case
        {
            const char *instance;
            const char *port;
            QStringList txt;
        };
        const QString d = QStringLiteral("domain=") + domain;
        const QString m = QStringLiteral("machine=HOSTC");
        auto n = [](const char *name) { return QStringLiteral("name=") + QString::fromUtf8(name); };
        const QList<Case> cases = {
            {"HOSTC (Valide)", "9", {good, d, m, n("HOSTC (Valide)")}},
            {"HOSTC (Sans version)", "9", {d, m, n("HOSTC (Sans version)")}},
            {"HOSTC (Version 3)", "9", {"v=3", d, m, n("HOSTC (Version 3)")}},
            {"HOSTC (Port zéro)", "0", {good, d, m, n("HOSTC (Port zéro)")}},
            {"HOSTC (Contrôle\x01)", "9", {good, d, m, n("HOSTC (Contrôle)")}},
            {"HOSTC (Autre domaine)", "9", {good, "domain=autre", m, n("HOSTC (Autre domaine)")}},
            {"HOSTC (Sans nom)", "9", {good, d, m}},
            {"HOSTC (Nom de connexion\x1b)", "9", {good, d, m, n("HOSTC (\x1b)")}},
        };
        Follower follower(*m_lab, kB, env(kB));
        for (const Case &c : cases) {
            m_lab->start(kC, "avahi-publish",
                         QStringList{"-s", QString::fromUtf8(c.instance), "_halvaro-ndi._tcp", c.port} + c.txt);
        }
        QVERIFY(follower.waitFor("added", "HOSTC (Valide)", 10000) >= 0);
        // Every one of them did reach host B.
        QByteArray browsed;
        QCOMPARE(m_lab->run(kB, "avahi-browse", {"-p", "-t", "-r", "_halvaro-ndi._tcp"}, &browsed, 20000), 0);
        QVERIFY2(browsed.count("\n=;") + browsed.startsWith("=;") >= cases.size(), browsed.constData());
        const QStringList listed = follower.listed(2000);
        QCOMPARE(listed.filter(QStringLiteral("HOSTC")), QStringList{"HOSTC (Valide)"});
        QVERIFY(follower.running());
    }

    // Hundreds of services from one host: at most the cap is kept, and the finder lives on.
    void floodIsCapped()
    {
        const QByteArray domain = env(kB).value("HLR_NDI_DOMAIN").toUtf8();
        constexpr int kFlood = 600;
        clearHostC();
        for (int i = 0; i < kFlood; ++i) {
            const QByteArray name = "HOSTC (Flot " + QByteArray::number(i) + ')';
            QVERIFY(writeService(QStringLiteral("flot-%1").arg(i), name, "9",
                                 {"v=1", "domain=" + domain, "machine=HOSTC", "name=" + name}));
        }
        Follower follower(*m_lab, kB, env(kB));
        QVERIFY2(m_lab->startAvahi(kC), qPrintable(m_lab->error()));
        // The list grows while host C announces and B resolves; then it stays put.
        // (The first ones can take seconds to come on a loaded machine.)
        qsizetype count = 0;
        QElapsedTimer quiet;
        quiet.start();
        QElapsedTimer total;
        total.start();
        while ((count == 0 || quiet.elapsed() < 3000) && total.elapsed() < 60000) {
            const qsizetype now = follower.listed(500).filter(QStringLiteral("HOSTC (Flot ")).size();
            if (now != count)
                quiet.restart();
            count = now;
        }
        qInfo("%lld of %d services listed", qlonglong(count), kFlood);
        QVERIFY2(count > 0 && count <= 64, qPrintable(QString::number(count)));
        QVERIFY(follower.running());
        const QString errors = follower.errors();
        QCOMPARE(errors.count(m_lab->address(kC) + QStringLiteral(" announces more than 64 sources")), 1);
        clearHostC();
    }

    // A host announcing hundreds of services, nearly all refused, one a copy of
    // a real source's name (renamed by its daemon): a finder started afterwards
    // still lists the real sources, and not the copy.
    void hostileHostHidesNothing()
    {
        const QByteArray domain = env(kB).value("HLR_NDI_DOMAIN").toUtf8();
        clearHostC();
        QVERIFY(startSender(kA, "Vraie"));
        QVERIFY(startSender(kA, "Autre"));
        QVERIFY(browsedInB("HOSTA (", 2));
        constexpr int kRefused = 598;
        for (int i = 0; i < kRefused; ++i) {
            const QByteArray name = "HOSTC (Refus " + QByteArray::number(i) + ')';
            QVERIFY(writeService(QStringLiteral("refus-%1").arg(i), name, "9",
                                 {"v=99", "domain=" + domain, "machine=HOSTC", "name=" + name}));
        }
        QVERIFY(writeService("copie", "HOSTA (Vraie)", "9",
                             {"v=1", "domain=" + domain, "machine=HOSTA", "name=HOSTA (Vraie)"}));
        QVERIFY2(m_lab->startAvahi(kC), qPrintable(m_lab->error()));
        QVERIFY(browsedInB("HOSTC (Refus ", kRefused));
        QVERIFY(browsedInB("HOSTA (Vraie) #2", 1));

        QByteArray output;
        QCOMPARE(m_lab->run(kB, probe(), {"--list", "--timeout", "3"}, &output, 30000, env(kB)), 0);
        QVERIFY2(output.contains("source=HOSTA (Vraie)\n") && output.contains("source=HOSTA (Autre)\n"),
                 output.constData());
        QVERIFY2(!output.contains("#2") && !output.contains("HOSTC"), output.constData());
        clearHostC();
    }

    // Services whose host has no address: a finder started afterwards lists a
    // real source without waiting for them to fail.
    void unresolvableHostsDelayNothing()
    {
        clearHostC();
        QVERIFY(startSender(kA, "Prompte"));
        QVERIFY(browsedInB("HOSTA (Prompte)", 1));
        constexpr int kAbsent = 96;
        for (int i = 0; i < kAbsent; ++i) {
            // Sorted before the real source, announced after it.
            const QByteArray name = "Absente " + QByteArray::number(i);
            QVERIFY(writeService(QStringLiteral("absente-%1").arg(i), name, "9", {"v=1"},
                                 "absente-" + QByteArray::number(i) + ".local"));
        }
        QVERIFY2(m_lab->startAvahi(kC), qPrintable(m_lab->error()));
        QVERIFY(browsedInB("Absente ", kAbsent));
        Follower follower(*m_lab, kB, env(kB));
        const qint64 listedAt = follower.waitFor("added", "HOSTA (Prompte)", 60000);
        qInfo("listed after %lld ms", listedAt);
        // Each of them holds a resolution for 5 s when nothing bounds it.
        QVERIFY2(listedAt >= 0 && listedAt < 10000, qPrintable(QString::number(listedAt)));
        clearHostC();
    }

    void sameNamedCopy_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QByteArray>("source"); // one per row: a row that fails leaves its processes
        // clang-format off
        QTest::newRow("refuses connections") << false << QByteArray("Double");
        QTest::newRow("accepts them and says nothing") << true << QByteArray("Jumelle");
        // clang-format on
    }

    // Host C announces a source name of host A before A does (A's daemon then
    // renames A's announcement): host B lists the name once, and a receiver
    // started there reaches A's source, not C's copy. The copy refuses
    // connections (nothing at its port) or takes them and never answers (a
    // sender of C publishing under A's machine name, stopped).
    void sameNamedCopy()
    {
        QFETCH(bool, silent);
        QFETCH(QByteArray, source);
        const QString name = QStringLiteral("HOSTA (%1)").arg(QString::fromUtf8(source));
        const QByteArray domain = env(kB).value("HLR_NDI_DOMAIN").toUtf8();
        // Which of A and C keeps the name is mDNS's to settle (an established
        // announcement may lose it to a newer one): tried again until C has it.
        QProcess *copy = nullptr;
        QProcess *real = nullptr;
        bool arranged = false;
        for (int attempt = 0; attempt < 4 && !arranged; ++attempt) {
            if (real)
                real->kill(), real->waitForFinished(5000);
            if (copy)
                copy->kill(), copy->waitForFinished(5000);
            copy = nullptr;
            clearHostC();
            if (silent) {
                QVERIFY2(m_lab->startAvahi(kC), qPrintable(m_lab->error()));
                QProcessEnvironment e = env(kC);
                e.insert("HLR_NDI_MACHINE", "HOSTA");
                copy = startSender(kC, QString::fromUtf8(source), {}, e);
                QVERIFY(copy);
                // Once its daemon announces it (the daemon goes on doing so).
                QVERIFY(browsedInB(name.toUtf8(), 1));
                QCOMPARE(::kill(pid_t(copy->processId()), SIGSTOP), 0);
            } else {
                QVERIFY(writeService("double", name.toUtf8(), "9",
                                     {"v=1", "domain=" + domain, "machine=HOSTA", "name=" + name.toUtf8()}));
                QVERIFY2(m_lab->startAvahi(kC), qPrintable(m_lab->error()));
            }
            QVERIFY(browsedInB(name.toUtf8(), 1));
            real = startSender(kA, QString::fromUtf8(source));
            QVERIFY(real);
            QElapsedTimer timer;
            timer.start();
            while (!arranged && timer.elapsed() < 15000) {
                const auto records = resolvedInB();
                arranged = records.value(name) == m_lab->address(kC)
                           && records.value(name + QStringLiteral(" #2")) == m_lab->address(kA);
                QThread::msleep(300);
            }
        }
        QVERIFY2(arranged, "host C never kept the name");

        QByteArray output;
        QCOMPARE(m_lab->run(kB, probe(), {"--list", "--timeout", "3"}, &output, 30000, env(kB)), 0);
        QVERIFY2(output.count("source=" + name.toUtf8() + '\n') == 1 && !output.contains("#2"), output.constData());
        QElapsedTimer timer;
        timer.start();
        const int rc = m_lab->run(kB, probe(), {"--source", name, "--seconds", "1", "--timeout", "10"}, &output,
                                  30000, env(kB));
        qInfo("received after %lld ms", timer.elapsed() - 1000);
        QVERIFY2(rc == 0 && fieldOf(summaryOf(output), "frames") > 0, output.constData());
        real->kill();
        if (copy)
            copy->kill();
        clearHostC();
    }

    // A host that drops off the network without a word leaves the lists once
    // its announcements' lifetime is over (shortened here), and comes back.
    void vanishedHostIsDropped()
    {
        clearHostC();
        QVERIFY2(m_lab->startAvahi(kC), qPrintable(m_lab->error()));
        QProcessEnvironment e = env(kC);
        e.insert("HLR_NDI_ANNOUNCE_TTL", "4");
        QVERIFY(startSender(kC, "Éphémère", {}, e));
        Follower follower(*m_lab, kB, env(kB));
        QVERIFY(follower.waitFor("added", "HOSTC (Éphémère)", 5000) >= 0);
        const qint64 pulledAt = follower.now();
        QVERIFY2(m_lab->setPlugged(kC, false), qPrintable(m_lab->error()));
        const qint64 removedAt = follower.waitFor("removed", "HOSTC (Éphémère)", 30000);
        QVERIFY2(m_lab->setPlugged(kC, true), qPrintable(m_lab->error()));
        QVERIFY(removedAt >= 0);
        qInfo("dropped %lld ms after the cable was pulled", removedAt - pulledAt);
        QVERIFY(follower.waitFor("added", "HOSTC (Éphémère)", 30000) >= 0);
        clearHostC();
    }


    // A source whose host drops off the network reads unreachable to a
    // receiving process within seconds, while it is still announced, and no
    // more once the host is back.
    void unpluggedSourceReadsUnreachable()
    {
        clearHostC();
        QVERIFY2(m_lab->startAvahi(kC), qPrintable(m_lab->error()));
        QVERIFY(startSender(kC, "Coupée"));
        QProcess *watcher =
            m_lab->start(kB, probe(), {"--source", "HOSTC (Coupée)", "--seconds", "0", "--timeout", "20"}, env(kB));
        QVERIFY(msUntilLine(watcher, {"connected=1 ", " unreachable=0 "}, 20000) >= 0);
        QVERIFY2(m_lab->setPlugged(kC, false), qPrintable(m_lab->error()));
        const qint64 markedAfter = msUntilLine(watcher, {"connected=0 ", " unreachable=1 "}, 30000);
        QVERIFY2(m_lab->setPlugged(kC, true), qPrintable(m_lab->error()));
        qInfo("unreachable %lld ms after the cable was pulled", markedAfter);
        // The receiver's silence time-out, then the threshold counted from the last word heard.
        QVERIFY2(markedAfter >= 0 && markedAfter < 15000, qPrintable(QString::number(markedAfter)));
        const qint64 clearedAfter = msUntilLine(watcher, {"connected=1 ", " unreachable=0 "}, 20000);
        qInfo("reachable again %lld ms after the cable was plugged back", clearedAfter);
        QVERIFY(clearedAfter >= 0);
        watcher->kill();
        clearHostC();
    }
};

HLR_TEST_MAIN(TestNdiNetwork)
#include "tst_ndinetwork.moc"
