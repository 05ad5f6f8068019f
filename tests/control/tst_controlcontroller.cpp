// The control server as the application controller holds it: App.control, a
// program-owned child of App, whose listeners start with App when the settings
// ask for them, and which routes the real router.
#include "TestEnvironment.h"

#include "app/AppController.h"

#include <QNetworkProxyFactory>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

quint16 freeTcpPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestControlController : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QNetworkProxyFactory::setUseSystemConfiguration(false); }
    void init() { hlr::test::StoredSettings().clear(); }

    void controlIsAProgramOwnedConstant()
    {
        AppController app;
        auto *control = app.property("control").value<ControlServer *>();
        QVERIFY(control);
        QCOMPARE(control, app.control());
        QCOMPARE(control->parent(), &app);
        QCOMPARE(QQmlEngine::objectOwnership(control), QQmlEngine::CppOwnership);
        QVERIFY(app.metaObject()->property(app.metaObject()->indexOfProperty("control")).isConstant());
        // Off until the user switches a transport on.
        QCOMPARE(control->oscStatus(), QString("Arrêté"));
        QCOMPARE(control->httpStatus(), QString("Arrêté"));
        QCOMPARE(control->execute("sources", {}).value("ok").toBool(), true);
    }

    void listenersStartWithTheApplication()
    {
        // The port freed a moment ago may be taken by another process before
        // the listener binds it: then another one is tried.
        quint16 port = 0;
        std::unique_ptr<AppController> started;
        QString status;
        for (int attempt = 0; attempt < 3; ++attempt) {
            port = freeTcpPort();
            QVERIFY(port != 0);
            hlr::test::StoredSettings().setValue("ctl/httpOn", true);
            hlr::test::StoredSettings().setValue("ctl/httpPort", port);
            started = std::make_unique<AppController>();
            status = started->control()->httpStatus();
            if (status.endsWith(QString(":%1").arg(port)))
                break;
            started.reset();
        }
        QVERIFY2(started, qPrintable(status));
        AppController &app = *started;

        QTcpSocket client;
        QByteArray received;
        connect(&client, &QTcpSocket::readyRead, this, [&] { received += client.readAll(); });
        QSignalSpy closed(&client, &QTcpSocket::disconnected);
        client.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(client.waitForConnected(5000));
        client.write("GET /api/route?out=3&source=none&enable=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY(closed.wait(10000));
        QVERIFY2(received.startsWith("HTTP/1.1 200 OK\r\n"), received.constData());
        QCOMPARE(app.control()->lastEvent(), QString("HTTP /api/route?out=3&source=none&enable=1 → OK"));
    }
};

HLR_TEST_MAIN(TestControlController)
#include "tst_controlcontroller.moc"
