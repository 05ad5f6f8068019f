#include "TestEnvironment.h"
#include "TslPackets.h"

#include "app/AppController.h"
#include "multiviewer/Tile.h"
#include "tally/TallyListener.h"
#include "tally/TslParser.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QUdpSocket>

#include <memory>

using namespace tslpackets;

namespace {

const int kRed = control50(1, 0, 1);

QStringList indexes(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &call : spy) {
        for (const TslMessage &m : call.at(0).value<QList<TslMessage>>())
            out.append(QStringLiteral("%1:%2").arg(m.index).arg(m.text));
    }
    return out;
}

void sendUdp(quint16 port, const QByteArray &datagram)
{
    QUdpSocket socket;
    QCOMPARE(socket.writeDatagram(datagram, QHostAddress::LocalHost, port), qint64(datagram.size()));
}

} // namespace

// The listeners on ports of their own, and the tiles they light in the application.
class TestTallyListener : public QObject
{
    Q_OBJECT

    static void forgetSettings() { hlr::test::StoredSettings().remove(QStringLiteral("tally")); }

    std::unique_ptr<TallyListener> listen()
    {
        auto listener = std::make_unique<TallyListener>();
        listener->useSystemChosenPorts(true);
        // Each switch restarts its listener, now on a port the system picks:
        // cleanup() left every transport off.
        listener->setTsl31Enabled(true);
        listener->setTsl5UdpEnabled(true);
        listener->setTsl5TcpEnabled(true);
        return listener;
    }

private slots:
    void initTestCase() { qRegisterMetaType<QList<TslMessage>>(); }

    // A transport left switched on would make the next listener open the fixed
    // default ports at construction, before it can be told to let the system
    // choose; another copy of this test running at the same time holds those.
    void cleanup() { forgetSettings(); }

    void offByDefault()
    {
        TallyListener listener;
        QCOMPARE(listener.tsl31Port(), 5727);
        QCOMPARE(listener.tsl5UdpPort(), 5728);
        QCOMPARE(listener.tsl5TcpPort(), 5728);
        for (const QString &status : {listener.tsl31Status(), listener.tsl5UdpStatus(), listener.tsl5TcpStatus()})
            QCOMPARE(status, QStringLiteral("Arrêté"));
        QCOMPARE(listener.tsl31BoundPort(), 0);
        QCOMPARE(listener.tsl5TcpBoundPort(), 0);
    }

    void statusTexts()
    {
        auto listener = listen();
        QCOMPARE(listener->tsl31Status(), QStringLiteral("À l'écoute · UDP %1").arg(listener->tsl31BoundPort()));
        QCOMPARE(listener->tsl5TcpStatus(), QStringLiteral("À l'écoute · TCP %1").arg(listener->tsl5TcpBoundPort()));
        listener->setTsl5UdpPort(0);
        QCOMPARE(listener->tsl5UdpStatus(), QStringLiteral("Port invalide"));
        QCOMPARE(listener->tsl5UdpBoundPort(), 0);

        // A port another program holds. Only that transport is on, so no other
        // listener opens its default port.
        listener.reset();
        forgetSettings();
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::AnyIPv4, 0));
        TallyListener direct;
        direct.setTsl31Port(holder.localPort());
        direct.setTsl31Enabled(true);
        QVERIFY2(direct.tsl31Status().startsWith(QStringLiteral("Erreur : ")), qPrintable(direct.tsl31Status()));
        // Settings are kept for the next start.
        TallyListener again;
        QCOMPARE(again.tsl31Port(), int(holder.localPort()));
        QVERIFY(again.tsl31Enabled());
        again.setTsl31Enabled(false);
        QCOMPARE(again.tsl31Status(), QStringLiteral("Arrêté"));
    }

    void eachTransportDelivers()
    {
        auto listener = listen();
        QSignalSpy spy(listener.get(), &TallyListener::received);
        sendUdp(listener->tsl31BoundPort(), packet31(3, 0x31, "V31"));
        QTRY_COMPARE(indexes(spy), QStringList{"3:V31"});
        sendUdp(listener->tsl5UdpBoundPort(), packet50(0, 0, {dmsg(4, kRed, "V5"), dmsg(5, kRed, "V5b")}));
        QTRY_COMPARE(indexes(spy), (QStringList{"3:V31", "4:V5", "5:V5b"}));
        // A 3.1 packet on the 5.0 port is not read as one.
        sendUdp(listener->tsl5UdpBoundPort(), packet31(6, 0x31, "WRONG PORT"));

        QTcpSocket tcp;
        tcp.connectToHost(QHostAddress::LocalHost, listener->tsl5TcpBoundPort());
        QVERIFY(tcp.waitForConnected(5000));
        const QByteArray stream = framed(packet50(0, 0, {dmsg(0x00FE, kRed, "T\xFE")}))
                                  + framed(packet50(1, 0, {dmsg(7, kRed, utf16le("TCP"))}));
        // Cut inside the stuffed DLE: the decoder carries it over.
        const qsizetype cut = stream.indexOf("\xFE\xFE") + 1;
        tcp.write(stream.left(cut));
        QVERIFY(tcp.waitForBytesWritten(5000));
        QTRY_COMPARE(listener->tsl5TcpStatus(),
                     QStringLiteral("À l'écoute · TCP %1 · 1 connexion").arg(listener->tsl5TcpBoundPort()));
        tcp.write(stream.mid(cut));
        QVERIFY(tcp.waitForBytesWritten(5000));
        QTRY_COMPARE(indexes(spy), (QStringList{"3:V31", "4:V5", "5:V5b", "254:T\u00FE", "7:TCP"}));
    }

    // A stream the decoder cannot use is dropped; the listener goes on.
    void brokenStreamsAreDropped_data()
    {
        QTest::addColumn<QByteArray>("stream");
        // clang-format off
        QTest::newRow("never a frame") << QByteArray(3 * TslStreamDecoder::MaxJunkBytes, 'j');
        QTest::newRow("longer than the protocol allows") << framed(le16(4000) + QByteArray(100, 'x'));
        // clang-format on
    }

    void brokenStreamsAreDropped()
    {
        QFETCH(QByteArray, stream);
        auto listener = listen();
        QSignalSpy spy(listener.get(), &TallyListener::received);
        QTcpSocket bad;
        bad.connectToHost(QHostAddress::LocalHost, listener->tsl5TcpBoundPort());
        QVERIFY(bad.waitForConnected(5000));
        bad.write(stream);
        QTRY_COMPARE_WITH_TIMEOUT(bad.state(), QAbstractSocket::UnconnectedState, 10000);

        QTcpSocket good;
        good.connectToHost(QHostAddress::LocalHost, listener->tsl5TcpBoundPort());
        QVERIFY(good.waitForConnected(5000));
        good.write(framed(packet50(0, 0, {dmsg(2, kRed, "OK")})));
        QTRY_COMPARE(indexes(spy), QStringList{"2:OK"});
    }

    // Beyond the limit, the connection silent the longest gives way to the newcomer.
    void connectionLimit()
    {
        auto listener = listen();
        QSignalSpy spy(listener.get(), &TallyListener::received);
        std::vector<std::unique_ptr<QTcpSocket>> sockets;
        for (int i = 0; i <= TslTcpReceiver::MaxConnections; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(QHostAddress::LocalHost, listener->tsl5TcpBoundPort());
            QVERIFY(socket->waitForConnected(5000));
            if (i > 0) {
                socket->write(framed(packet50(0, 0, {dmsg(i, kRed, "")})));
                QVERIFY(socket->waitForBytesWritten(5000));
                QTRY_COMPARE(spy.size(), i);
            }
            sockets.push_back(std::move(socket));
        }
        QTRY_COMPARE_WITH_TIMEOUT(sockets.front()->state(), QAbstractSocket::UnconnectedState, 10000);
        QCOMPARE(listener->tsl5TcpStatus(),
                 QStringLiteral("À l'écoute · TCP %1 · 8 connexions").arg(listener->tsl5TcpBoundPort()));
        for (size_t i = 1; i < sockets.size(); ++i)
            QCOMPARE(sockets[i]->state(), QAbstractSocket::ConnectedState);
    }

    // Idle connections arriving after a switcher that has spoken give way to
    // one another, never to it: its next packet is still read.
    void idleNewcomersGiveWay()
    {
        auto listener = listen();
        QSignalSpy spy(listener.get(), &TallyListener::received);
        QTcpSocket switcher;
        switcher.connectToHost(QHostAddress::LocalHost, listener->tsl5TcpBoundPort());
        QVERIFY(switcher.waitForConnected(5000));
        switcher.write(framed(packet50(0, 0, {dmsg(1, kRed, "A")})));
        QTRY_COMPARE(indexes(spy), QStringList{"1:A"});

        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 2 * TslTcpReceiver::MaxConnections; ++i) {
            idle.push_back(std::make_unique<QTcpSocket>());
            idle.back()->connectToHost(QHostAddress::LocalHost, listener->tsl5TcpBoundPort());
            QVERIFY(idle.back()->waitForConnected(5000));
            QTRY_COMPARE(listener->tsl5TcpStatus().endsWith(
                             QStringLiteral(" · %1 connexions").arg(std::min(i + 2, TslTcpReceiver::MaxConnections))),
                         true);
        }
        QCOMPARE(switcher.state(), QAbstractSocket::ConnectedState);
        switcher.write(framed(packet50(0, 0, {dmsg(2, kRed, "B")})));
        QTRY_COMPARE(indexes(spy), (QStringList{"1:A", "2:B"}));
        // The newest idle ones are still there; the oldest were cut.
        QTRY_COMPARE(idle.front()->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(idle.back()->state(), QAbstractSocket::ConnectedState);
    }

    // A flood is worked through and the listener keeps up afterwards.
    void flood()
    {
        auto listener = listen();
        QSignalSpy spy(listener.get(), &TallyListener::received);
        QUdpSocket socket;
        const QByteArray datagram = packet50(0, 0, {dmsg(1, kRed, QByteArray(1000, 'f'))});
        for (int i = 0; i < 5000; ++i)
            socket.writeDatagram(datagram, QHostAddress::LocalHost, listener->tsl5UdpBoundPort());
        const QByteArray last = packet50(0, 0, {dmsg(9, kRed, "LAST")});
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                socket.writeDatagram(last, QHostAddress::LocalHost, listener->tsl5UdpBoundPort());
                return indexes(spy).contains(QStringLiteral("9:LAST"));
            }(),
            20000);
    }

    // Which tiles a message lights: their TSL index (1-based tile number by
    // default), the screen setting, broadcasts.
    void tileMapping_data()
    {
        QTest::addColumn<QByteArray>("packet");
        QTest::addColumn<int>("screen");
        QTest::addColumn<bool>("anyScreen");
        QTest::addColumn<QList<int>>("lit"); // 1-based tile numbers

        QList<int> all;
        for (int i = 1; i <= 64; ++i)
            all.append(i);
        // clang-format off
        QTest::newRow("3.1 address 3 is tile 3") << packet31(3, 0x31, "") << 0 << false << QList<int>{3};
        QTest::newRow("3.1 knows no screens") << packet31(3, 0x31, "") << 7 << false << QList<int>{3};
        QTest::newRow("5.0 index 1 of screen 0 is tile 1") << packet50(0, 0, {dmsg(1, kRed, "")}) << 0 << false
                                                           << QList<int>{1};
        QTest::newRow("another screen is not ours") << packet50(0, 2, {dmsg(1, kRed, "")}) << 0 << false
                                                    << QList<int>{};
        QTest::newRow("unless any screen will do") << packet50(0, 2, {dmsg(1, kRed, "")}) << 0 << true
                                                   << QList<int>{1};
        QTest::newRow("our screen set to 2") << packet50(0, 2, {dmsg(1, kRed, "")}) << 2 << false << QList<int>{1};
        QTest::newRow("every screen") << packet50(0, 0xFFFF, {dmsg(2, kRed, "")}) << 5 << false << QList<int>{2};
        QTest::newRow("every display") << packet50(0, 0, {dmsg(0xFFFF, kRed, "")}) << 0 << false << all;
        QTest::newRow("index 0 is no tile") << packet50(0, 0, {dmsg(0, kRed, "")}) << 0 << false << QList<int>{};
        QTest::newRow("beyond the tiles") << packet50(0, 0, {dmsg(65, kRed, "")}) << 0 << false << QList<int>{};
        QTest::newRow("several displays") << packet50(0, 0, {dmsg(64, kRed, ""), dmsg(10, kRed, "")}) << 0 << false
                                          << QList<int>{10, 64};
        // clang-format on
    }

    void tileMapping()
    {
        QFETCH(QByteArray, packet);
        QFETCH(int, screen);
        QFETCH(bool, anyScreen);
        QFETCH(QList<int>, lit);
        AppController app;
        app.tally()->setScreen(screen);
        app.tally()->setAnyScreen(anyScreen);
        QList<TslMessage> messages;
        if (packet.size() == tsl::Packet31Bytes && quint8(packet[0]) >= 0x80)
            tsl::parse31(packet, messages);
        else
            tsl::parse50(packet, messages);
        QVERIFY(!messages.isEmpty());
        app.applyTally(messages);
        QList<int> seen;
        for (Tile *tile : app.tiles()) {
            if (tile->tally().program())
                seen.append(tile->index() + 1);
        }
        QCOMPARE(seen, lit);
        app.tally()->setScreen(0);
        app.tally()->setAnyScreen(false);
    }

    // A TSL index of its own, kept across restarts; the tally is not kept.
    void changedIndexAndPersistence()
    {
        {
            AppController app;
            Tile *tile = app.slotAt(4);
            QCOMPARE(tile->tslIndex(), 5);
            tile->setTslIndex(40);
            tile->setTslIndex(70000);
            QCOMPARE(tile->tslIndex(), 65534);
            tile->setTslIndex(40);
            QList<TslMessage> messages;
            tsl::parse50(packet50(0, 0, {dmsg(5, kRed, "FIVE"), dmsg(40, control50(2, 1, 2), "FORTY")}), messages);
            app.applyTally(messages);
            QVERIFY(tile->tally().preview() && tile->tally().program());
            QCOMPARE(tile->label(), QStringLiteral("FORTY"));
            QVERIFY(!app.slotAt(5)->tally().program());
            QCOMPARE(app.slotAt(5)->label(), QStringLiteral("— aucune —"));
            tile->setUmdLabel(false);
            QCOMPARE(tile->label(), QStringLiteral("— aucune —"));
        }
        AppController app;
        Tile *tile = app.slotAt(4);
        QCOMPARE(tile->tslIndex(), 40);
        QVERIFY(!tile->umdLabel());
        QVERIFY(tile->tally().dark());
        QVERIFY(tile->umdText().isEmpty());
        tile->setTslIndex(5);
        tile->setUmdLabel(true);
    }
};

HLR_TEST_MAIN(TestTallyListener)
#include "tst_tallylistener.moc"
