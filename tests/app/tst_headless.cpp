// `halvaro --headless` as a service runs it: a process without any display,
// driven over HTTP, stopped with SIGTERM. The inputs come from halvaro-mire and
// the outputs are received by halvaro-probe, all in this test's discovery domain.
#include "FakeNotifySocket.h"
#include "TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>

using namespace hlr::test;

namespace {

const QString kMachine = QStringLiteral("HEADLESS");

QString settingsPath() { return isolatedRoot() + QStringLiteral("/config/Halvaro/NDI Multiviewer.conf"); }

// A port nobody listens on right now, for the router to bind.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The environment of a machine without a display: no X or Wayland server named,
// no platform chosen, and the settings store of this test.
QProcessEnvironment headlessEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "JOURNAL_STREAM"})
        env.remove(QLatin1String(name));
    return env;
}

// One HTTP request on a fresh connection; the JSON body, or an empty object.
QJsonObject get(quint16 port, const QByteArray &path)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(2000))
        return {};
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    reply += socket.readAll();
    const qsizetype body = reply.indexOf("\r\n\r\n");
    return body < 0 ? QJsonObject() : QJsonDocument::fromJson(reply.mid(body + 4)).object();
}

class Router
{
public:
    explicit Router(quint16 port, const QProcessEnvironment &env = headlessEnvironment())
        : m_port(port)
    {
        hlr::test::StoredSettings s;
        s.setValue(QStringLiteral("ctl/httpOn"), true);
        s.setValue(QStringLiteral("ctl/httpPort"), int(port));
        s.sync();
        m_process.setProcessEnvironment(env);
        m_process.start(binDir() + QStringLiteral("/halvaro"), {QStringLiteral("--headless")});
    }
    ~Router()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    QProcess &process() { return m_process; }
    /// Everything written on standard error so far.
    QByteArray log()
    {
        m_log += m_process.readAllStandardError();
        return m_log;
    }

    quint16 port() const { return m_port; }

    // The state once the listener answers, or an empty object after 15 s or
    // once the listener says it could not bind.
    QJsonObject waitForState()
    {
        QJsonObject state;
        m_process.waitForStarted();
        for (int i = 0; i < 150 && state.isEmpty() && m_process.state() == QProcess::Running; ++i) {
            state = get(m_port, "/api/state");
            if (!state.isEmpty() || log().contains("HTTP : Erreur : "))
                break;
            QTest::qWait(100);
        }
        return state;
    }

    bool stop()
    {
        ::kill(pid_t(m_process.processId()), SIGTERM);
        return m_process.waitForFinished(15000) && m_process.exitStatus() == QProcess::NormalExit;
    }

private:
    quint16 m_port;
    QProcess m_process;
    QByteArray m_log;
};

// A router answering on a port that was free a moment ago. Another process may
// take that port (an outgoing connection's own port) before the router binds
// it: then another port is tried.
std::unique_ptr<Router> startRouter(QJsonObject *state, const QProcessEnvironment &env = headlessEnvironment())
{
    std::unique_ptr<Router> router;
    for (int attempt = 0; attempt < 3 && state->isEmpty(); ++attempt) {
        router = std::make_unique<Router>(freePort(), env);
        *state = router->waitForState();
    }
    return router;
}

} // namespace

class TestHeadless : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Children inherit it: the sources' full names are known in advance.
        qputenv("HLR_NDI_MACHINE", kMachine.toUtf8());
    }

    void init() { hlr::test::StoredSettings().clear(); }

    void startsWithoutDisplay_data()
    {
        QTest::addColumn<bool>("journal");
        QTest::addColumn<QString>("infoPrefix");
        // clang-format off
        QTest::newRow("terminal") << false << QStringLiteral("halvaro: info: ");
        // systemd names the journal's stream in JOURNAL_STREAM; journald reads the priority prefix.
        QTest::newRow("journal") << true << QStringLiteral("<6>");
        // clang-format on
    }

    void startsWithoutDisplay()
    {
        QFETCH(bool, journal);
        QFETCH(QString, infoPrefix);
        QProcessEnvironment env = headlessEnvironment();
        if (journal)
            env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("8:12345"));
        QJsonObject state;
        const std::unique_ptr<Router> started = startRouter(&state, env);
        Router &router = *started;
        QVERIFY2(!state.isEmpty(), router.log().constData());
        QCOMPARE(state.value(QStringLiteral("ok")).toBool(), true);
        QCOMPARE(state.value(QStringLiteral("outputs")).toArray().size(), 8);
        QVERIFY(router.stop());
        QCOMPARE(router.process().exitCode(), 0);

        const QStringList lines = QString::fromUtf8(router.log()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY(!lines.isEmpty());
        // The settings line tells an operator which store the service uses.
        QVERIFY2(lines.contains(infoPrefix + QStringLiteral("routeur sans fenêtre, réglages : ") + settingsPath()),
                 qPrintable(lines.join(QLatin1Char('\n'))));
        // Every message of the program's own log has the form; the NDI runtime,
        // which knows nothing of Qt, writes its few lines as they are.
        for (const QString &line : lines)
            if (!line.startsWith(QLatin1String("ndiruntime: ")))
                QVERIFY2(line.startsWith(journal ? QStringLiteral("<") : QStringLiteral("halvaro: ")),
                         qPrintable(line));
    }

    // What a command answered as done is in the store even when the process is
    // killed at once after (kill -9: nothing of it runs on the way out): the
    // next start has every change.
    void acknowledgedChangesSurviveKill()
    {
        QJsonObject state;
        std::unique_ptr<Router> router = startRouter(&state);
        QVERIFY2(!state.isEmpty(), router->log().constData());
        const quint16 port = router->port();
        const auto mode = [](int out) { return QString::fromLatin1(out % 2 ? "bars" : "none"); };
        const auto enabled = [](int out) { return out % 3 != 0; };
        for (int out = 1; out <= 8; ++out) {
            const QByteArray n = QByteArray::number(out);
            QVERIFY(get(port, "/api/fallback?out=" + n + "&mode=" + mode(out).toLatin1()).value("ok").toBool());
            QVERIFY(get(port, "/api/enable?out=" + n + "&on=" + (enabled(out) ? "1" : "0")).value("ok").toBool());
        }
        ::kill(pid_t(router->process().processId()), SIGKILL);
        QVERIFY(router->process().waitForFinished(5000));
        router.reset();

        QJsonObject restarted;
        router = startRouter(&restarted);
        QVERIFY2(!restarted.isEmpty(), router->log().constData());
        const QJsonArray outputs = restarted.value(QStringLiteral("outputs")).toArray();
        QCOMPARE(outputs.size(), 8);
        for (int out = 1; out <= 8; ++out) {
            const QJsonObject output = outputs.at(out - 1).toObject();
            QCOMPARE(output.value(QStringLiteral("fallback")).toObject().value(QStringLiteral("mode")).toString(),
                     mode(out));
            QCOMPARE(output.value(QStringLiteral("enabled")).toBool(), enabled(out));
        }
        QVERIFY(router->stop());
    }

    void portTakenIsReportedAndStillStops()
    {
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::Any, 0));
        Router router(squatter.serverPort());
        QVERIFY(router.process().waitForStarted());
        const QByteArray taken = "HTTP : Port " + QByteArray::number(squatter.serverPort()) + " occupé";
        QTRY_VERIFY_WITH_TIMEOUT(router.log().contains(taken), 10000);
        QCOMPARE(router.process().state(), QProcess::Running);
        QVERIFY(router.stop());
        QCOMPARE(router.process().exitCode(), 0);
    }

    // Started by systemd as a Type=notify service: ready once it answers,
    // the watchdog fed at half its time-out, stopping said on SIGTERM.
    void notifiesSystemd()
    {
        FakeNotifySocket socket;
        QVERIFY(socket.isValid());
        QProcessEnvironment env = headlessEnvironment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), socket.path());
        env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000"));
        QJsonObject state;
        const std::unique_ptr<Router> started = startRouter(&state, env);
        Router &router = *started;
        QVERIFY2(!state.isEmpty(), router.log().constData());
        // A port taken at the first try leaves the killed router's notifications:
        // only this router's are looked at.
        const auto fromReady = [&socket] {
            socket.take();
            QByteArrayList all = socket.all();
            qsizetype ready = -1;
            for (qsizetype i = 0; i < all.size(); ++i)
                if (all.at(i).startsWith("READY=1\n"))
                    ready = i;
            return ready < 0 ? QByteArrayList() : all.mid(ready);
        };
        QTRY_VERIFY_WITH_TIMEOUT(!fromReady().isEmpty(), 10000);
        const QByteArray ready = fromReady().constFirst();
        QVERIFY2(ready.contains("\nSTATUS=OSC : ") && ready.contains("HTTP : À l'écoute"), ready.constData());
        QTRY_VERIFY_WITH_TIMEOUT(fromReady().count("WATCHDOG=1") >= 3, 10000);
        QVERIFY(!fromReady().contains("STOPPING=1"));

        QVERIFY(router.stop());
        QCOMPARE(router.process().exitCode(), 0);
        const QByteArrayList after = fromReady();
        QVERIFY2(after.contains("STOPPING=1"), after.join('|').constData());
        // Nothing fed after the stop was said.
        QCOMPARE(after.mid(after.indexOf("STOPPING=1") + 1).count("WATCHDOG=1"), 0);
    }

    // A source published by halvaro-mire, routed by an HTTP command, received
    // on the router's output by halvaro-probe; then SIGTERM leaves a complete store.
    void routesEndToEndAndStopsOnSigterm()
    {
        QProcess patternTool;
        patternTool.start(binDir() + QStringLiteral("/halvaro-mire"),
                          {QStringLiteral("--name"), QStringLiteral("Mire H"), QStringLiteral("--resolution"),
                           QStringLiteral("1280x720"), QStringLiteral("--rate"), QStringLiteral("25")});
        QVERIFY(patternTool.waitForStarted());
        const auto stopPatternTool = qScopeGuard([&patternTool] {
            patternTool.kill();
            patternTool.waitForFinished(5000);
        });

        QJsonObject state;
        const std::unique_ptr<Router> started = startRouter(&state);
        Router &router = *started;
        QVERIFY2(!state.isEmpty(), router.log().constData());
        const quint16 port = router.port();
        const QString source = kMachine + QStringLiteral(" (Mire H)");
        QTRY_VERIFY_WITH_TIMEOUT(get(port, "/api/sources").value(QStringLiteral("sources")).toArray().contains(source),
                                 10000);
        const QJsonObject routed = get(port, "/api/route?out=1&source=Mire+H");
        QCOMPARE(routed.value(QStringLiteral("source")).toString(), source);
        QCOMPARE(routed.value(QStringLiteral("enabled")).toBool(), true);

        QProcess probe;
        probe.start(binDir() + QStringLiteral("/halvaro-probe"),
                    {QStringLiteral("--source"), kMachine + QStringLiteral(" (HLR Out 1)"), QStringLiteral("--seconds"),
                     QStringLiteral("3")});
        QVERIFY(probe.waitForFinished(20000));
        const QByteArray received = probe.readAllStandardOutput();
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY2(received.contains("width=1280 height=720"), received.constData());
        QTRY_VERIFY_WITH_TIMEOUT(get(port, "/api/state")
                                     .value(QStringLiteral("outputs"))
                                     .toArray()
                                     .at(0)
                                     .toObject()
                                     .value(QStringLiteral("live"))
                                     .toBool(),
                                 5000);

        QVERIFY(router.stop());
        QCOMPARE(router.process().exitCode(), 0);
        // What the command changed is in the store, whole, and no temporary file is left beside it.
        hlr::test::StoredSettings stored(settingsPath(), QSettings::IniFormat);
        QCOMPARE(stored.status(), QSettings::NoError);
        QCOMPARE(stored.value(QStringLiteral("router/0/source")).toString(), source);
        QCOMPARE(stored.value(QStringLiteral("router/0/on")).toBool(), true);
        const QStringList files = QDir(isolatedRoot() + QStringLiteral("/config/Halvaro")).entryList(QDir::Files);
        QCOMPARE(files, QStringList{QStringLiteral("NDI Multiviewer.conf")});
    }

    // Another machine whose outputs carry the default names: they are sources of
    // this router, listed and routed; the router's own outputs of the same names are not.
    void routesAnotherMachinesOutputs()
    {
        QProcessEnvironment other = QProcessEnvironment::systemEnvironment();
        other.insert(QStringLiteral("HLR_NDI_MACHINE"), QStringLiteral("OTHERBOX"));
        QProcess patternTool;
        patternTool.setProcessEnvironment(other);
        patternTool.start(binDir() + QStringLiteral("/halvaro-mire"),
                          {QStringLiteral("--name"), QStringLiteral("HLR Out 1"), QStringLiteral("--resolution"),
                           QStringLiteral("1280x720"), QStringLiteral("--rate"), QStringLiteral("25")});
        QVERIFY(patternTool.waitForStarted());
        const auto stopPatternTool = qScopeGuard([&patternTool] {
            patternTool.kill();
            patternTool.waitForFinished(5000);
        });
        {
            hlr::test::StoredSettings s;
            s.setValue(QStringLiteral("router/0/on"), true);
            s.sync();
        }

        QJsonObject state;
        const std::unique_ptr<Router> started = startRouter(&state);
        Router &router = *started;
        QVERIFY2(!state.isEmpty(), router.log().constData());
        const quint16 port = router.port();
        const QString foreign = QStringLiteral("OTHERBOX (HLR Out 1)");
        const QString own = kMachine + QStringLiteral(" (HLR Out 1)");
        const auto sources = [port] { return get(port, "/api/sources").value(QStringLiteral("sources")).toArray(); };
        QTRY_VERIFY_WITH_TIMEOUT(sources().contains(foreign), 10000);

        // The router's output 1 is on the network by now, yet never one of its sources.
        QProcess list;
        list.start(binDir() + QStringLiteral("/halvaro-probe"),
                   {QStringLiteral("--list"), QStringLiteral("--timeout"), QStringLiteral("3")});
        QVERIFY(list.waitForFinished(20000));
        const QByteArray listed = list.readAllStandardOutput();
        QVERIFY2(listed.contains("source=" + own.toUtf8() + "\n"), listed.constData());
        QVERIFY2(!sources().contains(own), QJsonDocument(sources()).toJson().constData());

        const QJsonObject routed = get(port, "/api/route?out=2&source=OTHERBOX+(HLR+Out+1)");
        QCOMPARE(routed.value(QStringLiteral("source")).toString(), foreign);
        const auto output = [port](int index) {
            return get(port, "/api/state").value(QStringLiteral("outputs")).toArray().at(index).toObject();
        };
        QTRY_VERIFY_WITH_TIMEOUT(output(1).value(QStringLiteral("live")).toBool(), 5000);
        // Named whole, the router's own output is refused as a route.
        const QJsonObject refused = get(port, "/api/route?out=3&source=HEADLESS+(HLR+Out+1)");
        QCOMPARE(refused.value(QStringLiteral("ok")).toBool(true), false);
        QCOMPARE(output(2).value(QStringLiteral("source")).toString(), QString());
        QVERIFY(router.stop());
    }
};

HLR_TEST_MAIN(TestHeadless)
#include "tst_headless.moc"
