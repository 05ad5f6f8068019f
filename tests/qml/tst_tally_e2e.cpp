#include "MainWindowFixture.h"
#include "TestEnvironment.h"
#include "app/AppController.h"
#include "control/ControlServer.h"
#include "multiviewer/Tile.h"
#include "ndi/NdiReceiver.h"
#include "tally/TallyListener.h"
#include "TslPackets.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQuickStyle>
#include <QTcpSocket>
#include <QUdpSocket>

using namespace tslpackets;

// A vision mixer drives the running window over TSL UMD: 5.0 over UDP and TCP,
// 3.1 over UDP. The tiles show the tally and the labels, the HTTP API reports
// them, and a test pattern in another process learns it is on air.
class TestTallyEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void switcherReachesTilesApiAndSource();

private:
    // What the API says of tile `number` (1-based), or an empty object.
    QJsonObject apiTile(int number);
    // Whether the pixels along one edge of the tile, just inside it, are mostly `colour`.
    bool edgeIs(MainWindowFixture &fixture, int tile, bool left, const QColor &colour);
    // Waits until the pattern's output holds `line`, keeping what it printed so far.
    bool patternToolSaid(QProcess *patternTool, const QByteArray &line);

    quint16 m_httpPort = 0;
    QByteArray m_patternToolOutput;
};

void TestTallyEndToEnd::initTestCase() { QQuickStyle::setStyle(QStringLiteral("Fusion")); }

QJsonObject TestTallyEndToEnd::apiTile(int number)
{
    QNetworkAccessManager network;
    QNetworkReply *reply =
        network.get(QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/api/tally").arg(m_httpPort))));
    MainWindowFixture::waitFor([&] { return reply->isFinished(); }, 5000);
    const QJsonObject document = QJsonDocument::fromJson(reply->readAll()).object();
    delete reply;
    for (const QJsonValue &tile : document.value(QStringLiteral("tiles")).toArray()) {
        if (tile.toObject().value(QStringLiteral("tile")).toInt() == number)
            return tile.toObject();
    }
    return {};
}

bool TestTallyEndToEnd::edgeIs(MainWindowFixture &fixture, int tile, bool left, const QColor &colour)
{
    const QRect area = fixture.rectOf(fixture.item(QStringLiteral("tile%1").arg(tile)));
    const QImage shot = fixture.grab();
    const int x = left ? area.left() + 2 : area.right() - 2;
    int near = 0;
    int count = 0;
    for (int y = area.top() + area.height() / 4; y < area.bottom() - area.height() / 4; y += 4) {
        const QColor c = shot.pixelColor(x, y);
        ++count;
        near +=
            std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) + std::abs(c.blue() - colour.blue())
            < 90;
    }
    return count > 0 && near * 10 > count * 9;
}

bool TestTallyEndToEnd::patternToolSaid(QProcess *patternTool, const QByteArray &line)
{
    return MainWindowFixture::waitFor(
        [&] {
            m_patternToolOutput += patternTool->readAllStandardOutput();
            return m_patternToolOutput.contains(line);
        },
        10000);
}

void TestTallyEndToEnd::switcherReachesTilesApiAndSource()
{
    MainWindowFixture fixture;
    QProcess *patternTool = fixture.startTool(
        QStringLiteral("halvaro-mire"),
        {QStringLiteral("--name"), QStringLiteral("Plateau"), QStringLiteral("--pattern"), QStringLiteral("grey"),
         QStringLiteral("--resolution"), QStringLiteral("1280x720"), QStringLiteral("--rate"), QStringLiteral("25")},
        MainWindowFixture::KeepOutput);
    QVERIFY(patternTool->waitForStarted(10000));
    QVERIFY(fixture.load());
    AppController *app = fixture.app();
    app->layout()->setPreset(2, 2);

    QString name;
    QVERIFY2(MainWindowFixture::waitFor(
                 [&] {
                     for (const QString &s : app->sources()) {
                         if (s.endsWith(QLatin1String(" (Plateau)")))
                             name = s;
                     }
                     return !name.isEmpty();
                 },
                 20000),
             "the pattern was never discovered");
    app->assign(0, name);
    QVERIFY(MainWindowFixture::waitFor([&] { return app->slotAt(0)->receiver()->connected(); }, 20000));
    QVERIFY(patternToolSaid(patternTool, "running "));

    ControlServer *control = app->control();
    control->useSystemChosenPorts(true);
    control->setHttpEnabled(true);
    m_httpPort = control->httpBoundPort();
    // Seen 0 once on a loaded machine: say what the listener said.
    QVERIFY2(m_httpPort != 0, qPrintable(QStringLiteral("HTTP : ") + control->httpStatus()));
    TallyListener *listener = app->tally();
    listener->useSystemChosenPorts(true);
    listener->setTsl31Enabled(true);
    listener->setTsl5UdpEnabled(true);
    listener->setTsl5TcpEnabled(true);
    QVERIFY(listener->tsl31BoundPort() && listener->tsl5UdpBoundPort() && listener->tsl5TcpBoundPort());

    QUdpSocket udp;

    // 5.0 over UDP: tile 1 on programme (left and right red) with the switcher's label.
    udp.writeDatagram(packet50(1, 0, {dmsg(1, control50(1, 1, 1), utf16le(QStringLiteral("CAM 1 — Plateau")))}),
                      QHostAddress::LocalHost, listener->tsl5UdpBoundPort());
    QVERIFY(MainWindowFixture::waitFor([&] { return apiTile(1).value(QStringLiteral("program")).toBool(); }, 10000));
    QJsonObject tile1 = apiTile(1);
    QCOMPARE(tile1.value(QStringLiteral("umd")).toString(), QStringLiteral("CAM 1 — Plateau"));
    QCOMPARE(tile1.value(QStringLiteral("left")).toString(), QStringLiteral("red"));
    QCOMPARE(app->slotAt(0)->label(), QStringLiteral("CAM 1 — Plateau"));
    const QColor programme = app->slotAt(0)->tallyLeft();
    QVERIFY(MainWindowFixture::waitFor([&] { return edgeIs(fixture, 0, true, programme); }, 5000));
    QVERIFY(edgeIs(fixture, 0, false, programme));
    // The source hears it: the pattern in the other process is on programme.
    QVERIFY2(patternToolSaid(patternTool, "tally program=1 preview=0"), m_patternToolOutput.constData());

    // 5.0 over TCP, framed and stuffed: tile 2 on preview, tile 1 off the air and on preview.
    QTcpSocket tcp;
    tcp.connectToHost(QHostAddress::LocalHost, listener->tsl5TcpBoundPort());
    QVERIFY(tcp.waitForConnected(5000));
    tcp.write(framed(packet50(1, 0,
                              {dmsg(2, control50(2, 0, 2), utf16le(QStringLiteral("CAM 2"))),
                               dmsg(1, control50(2, 0, 2), utf16le(QStringLiteral("CAM 1")))})));
    QVERIFY(tcp.waitForBytesWritten(5000));
    QVERIFY(MainWindowFixture::waitFor([&] { return apiTile(2).value(QStringLiteral("preview")).toBool(); }, 10000));
    QCOMPARE(apiTile(2).value(QStringLiteral("umd")).toString(), QStringLiteral("CAM 2"));
    QCOMPARE(apiTile(1).value(QStringLiteral("program")).toBool(), false);
    const QColor preview = app->slotAt(1)->tallyLeft();
    QVERIFY(preview != programme);
    QVERIFY(MainWindowFixture::waitFor([&] { return edgeIs(fixture, 1, true, preview); }, 5000));
    QVERIFY(edgeIs(fixture, 0, true, preview));
    QVERIFY2(patternToolSaid(patternTool, "tally program=0 preview=1"), m_patternToolOutput.constData());

    // 3.1 over UDP: address 3 is tile 3, tally 1 at full brightness is programme, 16 characters of label.
    udp.writeDatagram(packet31(3, 0x31, "CAM 3"), QHostAddress::LocalHost, listener->tsl31BoundPort());
    QVERIFY(MainWindowFixture::waitFor([&] { return apiTile(3).value(QStringLiteral("program")).toBool(); }, 10000));
    QCOMPARE(apiTile(3).value(QStringLiteral("umd")).toString(), QStringLiteral("CAM 3"));
    QVERIFY(MainWindowFixture::waitFor([&] { return edgeIs(fixture, 2, true, programme); }, 5000));

    // The switcher clears tile 1: its own label comes back and the source is off air.
    udp.writeDatagram(packet50(0, 0, {dmsg(1, control50(0, 0, 0), QByteArray())}), QHostAddress::LocalHost,
                      listener->tsl5UdpBoundPort());
    QVERIFY(MainWindowFixture::waitFor([&] { return apiTile(1).value(QStringLiteral("umd")).toString().isEmpty(); },
                                       10000));
    QCOMPARE(app->slotAt(0)->label(), app->slotAt(0)->displayName());
    QVERIFY2(patternToolSaid(patternTool, "tally program=0 preview=0"), m_patternToolOutput.constData());
}

HLR_TEST_MAIN(TestTallyEndToEnd)
#include "tst_tally_e2e.moc"
