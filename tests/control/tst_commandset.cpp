// The commands each mode offers, the window's and the router's without one:
// what `GET /` lists, what answers under /api/, and what OSC names are the
// same set, and it is the set peers rely on. The help is read over loopback.
#include "TestEnvironment.h"

#include "app/AppController.h"
#include "app/HeadlessRouter.h"
#include "control/ControlServer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxyFactory>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>

#include <memory>

namespace {

const QByteArray kBrowser = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) Firefox/128.0\r\n";

// One GET on a fresh connection; the JSON body, or an empty object. A page
// that is not JSON (the metrics) reads as {"ok": answered with 200}.
QJsonObject get(quint16 port, const QByteArray &path, const QByteArray &headers = {})
{
    QTcpSocket client;
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    QSignalSpy closed(&client, &QTcpSocket::disconnected);
    client.connectToHost(QHostAddress::LocalHost, port);
    if (!client.waitForConnected(5000))
        return {};
    client.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
    if (client.state() == QAbstractSocket::ConnectedState)
        closed.wait(15000);
    received += client.readAll();
    const qsizetype body = received.indexOf("\r\n\r\n");
    if (body >= 0 && !received.left(body).contains("\r\nContent-Type: application/json"))
        return {{"ok", received.startsWith("HTTP/1.1 200 OK\r\n")}};
    return body < 0 ? QJsonObject() : QJsonDocument::fromJson(received.mid(body + 4)).object();
}

const QStringList kRouter{"metrics", "state",  "status", "sources",  "scenes", "clear",
                          "route",   "enable", "scene",  "fallback", "view",   "show"};
const QStringList kWall{"tally",    "tally/set",      "layouts", "layout", "alarms",
                        "loudness", "loudness/reset", "wall",    "audio"};
// The commands that change nothing, and so are not logged.
// "show" reads when it carries no body.
const QStringList kReading{"metrics", "state",  "status",   "sources", "scenes", "tally",
                           "layouts", "alarms", "loudness", "show",    "wall",   "audio"};

// Either mode, as the program builds it.
struct Mode
{
    std::unique_ptr<AppController> window;
    std::unique_ptr<HeadlessRouter> headless;

    explicit Mode(const QString &name)
    {
        if (name == QLatin1String("window"))
            window = std::make_unique<AppController>();
        else
            headless = std::make_unique<HeadlessRouter>();
    }
    ControlServer *control() const { return window ? window->control() : headless->control(); }
};

} // namespace

class TestCommandSet : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QNetworkProxyFactory::setUseSystemConfiguration(false); }
    // Each mode starts from an empty store: never from the port another left on.
    void init() { hlr::test::StoredSettings().clear(); }

    void modes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("window") << "window" << kRouter + kWall << QStringList{};
        // No wall: no tiles to set a tally on, no layouts to recall.
        QTest::newRow("headless router") << "headless" << kRouter << kWall;
    }
    void modes()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, offered);
        QFETCH(QStringList, absent);
        Mode m(mode);
        ControlServer *control = m.control();
        control->useSystemChosenPorts(true);
        control->setHttpEnabled(true);
        control->restartHttp();
        const quint16 port = control->httpBoundPort();
        QVERIFY2(port != 0, qPrintable(control->httpStatus()));

        const QJsonObject help = get(port, "/");
        QCOMPARE(help.value("ok").toBool(), true);
        // The summary line names each command once, in the order the help lists them.
        QStringList summary;
        const QString api = help.value("api").toString();
        QVERIFY2(api.startsWith("GET /api/"), qPrintable(api));
        const QRegularExpression path(QStringLiteral("/api/([a-z/]+)"));
        for (auto it = path.globalMatch(api); it.hasNext();)
            summary.append(it.next().captured(1));

        QStringList listed;
        const QJsonArray entries = help.value("commands").toArray();
        for (const QJsonValue &value : entries) {
            const QJsonObject entry = value.toObject();
            const QString http = entry.value("http").toString();
            QVERIFY2(http.startsWith("/api/"), qPrintable(http));
            const QString name = path.match(http).captured(1);
            listed.append(name);
            QVERIFY2(!entry.value("help").toString().isEmpty(), qPrintable(name));

            // Every OSC form the help shows names this command in this mode.
            const QStringList forms = entry.value("osc").toString().split(QStringLiteral(" · "));
            for (QString form : forms) {
                form = form.section(u' ', 0, 0);
                form.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral("1"));
                QVERIFY2(form.startsWith("/hlr/" + name), qPrintable(form));
                const auto command = control->commands().oscCommand({form, {}});
                QVERIFY2(command, qPrintable(form));
                QCOMPARE(command->command, name);
            }

            // And it is a command here: whatever its answer, not "unknown".
            const QJsonObject answer = get(port, http.section(u'?', 0, 0).toUtf8());
            QVERIFY2(answer.contains("ok"), qPrintable(http));
            QVERIFY2(!answer.value("error").toString().startsWith("commande inconnue"), qPrintable(http));
            // A browser outside the panel may read, never change.
            const QString fromPage = get(port, http.section(u'?', 0, 0).toUtf8(), kBrowser).value("error").toString();
            QCOMPARE(fromPage == "requête de navigateur refusée (hors du panneau)", !kReading.contains(name));
        }
        QCOMPARE(summary, listed);
        QStringList registered;
        for (const CommandInterpreter::Command &command : control->commands().commands()) {
            registered.append(command.name);
            QCOMPARE(command.effect == CommandInterpreter::Effect::Reads, kReading.contains(command.name));
        }
        QCOMPARE(listed, registered);
        QCOMPARE(QSet<QString>(listed.cbegin(), listed.cend()), QSet<QString>(offered.cbegin(), offered.cend()));
        QCOMPARE(listed.size(), offered.size());

        // What the help leaves out is no command here, over HTTP or OSC.
        for (const QString &name : absent) {
            QCOMPARE(get(port, "/api/" + name.toUtf8()).value("error").toString(), "commande inconnue : " + name);
            QVERIFY2(!control->commands().oscCommand({"/hlr/" + name, {}}), qPrintable(name));
        }
    }
};

HLR_TEST_MAIN(TestCommandSet)
#include "tst_commandset.moc"
