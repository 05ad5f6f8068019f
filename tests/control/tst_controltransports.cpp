// OSC and HTTP over real loopback sockets: bytes on the wire, limits, status
// texts, and two real clients (liblo's oscsend, curl). The listeners bind to
// ports the system picks; every client talks to 127.0.0.1 only.
#include "TestEnvironment.h"

#include "control/ControlServer.h"
#include "control/HttpWire.h"
#include "router/RouterEngine.h"
#include "router/RouterOutput.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QNetworkProxyFactory>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <QtEndian>

#include <algorithm>
#include <bit>
#include <atomic>
#include <memory>
#include <thread>

#include <sys/stat.h>

namespace {

// The order matters: rows are counted from 1, so "#1" is Arena and "#3" is cam 10. "Cam 1" equals
// no entry, yet several tests expect it to select "cam 10", which exercises the loose name
// matching.
const QStringList kInputs{"Arena", "Cam 2", "cam 10"};

// Encodes an OSC string: one NUL ends it, then more NULs fill it up to a multiple of four bytes.
// "Arena" is 5 bytes, 6 with its NUL, 8 once padded. A text whose length is already a multiple of
// four still gains four bytes, because the closing NUL is added before the size is looked at.
QByteArray oscString(const QByteArray &text)
{
    QByteArray bytes = text + '\0';
    while (bytes.size() % 4)
        bytes.append('\0');
    return bytes;
}

// Four bytes, most significant first, as OSC wants them whatever the byte order of the machine.
// Float arguments go through here too, once their bits have been reinterpreted as an integer.
QByteArray int32(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

// With empty tags the type tag string is left out altogether, not sent as an empty padded one.
// Nothing checks that data matches tags, so tests can build messages that contradict themselves;
// the caller writes the leading comma and encodes the data.
QByteArray oscMessage(const QByteArray &address, const QByteArray &tags = {}, const QByteArray &data = {})
{
    return oscString(address) + (tags.isEmpty() ? QByteArray() : oscString(tags)) + data;
}

// Builds a 16-byte header, the 7 characters of "#bundle" with one NUL and then an 8-byte time tag,
// followed by the elements.
QByteArray bundle(const QList<QByteArray> &elements)
{
    // A time tag far in the future: the listener runs everything at once anyway.
    QByteArray bytes = QByteArrayLiteral("#bundle") + '\0' + QByteArray(8, '\x7f');
    // Each element is preceded by its size in bytes. An element may itself be the result of
    // bundle(), which is how nested bundles are made.
    for (const QByteArray &e : elements)
        bytes += int32(qint32(e.size())) + e;
    return bytes;
}

// The complete answer byte for byte, header order included, so a test comparing with it notices
// any header added, dropped or moved. Content-Length counts bytes, not characters: {"ok":true}
// gives 11, and an accented letter in UTF-8 counts for two. An empty body gives 0.
QByteArray expectedAnswer(const QByteArray &status, const QByteArray &body)
{
    return "HTTP/1.1 " + status
           + "\r\nContent-Type: application/json; charset=utf-8\r\nAccess-Control-Allow-Origin: *\r\n"
             "Access-Control-Allow-Methods: GET, POST, OPTIONS\r\nContent-Length: "
           + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// Sends the pieces one after the other, letting the server run in between, and
// returns everything received until the server closes the connection. `from`
// is the client's own address, another one of the loopback network if given.
QByteArray exchange(quint16 port, const QList<QByteArray> &pieces, int pauseMs = 300, const QString &from = {})
{
    QTcpSocket client;
    // Binding has to come before connecting, as it fixes the source address; port 0 lets the
    // system pick the source port.
    if (!from.isEmpty())
        client.bind(QHostAddress(from), 0);
    QByteArray received;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    // Watched from before the connection is made, so that a very early close is not missed.
    QSignalSpy closed(&client, &QTcpSocket::disconnected);
    client.connectToHost(QHostAddress::LocalHost, port);
    // This blocks without running the server, which lives in the same thread. It succeeds all the
    // same because the system completes the TCP handshake for a listening socket before the
    // program accepts the connection.
    if (!client.waitForConnected(5000))
        return "not connected";
    // The wait between pieces turns the event loop, so the server reads the first piece by itself
    // instead of receiving both glued together. With a single piece pauseMs plays no part.
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            QTest::qWait(pauseMs);
        // The server may have answered and closed during the pause; what is left is then not
        // written, and the answer already received is still returned.
        if (client.state() == QAbstractSocket::ConnectedState)
            client.write(pieces.at(i));
    }
    // The state is looked at first because wait() reacts only to a new signal: after a close that
    // happened during the pauses it would sit out its 15 s. The suffix makes a connection left
    // open show up as a failed comparison rather than pass for a complete answer.
    if (client.state() == QAbstractSocket::ConnectedState && !closed.wait(15000))
        return received + " (still open)";
    return received + client.readAll();
}

// The lines logged under "hlr.control" while it lives.
class ControlLogLines
{
public:
    // The pointer is set before the handler is installed, so the first message already has
    // somewhere to go. As the pointer is shared by the whole class, two of these objects must not
    // be alive at once.
    ControlLogLines()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler(collect);
    }
    // Reverse order of the constructor: the handler goes first, then the pointer to the list that
    // is about to vanish.
    ~ControlLogLines()
    {
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    const QStringList &lines() const { return m_lines; }

private:
    static void collect(QtMsgType, const QMessageLogContext &context, const QString &message)
    {
        // Messages of other categories are dropped, not passed on to the previous handler, so
        // nothing else is printed by Qt's logging while this object lives.
        if (s_lines && qstrcmp(context.category, "hlr.control") == 0)
            s_lines->append(message);
    }
    // Static because a Qt message handler is a plain function with no argument through which an
    // object could be handed over.
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Records the longest pause between two ticks of a 5 ms timer: how long the
// event loop went without turning. Printed, never asserted.
class LoopWatch
{
public:
    LoopWatch()
    {
        // restart() returns the milliseconds since the previous tick and begins the next
        // measurement in one step. A blocked loop delays the tick, so the block shows up as one
        // long interval: a 200 ms block gives about 200 instead of 5. A pause still going on at
        // destruction is not counted.
        QObject::connect(&m_tick, &QTimer::timeout, [this] { m_longest = std::max(m_longest, m_clock.restart()); });
        m_clock.start();
        m_tick.start(5);
    }
    ~LoopWatch() { qInfo("longest pause of the event loop: %lld ms", m_longest); }

private:
    QTimer m_tick;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
};

// Runs the event loop for about this long, so that sockets and timers of this thread are served
// meanwhile; a plain sleep would freeze the server under test.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// One request sent in a single write; the pause of 0 is never used since there is no second piece.
QByteArray get(quint16 port, const QByteArray &request, const QString &from = {})
{
    return exchange(port, {request}, 0, from);
}

} // namespace

// Each test gets a new router with two outputs and a new control server on top of it, both in the
// test's own thread. The server therefore answers only while the event loop turns, which is why
// clients here wait with signal spies, QTRY macros or qWait and not with blocking reads. Tests
// compare what went over the wire, then the router's state through outputSummary(), then
// lastEvent() and the changed signal, so that a refused request is also shown to have had no
// effect.
class TestControlTransports : public QObject
{
    Q_OBJECT

    std::unique_ptr<RouterEngine> m_engine;
    // Declared after m_engine: members are destroyed in reverse order, so the server goes before
    // the engine whose pointer it was given.
    std::unique_ptr<ControlServer> m_server;

    // Both ports read 0 while the listener is not bound, and change on a restart with
    // system-chosen ports, so they are asked for at each use.
    quint16 httpPort() const { return m_server->httpBoundPort(); }
    quint16 oscPort() const { return m_server->oscBoundPort(); }

    // The comparison covers the sending alone. Callers have to wait for an effect with a QTRY
    // macro, as the datagram is read once the event loop turns. A failure in here is recorded but
    // leaves just this helper, not the calling test.
    void sendOsc(const QByteArray &datagram)
    {
        QUdpSocket client;
        QCOMPARE(client.writeDatagram(datagram, QHostAddress::LocalHost, oscPort()), qint64(datagram.size()));
    }

    // Gives for example "cam 10|on", or "|off" for an untouched output. The index starts at 0
    // while commands number outputs from 1, so outputSummary(1) describes out=2. The index must be
    // valid: the pointer is used unchecked.
    QString outputSummary(int i) const
    {
        const RouterOutput *o = m_engine->outputAt(i);
        return o->source() + (o->enabled() ? "|on" : "|off");
    }

    // The state exactly as init() leaves it, with keys in alphabetical order: two outputs off and
    // without a source, and two scenes. Both scenes are expected active, having been saved one
    // after the other with no change in between. A change to init() has to be repeated here.
    QByteArray stateBody() const
    {
        return R"({"ok":true,"outputs":[)"
               R"({"enabled":false,"fallback":{"active":false,"mode":"black","source":""},"live":false,)"
               R"("locked":false,"name":"HLR Out 1","out":1,"problem":"","source":""},)"
               R"({"enabled":false,"fallback":{"active":false,"mode":"black","source":""},"live":false,)"
               R"("locked":false,"name":"HLR Out 2","out":2,"problem":"","source":""}],)"
               R"("scenes":[{"active":true,"index":1,"name":"A"},{"active":true,"index":2,"name":"B"}],)"
               R"("sources":["Arena","Cam 2","cam 10"],"viewer":{"target":"none"}})";
    }

private slots:
    void initTestCase()
    {
        // Clients talk to 127.0.0.1 directly; no proxy look-up thread for them.
        QNetworkProxyFactory::setUseSystemConfiguration(false);
    }

    // The store is emptied before the two objects are built, because settings left by the previous
    // test would otherwise be taken up by the new ones.
    void init()
    {
        hlr::test::StoredSettings().clear();
        m_engine = std::make_unique<RouterEngine>();
        m_engine->setOutputCount(2);
        m_engine->setDiscovered(kInputs);
        m_engine->saveScene("A");
        m_engine->saveScene("B");
        m_server = std::make_unique<ControlServer>(m_engine.get());
        // Must come before the listeners are switched on: they then bind to a port the system
        // picks instead of the configured one, which may be taken on the machine running the
        // tests.
        m_server->useSystemChosenPorts(true);
        m_server->setOscEnabled(true);
        m_server->setHttpEnabled(true);
        // Port 0 means the listener did not start. Failing here, with the status text as the
        // reason, keeps the test itself from running against nothing.
        QVERIFY2(httpPort() != 0, qPrintable(m_server->httpStatus()));
        QVERIFY2(oscPort() != 0, qPrintable(m_server->oscStatus()));
    }
    // The server goes first, since it works on the engine through a plain pointer.
    void cleanup()
    {
        m_server.reset();
        m_engine.reset();
    }

    // --- HTTP ----------------------------------------------------------------

    void httpAnswers_data()
    {
        // Each row holds the writes to make, the status line and the body. Two placeholders are
        // filled in by httpAnswers(): PORT inside a request and HELP as a whole body. The data is
        // built before init() has run for the row, so neither the port nor the server can be asked
        // here.
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");

        // The interpreter's help, filled in by the test: the server does not exist yet.
        const QByteArray help = "HELP";
        const QByteArray sources = R"({"ok":true,"sources":["Arena","Cam 2","cam 10"]})";
        // clang-format off
        QTest::newRow("state") << QList<QByteArray>{"GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}
                               << QByteArray("200 OK") << stateBody();
        // The method and the body make no difference to the command: the five bytes after the head
        // are not taken for anything, and the answer is that of the GET above.
        QTest::newRow("POST with a body") << QList<QByteArray>{"POST /api/state HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello"}
                                          << QByteArray("200 OK") << stateBody();
        QTest::newRow("status") << QList<QByteArray>{"GET /api/status HTTP/1.1\r\n\r\n"} << QByteArray("200 OK")
                                << stateBody();
        // %73 is the letter s, so the path has to be decoded before the command is looked up.
        QTest::newRow("percent-encoded path") << QList<QByteArray>{"GET /api/%73tate HTTP/1.1\r\n\r\n"}
                                              << QByteArray("200 OK") << stateBody();
        // In a query "+" stands for a space, so the source asked for is "Cam 1", which resolves to
        // "cam 10". Routing a source also switches the output on, hence "enabled":true for an
        // output that was off.
        QTest::newRow("route with plus") << QList<QByteArray>{"GET /api/route?out=1&source=Cam+1 HTTP/1.1\r\n\r\n"}
                                         << QByteArray("200 OK")
                                         << QByteArray(R"({"enabled":true,"ok":true,"out":1,"source":"cam 10"})");
        // The literal is cut in two after the dash because a hexadecimal escape takes as many
        // digits as follow it: written in one piece, the 2 would become part of the last escape.
        // The upper bound of 2 comes from setOutputCount(2) in init().
        QTest::newRow("range error") << QList<QByteArray>{"GET /api/enable?out=99 HTTP/1.1\r\n\r\n"}
                                     << QByteArray("400 Bad Request")
                                     << QByteArray("{\"error\":\"sortie invalide (1\xe2\x80\x93" "2)\",\"ok\":false}");
        QTest::newRow("help") << QList<QByteArray>{"GET / HTTP/1.1\r\n\r\n"} << QByteArray("200 OK") << help;
        QTest::newRow("help for /api") << QList<QByteArray>{"GET /api HTTP/1.1\r\n\r\n"} << QByteArray("200 OK")
                                       << help;
        // With the final slash this is a command with an empty name, and an error; "/api" without
        // it gives the help.
        QTest::newRow("empty command") << QList<QByteArray>{"GET /api/ HTTP/1.1\r\n\r\n"}
                                       << QByteArray("400 Bad Request")
                                       << QByteArray(R"({"error":"commande inconnue : ","ok":false})");
        // A pre-flight is answered without running the command it names, and with an empty body.
        QTest::newRow("pre-flight") << QList<QByteArray>{"OPTIONS /api/route HTTP/1.1\r\n\r\n"}
                                    << QByteArray("204 No Content") << QByteArray();
        // HTTP methods are case-sensitive, so "options" is no pre-flight and the command runs like
        // any other.
        QTest::newRow("method is case-sensitive") << QList<QByteArray>{"options /api/sources HTTP/1.1\r\n\r\n"}
                                                  << QByteArray("200 OK") << sources;
        QTest::newRow("any method word") << QList<QByteArray>{"DELETE /api/sources HTTP/1.1\r\n\r\n"}
                                         << QByteArray("200 OK") << sources;
        // The server cannot know at once that nothing more will come: httpSplitAtEveryByte
        // delivers these same three bytes first and must get a normal answer. This row is
        // therefore answered only when the wait for the head is given up.
        QTest::newRow("method alone") << QList<QByteArray>{"GET"} << QByteArray("400 Bad Request")
                                      << QByteArray(R"({"error":"requête invalide","ok":false})");
        QTest::newRow("last of a repeated key") << QList<QByteArray>{"GET /api/scene?name=A&name=B HTTP/1.1\r\n\r\n"}
                                                << QByteArray("200 OK") << QByteArray(R"({"ok":true,"scene":"B"})");
        QTest::newRow("request line in two pieces")
            << QList<QByteArray>{"GET /api/sou", "rces HTTP/1.1\r\n\r\n"} << QByteArray("200 OK") << sources;
        QTest::newRow("bare LF lines") << QList<QByteArray>{"GET /api/sources HTTP/1.1\nHost: 127.0.0.1\n\n"}
                                       << QByteArray("200 OK") << sources;
        // The request line is complete and names a valid command, but the blank line ending the
        // head is missing. Running it anyway would mean acting before the remaining headers, Host
        // among them, could be checked.
        QTest::newRow("head never ends") << QList<QByteArray>{"GET /api/clear HTTP/1.1\r\nHost: 127.0.0.1\r\n"}
                                         << QByteArray("400 Bad Request")
                                         << QByteArray(R"({"error":"requête invalide","ok":false})");
        QTest::newRow("head over the limit")
            << QList<QByteArray>{"GET /api/clear?pad=" + QByteArray(9000, 'x') + " HTTP/1.1\r\n\r\n"}
            << QByteArray("400 Bad Request") << QByteArray(R"({"error":"requête trop longue","ok":false})");
        // clang-format on
        const QByteArray head = "GET /api/clear?pad=";
        // The row below pads the request to exactly MaxRequestBytes. The fixed parts take 19 and
        // 13 bytes, so the padding is MaxRequestBytes - 32. The limit is inclusive, and clear
        // ignores a parameter it does not know.
        const QByteArray tail = " HTTP/1.1\r\n\r\n";
        // clang-format off
        QTest::newRow("head at the limit")
            << QList<QByteArray>{head + QByteArray(ControlServer::MaxRequestBytes - head.size() - tail.size(), 'x') + tail}
            << QByteArray("200 OK") << QByteArray(R"({"ok":true})");
        // A browser sends the name from the page's address in Host, even when that name has been
        // made to point at this machine. Checking it keeps such pages out; a request without any
        // Host, as in several rows above, is let through.
        QTest::newRow("foreign host") << QList<QByteArray>{"GET /api/state HTTP/1.1\r\nHost: attacker.example:8081\r\n\r\n"}
                                      << QByteArray("400 Bad Request")
                                      << QByteArray(R"({"error":"hôte refusé","ok":false})");
        // The Host check comes before the pre-flight answer, so a foreign name does not get the
        // 204.
        QTest::newRow("foreign host, pre-flight")
            << QList<QByteArray>{"OPTIONS /api/state HTTP/1.1\r\nHost: attacker.example\r\n\r\n"}
            << QByteArray("400 Bad Request") << QByteArray(R"({"error":"hôte refusé","ok":false})");
        // A header name followed by a space is malformed. The whole request is refused, because
        // skipping just that line would treat the request as one without Host and let it through.
        QTest::newRow("space before a colon")
            << QList<QByteArray>{"GET /api/enable?out=1&on=0 HTTP/1.1\r\nHost : attacker.example\r\n\r\n"}
            << QByteArray("400 Bad Request") << QByteArray(R"({"error":"requête invalide","ok":false})");
        // The port in Host is not compared: the listener sits on a port the system picked, and
        // 8081 is accepted still.
        QTest::newRow("localhost") << QList<QByteArray>{"GET /api/sources HTTP/1.1\r\nHost: localhost:8081\r\n\r\n"}
                                   << QByteArray("200 OK") << sources;
        QTest::newRow("IPv6 literal") << QList<QByteArray>{"GET /api/sources HTTP/1.1\r\nHost: [::1]:8081\r\n\r\n"}
                                      << QByteArray("200 OK") << sources;
        // clang-format on
        // Browsers mark requests that pages of other sites make them send; other clients send neither header.
        const QByteArray originRefused = R"({"error":"origine refusée","ok":false})";
        // Each header passed in brings its own line end; the lambda adds the blank line that
        // closes the head.
        const auto withHeaders = [](const QByteArray &headers) {
            return QList<QByteArray>{"GET /api/sources HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\n" + headers + "\r\n"};
        };
        // clang-format off
        QTest::newRow("cross-site") << withHeaders("Sec-Fetch-Site: cross-site\r\n") << QByteArray("400 Bad Request")
                                    << originRefused;
        // Another host of the same site counts as foreign too; of the values tried here,
        // same-origin and none get through.
        QTest::newRow("same-site") << withHeaders("Sec-Fetch-Site: same-site\r\n") << QByteArray("400 Bad Request")
                                   << originRefused;
        QTest::newRow("same-origin") << withHeaders("Sec-Fetch-Site: same-origin\r\n") << QByteArray("200 OK")
                                     << sources;
        QTest::newRow("typed by the user") << withHeaders("Sec-Fetch-Site: none\r\n") << QByteArray("200 OK")
                                           << sources;
        QTest::newRow("foreign origin") << withHeaders("Origin: http://attacker.example\r\n")
                                        << QByteArray("400 Bad Request") << originRefused;
        // Unlike Host, the origin is given with the real port, so PORT is replaced by the bound
        // one before sending.
        QTest::newRow("own origin") << withHeaders("Origin: http://127.0.0.1:PORT\r\nSec-Fetch-Site: same-origin\r\n")
                                    << QByteArray("200 OK") << sources;
        // The origin is checked before the pre-flight is answered, so the browser gets a refusal
        // and does not go on to the real request.
        QTest::newRow("cross-site pre-flight")
            << QList<QByteArray>{"OPTIONS /api/clear HTTP/1.1\r\nHost: 127.0.0.1:PORT\r\nOrigin: http://a.example\r\n"
                                 "Sec-Fetch-Site: cross-site\r\n\r\n"}
            << QByteArray("400 Bad Request") << originRefused;
        QTest::newRow("this machine's name")
            << QList<QByteArray>{"GET /api/sources HTTP/1.1\r\nHost: " + QHostInfo::localHostName().toUtf8()
                                 + "\r\n\r\n"}
            << QByteArray("200 OK") << sources;
        // clang-format on
    }
    void httpAnswers()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        // Possible only now that init() has opened the listener. The replacement touches each
        // occurrence of PORT, so a row must not use that word for anything else.
        for (QByteArray &piece : pieces)
            piece.replace("PORT", QByteArray::number(httpPort()));
        // The expected help is rendered from the running server's own command table, so this
        // checks the transport and not the wording.
        if (body == "HELP")
            body = http::toJson(m_server->commands().help());
        QCOMPARE(exchange(httpPort(), pieces), expectedAnswer(status, body));
    }

    // A short request cut at every byte into two writes is read whole: never a
    // truncated command, never a Host header left unchecked.
    void httpSplitAtEveryByte()
    {
        const QByteArray toggle = "GET /api/enable?out=1&on=toggle HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const QByteArray rebound = "GET /api/enable?out=2&on=1 HTTP/1.1\r\nHost: rebind.example\r\n\r\n";
        // The cut goes from 1 to size - 1, so neither piece is empty. A server acting on the first
        // piece alone would answer wrongly at one of the positions, for instance after "on=t".
        for (qsizetype at = 1; at < toggle.size(); ++at) {
            // The expected answer is worked out from the current state before each request. A
            // command run twice, or not at all, would leave the output in the state opposite to
            // the one answered.
            const bool on = !m_engine->outputAt(0)->enabled();
            const QByteArray body =
                on ? R"({"enabled":true,"ok":true,"out":1})" : R"({"enabled":false,"ok":true,"out":1})";
            QCOMPARE(exchange(httpPort(), {toggle.first(at), toggle.sliced(at)}, 20), expectedAnswer("200 OK", body));
        }
        // The cut also falls inside the Host line, where a partial name must be neither accepted
        // nor taken for a missing header. The message has to be the same at all positions.
        for (qsizetype at = 1; at < rebound.size(); ++at) {
            QCOMPARE(exchange(httpPort(), {rebound.first(at), rebound.sliced(at)}, 20),
                     expectedAnswer("400 Bad Request", R"({"error":"hôte refusé","ok":false})"));
        }
        // Output 2 is touched by the refused request alone, so one slip among all the cuts would
        // leave it on.
        QCOMPARE(outputSummary(1), QString("|off"));
    }

    void httpAccessKey_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        // Written out because it has a WWW-Authenticate line that expectedAnswer() does not
        // produce. The body has 42 characters, but é and è take two bytes each, which makes the 44
        // of Content-Length.
        const QByteArray refused =
            "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json; charset=utf-8\r\n"
            "Access-Control-Allow-Origin: *\r\nAccess-Control-Allow-Methods: GET, POST, OPTIONS\r\n"
            "WWW-Authenticate: Bearer\r\nContent-Length: 44\r\nConnection: close\r\n\r\n"
            "{\"error\":\"clé d'accès requise\",\"ok\":false}";
        const QByteArray routed = expectedAnswer("200 OK", R"({"enabled":true,"ok":true,"out":1,"source":"Arena"})");
        // %23 is "#", which unencoded would begin the fragment of a URL. "#1" picks the first row,
        // Arena.
        const QByteArray route = "GET /api/route?out=1&source=%231";
        // clang-format off
        QTest::newRow("missing") << route + " HTTP/1.1\r\n\r\n" << refused;
        // The key without its last letter; together with the row that adds a letter it shows that
        // the whole key is compared, not a common beginning.
        QTest::newRow("wrong header") << route + " HTTP/1.1\r\nAuthorization: Bearer s3cre\r\n\r\n" << refused;
        QTest::newRow("other scheme") << route + " HTTP/1.1\r\nAuthorization: Basic s3cret\r\n\r\n" << refused;
        QTest::newRow("wrong query") << route + "&key=s3cretx HTTP/1.1\r\n\r\n" << refused;
        QTest::newRow("empty query") << route + "&key= HTTP/1.1\r\n\r\n" << refused;
        QTest::newRow("right header") << route + " HTTP/1.1\r\nAuthorization: Bearer s3cret\r\n\r\n" << routed;
        // The header name and the scheme are matched in any case and the spaces around the key are
        // dropped; the key itself is given exactly.
        QTest::newRow("scheme in any case") << route + " HTTP/1.1\r\nauthorization: BEARER  s3cret \r\n\r\n"
                                            << routed;
        QTest::newRow("right query") << route + "&key=s3cret HTTP/1.1\r\n\r\n" << routed;
        // %65 is the letter e: parameter names are decoded before the key is looked for.
        QTest::newRow("right query, encoded name") << route + "&k%65y=s3cret HTTP/1.1\r\n\r\n" << routed;
        // One correct key is enough; a wrong one in the header does not cancel the right one in
        // the query.
        QTest::newRow("right query, wrong header")
            << route + "&key=s3cret HTTP/1.1\r\nAuthorization: Bearer x\r\n\r\n" << routed;
        // What runs nothing stays open: the help and the pre-flight.
        QTest::newRow("help") << QByteArray("GET / HTTP/1.1\r\n\r\n")
                              << expectedAnswer("200 OK", "HELP");
        QTest::newRow("pre-flight") << QByteArray("OPTIONS /api/clear HTTP/1.1\r\n\r\n")
                                    << expectedAnswer("204 No Content", QByteArray());
        // clang-format on
    }
    void httpAccessKey()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        QSignalSpy changed(m_server.get(), &ControlServer::changed);
        // The key is trimmed when set, so giving it again without the spaces is no change and
        // emits no second signal.
        m_server->setHttpKey(" s3cret ");
        QVERIFY(m_server->httpKeySet());
        QCOMPARE(changed.size(), 1);
        m_server->setHttpKey("s3cret");
        QCOMPARE(changed.size(), 1);

        // The whole answer is rebuilt instead of replacing the word, because Content-Length was
        // computed for the four bytes of "HELP".
        if (answer == expectedAnswer("200 OK", "HELP"))
            answer = expectedAnswer("200 OK", http::toJson(m_server->commands().help()));
        QCOMPARE(get(httpPort(), request), answer);
        // The routed answer names the source, which makes it the sign that the command ran. Output
        // and last event have to agree with it: both changed, or both untouched.
        const bool ran = answer.contains("Arena");
        QCOMPARE(outputSummary(0), QString(ran ? "Arena|on" : "|off"));
        QCOMPARE(m_server->lastEvent().isEmpty(), !ran);
        // The control popup shows the last command: never the key in it.
        QVERIFY2(!m_server->lastEvent().contains("s3cret"), qPrintable(m_server->lastEvent()));
    }

    // A request that looks sent by a browser changes nothing unless it shows
    // it comes from the panel's own page or carries the key; other clients
    // and reading commands go on as before.
    void httpBrowserRequests_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("headers");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("runs");

        const QByteArray route = "/api/route?out=1&source=%231";
        // Starts like the User-Agent of the common browsers. Rows with it and no proof of origin
        // are refused, while the rows for curl, the button panel and no User-Agent at all pass
        // without any proof.
        const QByteArray ua = "User-Agent: Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/120.0 Safari/537.36\r\n";
        const QByteArray foreign = "Referer: http://192.168.1.50/\r\n";
        // clang-format off
        QTest::newRow("img") << route << ua + "Accept: image/avif,image/webp,*/*\r\n" << "" << false;
        QTest::newRow("img, no Referer") << route << ua + "Accept: image/*\r\n" << "" << false;
        QTest::newRow("script or stylesheet") << route << ua + foreign + "Accept: text/css,*/*;q=0.1\r\n" << "" << false;
        QTest::newRow("no-cors fetch") << route << ua + foreign + "Accept: */*\r\n" << "" << false;
        QTest::newRow("link") << route << ua + foreign + "Upgrade-Insecure-Requests: 1\r\n" << "" << false;
        // A submitted form adds its own fields; an extra empty parameter must not turn the refusal
        // into something else.
        QTest::newRow("form GET") << route + "&x=" << ua + foreign + "Accept: text/html\r\n" << "" << false;
        // Without a User-Agent, one Sec-Fetch header is enough to count as a browser; the next row
        // shows the same for Referer.
        QTest::newRow("Sec-Fetch alone") << route << QByteArray("Sec-Fetch-Mode: no-cors\r\n") << "" << false;
        QTest::newRow("Referer alone") << route << foreign << "" << false;
        // The panel's header has to carry a value; its bare presence proves nothing.
        QTest::newRow("panel header, empty") << route << ua + "X-Halvaro-Panel:\r\n" << "" << false;
        // view without a parameter still closes the viewer, so it counts as a command that changes
        // something.
        QTest::newRow("viewer closed, no parameter") << QByteArray("/api/view") << ua << "" << false;
        QTest::newRow("from the panel") << route << ua + "X-Halvaro-Panel: 1\r\n" << "" << true;
        QTest::newRow("same origin") << route << ua + "Sec-Fetch-Site: same-origin\r\n" << "" << true;
        QTest::newRow("own origin") << route << ua + "Origin: http://127.0.0.1:PORT\r\n" << "" << true;
        QTest::newRow("with the key") << route + "&key=k" << ua + foreign << "k" << true;
        // Shows that the rule depends on the command: the same headers that block route are
        // accepted when the state is merely read.
        QTest::newRow("reading") << QByteArray("/api/state") << ua + foreign << "" << true;
        QTest::newRow("curl") << route << QByteArray("User-Agent: curl/7.88.1\r\nAccept: */*\r\n") << "" << true;
        QTest::newRow("no User-Agent") << route << QByteArray() << "" << true;
        QTest::newRow("button panel") << route << QByteArray("User-Agent: got (https://github.com/sindresorhus/got)\r\n")
                                      << "" << true;
        // clang-format on
    }
    void httpBrowserRequests()
    {
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, headers);
        QFETCH(QString, key);
        QFETCH(bool, runs);
        // An empty key, as in all rows but one, leaves the API without a key, so the browser rule
        // alone decides.
        m_server->setHttpKey(key);
        headers.replace("PORT", QByteArray::number(httpPort()));
        const QByteArray answer =
            get(httpPort(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(httpPort())
                                + "\r\n" + headers + "\r\n");
        // The start is compared and not the whole answer, since the rows that run use different
        // commands with different bodies.
        QVERIFY2(answer.startsWith(runs ? "HTTP/1.1 200 OK" : "HTTP/1.1 400 "), answer.constData());
        if (!runs) {
            // The raw string has the delimiter x because the text itself contains a closing
            // parenthesis followed by a quote, which would end a plain raw string.
            QVERIFY2(answer.endsWith(R"x({"error":"requête de navigateur refusée (hors du panneau)","ok":false})x"),
                     answer.constData());
            QCOMPARE(m_server->lastEvent(), QString());
        }
        // The reading row runs but routes nothing, so its output is expected untouched as well.
        QCOMPARE(outputSummary(0), QString(runs && target.startsWith("/api/route") ? "Arena|on" : "|off"));
    }

    // The store keeps only the key's digest, in a file only its owner reads;
    // a key an older version stored in the clear still opens the API, and is
    // kept as its digest from then on.
    void httpKeyStoredAsDigest_data()
    {
        QTest::addColumn<QString>("clearKey"); // as an older version stored it; empty: set in this version
        QTest::newRow("set here") << QString();
        // The spaces at both ends are part of the stored value: converting it has to trim it as
        // setHttpKey() does, or the key typed later would not match.
        QTest::newRow("stored in the clear") << QString(" k3y-r\u00e9gie ");
    }
    void httpKeyStoredAsDigest()
    {
        QFETCH(QString, clearKey);
        const QString key = QString("k3y-r\u00e9gie");
        // The fixture's server is ended first so that the servers created below are the ones
        // working on these settings.
        m_server.reset();
        hlr::test::StoredSettings s;
        const QString path = s.fileName();
        s.setValue("ctl/httpOn", true);
        if (!clearKey.isEmpty())
            s.setValue("ctl/httpKey", clearKey);
        // Writes the file now, so that there is something whose permissions can be loosened on the
        // next line. The server is then expected to tighten them itself.
        s.sync();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        {
            // Constructing the server is what converts a key stored in the clear; without one, the
            // key is set here. The block ends its life before the file is read.
            ControlServer server(m_engine.get());
            if (clearKey.isEmpty())
                server.setHttpKey(key);
            QVERIFY(server.httpKeySet());
        }
        s.sync();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray stored = file.readAll();
        // The ASCII beginning of the key is searched for, because the settings file may write the
        // é in an escaped form that a search for the full key would miss.
        QVERIFY2(!stored.contains("k3y"), stored.constData());
        QVERIFY(!s.contains("ctl/httpKey"));
        QVERIFY(s.value("ctl/httpKeyDigest").toString().startsWith("sha256$"));
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        // The mask keeps the permission bits and drops the file type that st_mode also holds.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));

        // Read back from the digest alone, in a new run.
        ControlServer server(m_engine.get());
        // This server has already started its listener while being constructed, from the stored
        // switch. The restart makes it bind again, this time to a port the system picks.
        server.useSystemChosenPorts(true);
        server.restartHttp();
        QVERIFY(server.httpKeySet());
        const QByteArray clear = "GET /api/clear HTTP/1.1\r\nAuthorization: Bearer ";
        QVERIFY(get(server.httpBoundPort(), "GET /api/clear HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 401 "));
        QVERIFY(get(server.httpBoundPort(), clear + "k3y-r\r\n\r\n").startsWith("HTTP/1.1 401 "));
        // The é arrives as its two UTF-8 bytes, so the match depends on decoding the query before
        // the digest is computed.
        QCOMPARE(get(server.httpBoundPort(), "GET /api/clear?key=k3y-r%C3%A9gie HTTP/1.1\r\n\r\n"),
                 expectedAnswer("200 OK", R"({"ok":true})"));
        // An empty key means no key: the digest leaves the store too, otherwise the next start
        // would ask for a key again.
        server.setHttpKey("");
        QVERIFY(!server.httpKeySet());
        QVERIFY(!s.contains("ctl/httpKeyDigest"));
    }

    // A file created by this program is its owner's alone from the start.
    void settingsFileCreatedPrivate()
    {
        m_server.reset();
        const QString path = hlr::test::StoredSettings().fileName();
        // With the file gone, setting the key has to create it, which tests the mode at creation
        // and not a later correction.
        QFile::remove(path);
        ControlServer server(m_engine.get());
        server.setHttpKey("k");
        hlr::test::StoredSettings().sync();
        struct stat info = {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
    }

    // A damaged digest keeps the API closed: no key, not even an empty one, matches it.
    void httpKeyDamagedDigest_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not a digest") << QString("k");
        // One of the requests below sends exactly this text: a stored value that is not a digest
        // must not be compared as if it were the key.
        QTest::newRow("cut") << QString("sha256$00112233445566778899aabbccddeeff$e3b0c442");
        // The middle field ends in "zz", which are not hexadecimal digits, while the last field
        // has the full 64; the row above is the reverse case, with a last field of 8 digits.
        QTest::newRow("not hexadecimal")
            << QString("sha256$0011223344556677889900aabbccddzz$" + QString(64, QChar('0')));
    }
    void httpKeyDamagedDigest()
    {
        QFETCH(QString, stored);
        m_server.reset();
        hlr::test::StoredSettings().setValue("ctl/httpKeyDigest", stored);
        ControlServer server(m_engine.get());
        server.useSystemChosenPorts(true);
        server.restartHttp();
        // A value that cannot be read still counts as a key being set. Taking it for "no key"
        // would open the API just when its protection is damaged. The listener runs because init()
        // stored the switch as on.
        QVERIFY(server.httpKeySet());
        for (const QByteArray &query : {QByteArray(), QByteArray("?key="), QByteArray("?key=k")})
            QVERIFY(get(server.httpBoundPort(), "GET /api/clear" + query + " HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 401 "));
    }

    void panelFiles_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("type"); // empty: not a file of the panel
        QTest::addColumn<QByteArray>("start");
        // clang-format off
        QTest::newRow("page") << QByteArray("/panel") << QByteArray("text/html; charset=utf-8")
                              << QByteArray("<!DOCTYPE html>");
        QTest::newRow("page, folder form") << QByteArray("/panel/") << QByteArray("text/html; charset=utf-8")
                                           << QByteArray("<!DOCTYPE html>");
        QTest::newRow("script") << QByteArray("/panel/panel.js") << QByteArray("text/javascript; charset=utf-8")
                                << QByteArray("//");
        QTest::newRow("style") << QByteArray("/panel/panel.css") << QByteArray("text/css; charset=utf-8")
                               << QByteArray("/*");
        QTest::newRow("no such file") << QByteArray("/panel/secret.conf") << QByteArray() << QByteArray();
        // Dot segments, plain or encoded, are not resolved: the path is looked up as a file of the
        // panel and not found, so it does not reach the clear command.
        QTest::newRow("dot segments") << QByteArray("/panel/../api/clear") << QByteArray() << QByteArray();
        QTest::newRow("encoded dot segments") << QByteArray("/panel/%2e%2e/api/clear") << QByteArray() << QByteArray();
        // clang-format on
    }
    void panelFiles()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, start);
        // Gives output 1 a source, so that a clear run by one of the paths would be seen at the
        // end. Calling execute() directly records no last event, which lets the final check expect
        // an empty one.
        m_server->execute("route", {{"out", "1"}, {"source", "#1"}});
        m_server->setHttpKey("s3cret"); // the files hold nothing the key protects
        const QByteArray received = get(httpPort(), "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        if (type.isEmpty()) {
            QCOMPARE(received, expectedAnswer("404 Not Found", R"({"error":"fichier introuvable","ok":false})"));
        } else {
            const qsizetype end = received.indexOf("\r\n\r\n");
            // The head keeps the line end of its last header. The checks below look for a header
            // between two line ends and would otherwise miss the last one.
            const QByteArray head = received.first(end + 2);
            const QByteArray body = received.sliced(end + 4);
            QVERIFY2(head.startsWith("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\n"), head.constData());
            QVERIFY(head.contains("\r\nContent-Security-Policy: " + http::contentSecurityPolicy() + "\r\n"));
            QVERIFY(head.contains("\r\nX-Content-Type-Options: nosniff\r\n"));
            QVERIFY(head.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"));
            // The answers of the API allow any origin to read them; the files of the panel do not.
            QVERIFY(!head.contains("Access-Control-Allow-Origin"));
            QVERIFY(body.startsWith(start));
        }
        QCOMPARE(outputSummary(0), QString("Arena|on"));
        QCOMPARE(m_server->lastEvent(), QString());
    }

    void httpAllowedOriginsSetting()
    {
        m_server->execute("route", {{"out", "1"}, {"source", "#1"}});
        // The origin is written "Panel" here and "panel" in the setting, so the comparison has to
        // ignore case. A listed origin is accepted although the browser calls the request
        // cross-site.
        const QByteArray clear = "GET /api/clear HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://Panel.example:8080\r\n"
                                 "Sec-Fetch-Site: cross-site\r\n\r\n";
        const QByteArray image = "GET /api/clear HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: cross-site\r\n\r\n";
        QVERIFY(get(httpPort(), clear).contains("origine refusée"));
        QCOMPARE(outputSummary(0), QString("Arena|on"));

        hlr::test::StoredSettings().setValue("ctl/httpAllowedOrigins", QStringList{"http://panel.example:8080"});
        // The list takes effect with the restart of the listener.
        m_server->restartHttp();
        // A request without an origin still cannot be matched against the list.
        QVERIFY(get(httpPort(), image).contains("origine refusée"));
        QCOMPARE(outputSummary(0), QString("Arena|on"));
        QCOMPARE(get(httpPort(), clear), expectedAnswer("200 OK", R"({"ok":true})"));
        // clear takes the source away and leaves the output switched on, hence "|on" and not
        // "|off". Several later tests rely on this to tell a clear that ran from one that did not.
        QCOMPARE(outputSummary(0), QString("|on"));
    }

    void httpLastEvent()
    {
        QSignalSpy changed(m_server.get(), &ControlServer::changed);
        get(httpPort(), "GET /api/route?out=1&source=Cam+1 HTTP/1.1\r\n\r\n");
        // The target is recorded as it was received, not decoded: "+" stays "+", and %39 below is
        // not shown as 9.
        QCOMPARE(m_server->lastEvent(), QString("HTTP /api/route?out=1&source=Cam+1 → OK"));
        QCOMPARE(outputSummary(0), QString("cam 10|on"));
        // One command gives one signal, whether it succeeds or fails, as the second count shows.
        QCOMPARE(changed.size(), 1);
        get(httpPort(), "GET /api/enable?out=%39 HTTP/1.1\r\n\r\n");
        QCOMPARE(m_server->lastEvent(), QString("HTTP /api/enable?out=%39 → sortie invalide (1–2)"));
        QCOMPARE(changed.size(), 2);

        // Outside the API, malformed or refused: nothing recorded, nothing signalled.
        get(httpPort(), "GET /index.html HTTP/1.1\r\n\r\n");
        get(httpPort(), "GET");
        get(httpPort(), "GET /api/clear HTTP/1.1\r\nHost: rebind.attacker.example\r\n\r\n");
        get(httpPort(), "GET /api/clear HTTP/1.1\r\nHost: 127.0.0.1\r\nSec-Fetch-Site: cross-site\r\n\r\n");
        QCOMPARE(m_server->lastEvent(), QString("HTTP /api/enable?out=%39 → sortie invalide (1–2)"));
        QCOMPARE(changed.size(), 2);
        QCOMPARE(outputSummary(0), QString("cam 10|on"));
    }

    void httpAllowedHostsSetting()
    {
        m_server->execute("route", {{"out", "1"}, {"source", "#1"}});
        // The port after the name is ignored and the name compared without case, as
        // "Regie.example" in the setting shows.
        const QByteArray clear = "GET /api/clear HTTP/1.1\r\nHost: regie.example:8081\r\nAccept: */*\r\n\r\n";
        QVERIFY(get(httpPort(), clear).contains("hôte refusé"));
        QCOMPARE(outputSummary(0), QString("Arena|on"));

        hlr::test::StoredSettings().setValue("ctl/httpAllowedHosts", QStringList{"Regie.example"});
        m_server->restartHttp();
        QCOMPARE(get(httpPort(), clear), expectedAnswer("200 OK", R"({"ok":true})"));
        QCOMPARE(outputSummary(0), QString("|on"));
    }

    void httpDiscardsWhatFollowsTheAnswer()
    {
        m_server->execute("route", {{"out", "1"}, {"source", "#1"}});
        // The second request goes out on the same connection 300 ms after the first. Had it run,
        // the output would read "|on" at the end.
        const QByteArray received =
            exchange(httpPort(), {"GET /api/sources HTTP/1.1\r\n\r\n", "GET /api/clear HTTP/1.1\r\n\r\n"});
        QCOMPARE(received, expectedAnswer("200 OK", R"({"ok":true,"sources":["Arena","Cam 2","cam 10"]})"));
        QCOMPARE(outputSummary(0), QString("Arena|on"));
    }

    // Closing a TCP connection while received data is still unread makes the system reset it, and
    // the client can then lose an answer already sent. With 4 MiB on the way, the refusal arrives
    // whole only if the server goes on taking in the rest. The second request checks that the
    // listener is still usable.
    void httpHugeRequestStillAnswered()
    {
        // The client goes on sending long after the limit: the answer must survive.
        const QByteArray request = "POST /api/clear HTTP/1.1\r\nX-Pad: " + QByteArray(4 << 20, 'x');
        QCOMPARE(get(httpPort(), request),
                 expectedAnswer("400 Bad Request", R"({"error":"requête trop longue","ok":false})"));
        QCOMPARE(get(httpPort(), "GET /api/clear HTTP/1.1\r\n\r\n"), expectedAnswer("200 OK", R"({"ok":true})"));
    }

    // However slowly a head trickles in, it has HeadTimeoutMs from the opening
    // of the connection; a silent connection is cut at the same time.
    void httpHeadDeadline()
    {
        m_server->execute("route", {{"out", "1"}, {"source", "#1"}});
        QTcpSocket silent;
        QTcpSocket trickle;
        QByteArray received;
        connect(&trickle, &QTcpSocket::readyRead, this, [&] { received += trickle.readAll(); });
        QSignalSpy silentClosed(&silent, &QTcpSocket::disconnected);
        QSignalSpy trickleClosed(&trickle, &QTcpSocket::disconnected);
        QElapsedTimer clock;
        clock.start();
        silent.connectToHost(QHostAddress::LocalHost, httpPort());
        trickle.connectToHost(QHostAddress::LocalHost, httpPort());
        QVERIFY(silent.waitForConnected(5000) && trickle.waitForConnected(5000));
        // 150 bytes in all, one every 50 ms, so about 7.5 s if nobody interferes. The loop ends
        // early once the server has cut the connection. A timer started afresh by each byte would
        // not expire during the trickle.
        const QByteArray head = "GET /api/clear HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + QByteArray(100, 'x');
        for (qsizetype i = 0; i < head.size() && trickle.state() == QAbstractSocket::ConnectedState; ++i) {
            trickle.write(head.mid(i, 1));
            QTest::qWait(50);
        }
        // The count is checked first because wait() would not see a close that happened during the
        // loop above.
        QVERIFY(trickleClosed.size() == 1 || trickleClosed.wait(5000));
        QVERIFY(silentClosed.size() == 1 || silentClosed.wait(5000));
        // Just an upper bound, with 5 s to spare for a loaded machine.
        QVERIFY2(clock.elapsed() < ControlServer::HeadTimeoutMs + 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(received, expectedAnswer("400 Bad Request", R"({"error":"requête invalide","ok":false})"));
        QCOMPARE(outputSummary(0), QString("Arena|on"));
    }

    // One client address holds at most MaxConnectionsPerAddress connections,
    // so that another client is still served; all clients together MaxConnections.
    void httpConnectionCaps()
    {
        // Idle connections have to survive the whole test, which the normal head timeout might not
        // allow. The restart makes the new value count.
        m_server->setHeadTimeoutMs(60000);
        m_server->restartHttp();
        // Connecting is only begun here; the caller turns the event loop to let it finish. Each
        // socket is bound to its own loopback address first, as that is what the server counts by.
        const auto open = [this](const QString &from, int count) {
            std::vector<std::unique_ptr<QTcpSocket>> sockets;
            for (int i = 0; i < count; ++i) {
                sockets.push_back(std::make_unique<QTcpSocket>());
                sockets.back()->bind(QHostAddress(from), 0);
                sockets.back()->connectToHost(QHostAddress::LocalHost, httpPort());
            }
            return sockets;
        };
        const auto connectedCount = [](const std::vector<std::unique_ptr<QTcpSocket>> &sockets) {
            return std::count_if(sockets.begin(), sockets.end(),
                                 [](const auto &s) { return s->state() == QAbstractSocket::ConnectedState; });
        };
        // The system's queue of pending connections is short: connect in small groups.
        std::vector<std::unique_ptr<QTcpSocket>> greedy;
        // Four groups of half the cap ask for twice what one address may hold, so about half of
        // these connections have to be closed by the server.
        for (int group = 0; group < 4; ++group) {
            auto more = open("127.0.0.1", ControlServer::MaxConnectionsPerAddress / 2);
            QTest::qWait(300);
            for (auto &socket : more)
                greedy.push_back(std::move(socket));
        }
        QTRY_COMPARE(connectedCount(greedy), qsizetype(ControlServer::MaxConnectionsPerAddress));
        QCOMPARE(get(httpPort(), "GET /api/sources HTTP/1.1\r\n\r\n", "127.0.0.2"),
                 expectedAnswer("200 OK", R"({"ok":true,"sources":["Arena","Cam 2","cam 10"]})"));

        // Other addresses fill the overall cap; one more connection is closed as it arrives.
        std::vector<std::unique_ptr<QTcpSocket>> others;
        // Two groups in a row share an address: with a cap of 8, for example, i = 0 and 4 give the
        // first address, 8 and 12 the second. The counts come out exact provided that the overall
        // cap is a multiple of the cap per address.
        const int rest = ControlServer::MaxConnections - ControlServer::MaxConnectionsPerAddress;
        for (int i = 0; i < rest; i += ControlServer::MaxConnectionsPerAddress / 2) {
            auto more = open(QString("127.0.1.%1").arg(i / ControlServer::MaxConnectionsPerAddress + 1),
                             ControlServer::MaxConnectionsPerAddress / 2);
            QTest::qWait(300);
            for (auto &socket : more)
                others.push_back(std::move(socket));
        }
        QTRY_COMPARE(connectedCount(others), qsizetype(rest));
        // Gives the server time to cut something late, so that the sum below is that of a settled
        // pool.
        QTest::qWait(200);
        QCOMPARE(connectedCount(greedy) + connectedCount(others), qsizetype(ControlServer::MaxConnections));

        // The pool full, a newcomer takes the place of the oldest idle
        // connection of an address holding the most (all hold as many here).
        QCOMPARE(get(httpPort(), "GET /api/clear HTTP/1.1\r\n\r\n", "127.0.0.3"),
                 expectedAnswer("200 OK", R"({"ok":true})"));
        // One idle connection was cut for the newcomer, and the newcomer itself has closed after
        // its answer, which leaves one below the cap. The next line shows that the cut one
        // belonged to the group opened first.
        QTRY_COMPARE(connectedCount(greedy) + connectedCount(others), qsizetype(ControlServer::MaxConnections - 1));
        QCOMPARE(connectedCount(greedy), qsizetype(ControlServer::MaxConnectionsPerAddress - 1));
    }

    // Four addresses re-opening idle connections as soon as they are cut hold
    // the whole pool; a client sending its request at once still gets through.
    void httpPoolUnderIdleFlood()
    {
        class IdleFlood : public QObject
        {
        public:
            IdleFlood(quint16 port, int perAddress)
                : m_port(port)
            {
                for (int a = 30; a <= 33; ++a) {
                    for (int i = 0; i < perAddress; ++i)
                        open(QString("127.0.0.%1").arg(a));
                    QTest::qWait(100); // the system's queue of pending connections is short
                }
            }
            // The handlers are disconnected before the sockets are deleted: a closing socket
            // changes state, which would otherwise call back into an object already being
            // destroyed and open yet another connection.
            ~IdleFlood() override
            {
                for (QTcpSocket *socket : findChildren<QTcpSocket *>()) {
                    socket->disconnect(this);
                    delete socket;
                }
            }
            int opened = 0;

        private:
            void open(const QString &from)
            {
                auto *socket = new QTcpSocket(this);
                socket->bind(QHostAddress(from), 0);
                connect(socket, &QAbstractSocket::stateChanged, this, [this, socket, from](auto state) {
                    if (state != QAbstractSocket::UnconnectedState)
                        return;
                    // The socket is in the middle of emitting its signal, so it is deleted later.
                    // The new connection is opened from the event loop for the same reason, which
                    // also keeps quick failures from nesting calls ever deeper.
                    socket->deleteLater();
                    QTimer::singleShot(0, this, [this, from] { open(from); });
                });
                socket->connectToHost(QHostAddress::LocalHost, m_port);
                ++opened;
            }
            quint16 m_port;
        };

        IdleFlood flood(httpPort(), ControlServer::MaxConnectionsPerAddress);
        QTest::qWait(500);
        int served = 0;
        int tried = 0;
        QElapsedTimer clock;
        clock.start();
        // Ends after 50 requests or 30 s, whichever comes first.
        for (; tried < 50 && !clock.hasExpired(30000); ++tried) {
            QTcpSocket client;
            QByteArray received;
            QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
            // The request is written as soon as the connection stands, so this client is idle for
            // as short a time as possible; that is what sets it apart from the flood.
            QObject::connect(&client, &QTcpSocket::connected,
                             [&] { client.write("GET /api/sources HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"); });
            client.connectToHost(QHostAddress::LocalHost, httpPort());
            // One still open after 5 s counts as not served.
            (void)QTest::qWaitFor([&] { return client.state() == QAbstractSocket::UnconnectedState; }, 5000);
            served += received.startsWith("HTTP/1.1 200 OK") ? 1 : 0;
        }
        qInfo("served %d of %d requests, %d idle connections opened", served, tried, flood.opened);
        // Nine in ten have to succeed, as a few may lose the race against the flood. The number is
        // absolute, so running out of time before 45 tries fails as well.
        QVERIFY2(served >= 45, qPrintable(QString("%1 of %2").arg(served).arg(tried)));
    }

    void httpBurstOfConnections()
    {
        LoopWatch watch;
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < 200; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            // The pointer stays valid for the handler: moving the unique_ptr into the vector does
            // not move the socket it owns.
            QTcpSocket *s = socket.get();
            QObject::connect(s, &QTcpSocket::connected,
                             [s] { s->write("GET /api/enable?out=1&on=toggle HTTP/1.1\r\n\r\n"); });
            s->connectToHost(QHostAddress::LocalHost, httpPort());
            clients.push_back(std::move(socket));
        }
        // connectToHost() leaves the unconnected state at once, so being back in it means that the
        // attempt is over, answered or not.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(clients.begin(), clients.end(),
                        [](const auto &s) { return s->state() == QAbstractSocket::UnconnectedState; }),
            30000);
        QCOMPARE(get(httpPort(), "GET /api/sources HTTP/1.1\r\n\r\n"),
                 expectedAnswer("200 OK", R"({"ok":true,"sources":["Arena","Cam 2","cam 10"]})"));
        hlr::test::StoredSettings s;
        // However many toggles ran, the stored switch must agree with the engine in the end; the
        // number served is deliberately not compared.
        QCOMPARE(s.value("router/0/on").toBool(), m_engine->outputAt(0)->enabled());
        QCOMPARE(s.value("ctl/httpOn").toBool(), true);
        QCOMPARE(s.value("ctl/oscOn").toBool(), true);
    }

    // --- OSC -----------------------------------------------------------------

    void oscCommands_data()
    {
        QTest::addColumn<QByteArray>("datagram");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("second"); // output 2 afterwards

        const QByteArray nan = QByteArray::fromHex("7fc00000");
        // clang-format off
        QTest::newRow("out and name") << oscMessage("/hlr/route", ",is", int32(2) + oscString("Cam 1"))
                                      << "OSC /hlr/route → OK" << "cam 10|on";
        // An integer as the source is a row counted from 1, so 3 is "cam 10".
        QTest::newRow("out and row") << oscMessage("/hlr/route", ",ii", int32(2) + int32(3)) << "OSC /hlr/route → OK"
                                     << "cam 10|on";
        // The bits of the float travel unchanged through int32(). 3.7 has to become row 3, "cam
        // 10"; rounding would give 4, a row that does not exist.
        QTest::newRow("float row truncated")
            << oscMessage("/hlr/route", ",if", int32(2) + int32(std::bit_cast<qint32>(3.7f)))
            << "OSC /hlr/route → OK" << "cam 10|on";
        // Arguments may be part of the address; the event shows the address as it was sent, in its
        // own case for the next row.
        QTest::newRow("path form") << oscMessage("/hlr/route/2/3") << "OSC /hlr/route/2/3 → OK" << "cam 10|on";
        QTest::newRow("any case") << oscMessage("/HLR/Route/2/1") << "OSC /HLR/Route/2/1 → OK" << "Arena|on";
        // Output 2 starts off, so one toggle switches it on, still without a source.
        QTest::newRow("enable without type tags toggles") << oscMessage("/hlr/enable/2") << "OSC /hlr/enable/2 → OK"
                                                          << "|on";
        QTest::newRow("unknown source") << oscMessage("/hlr/route", ",is", int32(2) + oscString("xyz"))
                                        << "OSC /hlr/route → source inconnue : xyz" << "|off";
        QTest::newRow("NaN output") << oscMessage("/hlr/route", ",fi", nan + int32(1))
                                    << QString("OSC /hlr/route → sortie invalide (1–2)") << "|off";
        QTest::newRow("NaN row") << oscMessage("/hlr/route", ",if", int32(2) + nan)
                                 << "OSC /hlr/route → source inconnue : #" + QString(QChar(char16_t(0xDFFF))) + "nan"
                                 << "|off";
        // clang-format on
    }
    void oscCommands()
    {
        QFETCH(QByteArray, datagram);
        QFETCH(QString, event);
        QFETCH(QString, second);
        sendOsc(datagram);
        // Waits for the event text and then looks at the output, which has been changed by the
        // time the event is recorded.
        QTRY_COMPARE(m_server->lastEvent(), event);
        QCOMPARE(outputSummary(1), second);
    }

    // A datagram that does not decode whole runs nothing; the whole message still runs.
    void oscIncompleteRunsNothing_data()
    {
        QTest::addColumn<QByteArray>("broken");
        QTest::addColumn<QByteArray>("whole");
        QTest::addColumn<QString>("after"); // output 2 once the whole message has run

        const QByteArray route = oscMessage("/hlr/route", ",ii", int32(2) + int32(3));
        // Its last argument switches off. Cut short, the message must not be taken for the form
        // without a value, which toggles.
        const QByteArray enable = oscMessage("/hlr/enable", ",ii", int32(2) + int32(0));
        const QByteArray named = oscMessage("/hlr/route", ",is", int32(2) + oscString("Arena"));
        // clang-format off
        QTest::newRow("route, last integer cut") << route.chopped(4) << route << "cam 10|on";
        QTest::newRow("route, last integer half there") << route.chopped(2) << route << "cam 10|on";
        QTest::newRow("enable, last integer cut") << enable.chopped(4) << enable << "Cam 2|off";
        QTest::newRow("unknown type tag") << oscMessage("/hlr/route", ",iX", int32(2) + int32(3)) << route
                                          << "cam 10|on";
        QTest::newRow("more data than type tags") << oscMessage("/hlr/route", ",i", int32(2) + int32(3)) << route
                                                  << "cam 10|on";
        QTest::newRow("type tags past the data") << oscMessage("/hlr/route", ",iis", int32(2) + int32(3)) << route
                                                 << "cam 10|on";
        // Five bytes without a closing NUL; the row after has the NUL but stops at 6 bytes instead
        // of 8. The explicit length there is needed to keep the NUL in the array.
        QTest::newRow("string without its NUL") << oscMessage("/hlr/route", ",is", int32(2) + "Arena") << named
                                                << "Arena|on";
        QTest::newRow("string without its padding")
            << oscMessage("/hlr/route", ",is", int32(2) + QByteArray("Arena\0", 6)) << named << "Arena|on";
        // clang-format on
    }
    void oscIncompleteRunsNothing()
    {
        QFETCH(QByteArray, broken);
        QFETCH(QByteArray, whole);
        QFETCH(QString, after);
        // A state that each broken message would visibly change if it ran in part: a route would
        // replace "Cam 2", and a toggle would switch the output off.
        QCOMPARE(m_server->execute("route", {{"out", "2"}, {"source", "Cam 2"}}).value("ok"), QVariant(true));
        QCOMPARE(outputSummary(1), QString("Cam 2|on"));
        QStringList events;
        // Stands as the receiver of the connection and is declared after events, so it is
        // destroyed first and the handler can no longer write to a list that is gone.
        QObject watch;
        connect(m_server.get(), &ControlServer::changed, &watch, [&] { events.append(m_server->lastEvent()); });
        sendOsc(broken);
        // Datagrams on loopback arrive in order: once this one has run, the broken one was read.
        sendOsc(oscMessage("/hlr/state"));
        // Comparing the full list proves that the broken datagram not only changed nothing but
        // also signalled nothing.
        QTRY_COMPARE(events, QStringList{"OSC /hlr/state → OK"});
        QCOMPARE(outputSummary(1), QString("Cam 2|on"));
        sendOsc(whole);
        QTRY_COMPARE(events.size(), 2);
        QCOMPARE(events.last().endsWith("→ OK"), true);
        QCOMPARE(outputSummary(1), after);
    }

    // What changes something is logged with who sent it and how it ended; what only reads is not.
    void commandsLogged_data()
    {
        QTest::addColumn<QByteArray>("http"); // a request target, or empty
        QTest::addColumn<QByteArray>("osc");  // else a datagram
        QTest::addColumn<QString>("line");    // the line logged after the sender, or empty for none

        const QByteArray none;
        // clang-format off
        QTest::newRow("HTTP route") << QByteArray("/api/route?out=1&source=Arena") << none
                                    << " : route out=1 source=Arena → OK";
        // The parameters are logged in alphabetical order, not in that of the request: on comes
        // before out.
        QTest::newRow("HTTP refused") << QByteArray("/api/enable?out=9&on=1") << none
                                      << " : enable on=1 out=9 → sortie invalide (1–2)";
        // %0A is a line feed. Shown as "?", it cannot split one command into two log lines.
        QTest::newRow("HTTP control characters shown as such") << QByteArray("/api/scene?name=a%0Ab") << none
                                                               << " : scene name=a?b → scène introuvable";
        QTest::newRow("HTTP state") << QByteArray("/api/state") << none << QString();
        QTest::newRow("HTTP sources") << QByteArray("/api/sources") << none << QString();
        QTest::newRow("HTTP unknown") << QByteArray("/api/jump") << none << QString();
        QTest::newRow("OSC route") << none << oscMessage("/hlr/route", ",ii", int32(2) + int32(3))
                                   << " : route out=2 source=#3 → OK";
        QTest::newRow("OSC clear") << none << oscMessage("/hlr/clear") << " : clear → OK";
        QTest::newRow("OSC state") << none << oscMessage("/hlr/state") << QString();
        // clang-format on
    }
    void commandsLogged()
    {
        QFETCH(QByteArray, http);
        QFETCH(QByteArray, osc);
        QFETCH(QString, line);
        ControlLogLines log;
        QString sender;
        if (!http.isEmpty()) {
            QVERIFY(get(httpPort(), "GET " + http + " HTTP/1.1\r\n\r\n").startsWith("HTTP/1.1 "));
            sender = "HTTP 127.0.0.1";
        } else {
            // The socket is bound explicitly and kept, because the log names the sender's port for
            // OSC; the HTTP line has the address alone.
            QUdpSocket client;
            QVERIFY(client.bind(QHostAddress::LocalHost, 0));
            QCOMPARE(client.writeDatagram(osc, QHostAddress::LocalHost, oscPort()), qint64(osc.size()));
            // The datagram has no answer to wait for, so the last event shows that it was handled.
            // For HTTP, get() returns after the command has run.
            QTRY_VERIFY(m_server->lastEvent().startsWith("OSC "));
            sender = QStringLiteral("OSC 127.0.0.1:%1").arg(client.localPort());
        }
        QCOMPARE(log.lines(), line.isEmpty() ? QStringList() : QStringList{sender + line});
    }

    void oscIgnoredMessages()
    {
        QSignalSpy changed(m_server.get(), &ControlServer::changed);
        sendOsc(oscMessage("/hlr/jump"));
        // Named layouts belong to the window; this router has none.
        sendOsc(oscMessage("/hlr/layouts"));
        // "hlr2" starts like the prefix without being it, so the first part of the address has to
        // match as a whole.
        sendOsc(oscMessage("/hlr2/route/2/3"));
        sendOsc(oscMessage("/route/2/3"));
        sendOsc(QByteArray("garbage"));
        // A valid message as a marker: datagrams on loopback keep their order, so once it has run
        // the five before it have been read. The single signal counted below is its own.
        sendOsc(oscMessage("/hlr/state"));
        QTRY_COMPARE(m_server->lastEvent(), QString("OSC /hlr/state → OK"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(outputSummary(1), QString("|off"));
    }

    void oscBundleOrder()
    {
        // Gives the clear something to remove. Run in the order sent, the routes come last and
        // both outputs end with a source; a clear run after them would leave both empty.
        m_server->execute("route", {{"out", "1"}, {"source", "#3"}});
        QStringList events;
        connect(m_server.get(), &ControlServer::changed, this, [&] { events.append(m_server->lastEvent()); });
        sendOsc(bundle({oscMessage("/hlr/clear"),
                        bundle({oscMessage("/hlr/route/1/1"), oscMessage("/hlr/route", ",ii", int32(2) + int32(2))})}));
        QTRY_COMPARE(events.size(), 3);
        QCOMPARE(events, (QStringList{"OSC /hlr/clear → OK", "OSC /hlr/route/1/1 → OK", "OSC /hlr/route → OK"}));
        QCOMPARE(outputSummary(0), QString("Arena|on"));
        QCOMPARE(outputSummary(1), QString("Cam 2|on"));
    }

    void oscBurst()
    {
        // Another thread floods the listener while this one runs the event loop.
        const QByteArray modes[] = {oscMessage("/hlr/fallback/1", ",s", oscString("bars")),
                                    oscMessage("/hlr/fallback/1", ",s", oscString("none"))};
        // Read here, before the thread starts, since the server belongs to this thread and must
        // not be asked from another.
        const quint16 port = oscPort();
        std::atomic<bool> sent = false;
        QSignalSpy commands(m_server.get(), &ControlServer::changed);
        // Whether an OSC command ran, whenever it did: on a loaded machine the
        // listener may work through the whole burst before the HTTP request,
        // which then is the last event.
        bool oscRan = false;
        const QMetaObject::Connection watchOsc = connect(m_server.get(), &ControlServer::changed, this, [&] {
            oscRan = oscRan || m_server->lastEvent().startsWith(QLatin1String("OSC /hlr/fallback/1"));
        });
        LoopWatch watch;
        std::thread sender([&] {
            // Created inside the thread that uses it, as Qt requires of its sockets.
            QUdpSocket client;
            for (int i = 0; i < 10000; ++i)
                client.writeDatagram(modes[i % 2], QHostAddress::LocalHost, port);
            sent = true;
        });
        while (!sent)
            spin(20);
        sender.join();
        // Served while datagrams are still waiting to be worked through.
        QCOMPARE(get(httpPort(), "GET /api/sources HTTP/1.1\r\n\r\n"),
                 expectedAnswer("200 OK", R"({"ok":true,"sources":["Arena","Cam 2","cam 10"]})"));
        QTRY_VERIFY(oscRan);
        // Leaves time for the datagrams still queued before the stored mode is compared with the
        // engine's. How many arrive is not asserted: UDP may drop some when the buffer is full.
        spin(1000);
        // The handler refers to a local variable, so it is removed before the test returns.
        disconnect(watchOsc);
        qInfo("%lld of 10000 datagrams reached the listener and ran", qint64(commands.size()));
        QCOMPARE(hlr::test::StoredSettings().value("router/0/fbMode").toString(), m_engine->outputAt(0)->fallbackMode());
        QCOMPARE(hlr::test::StoredSettings().value("ctl/oscOn").toBool(), true);
    }

    // --- Status texts, settings and restarts -----------------------------------

    void statusTexts()
    {
        QCOMPARE(m_server->oscStatus(), QString("À l'écoute · UDP %1").arg(oscPort()));
        QCOMPARE(m_server->httpStatus(),
                 QString("À l'écoute · http://%1:%2").arg(m_server->localAddress()).arg(httpPort()));

        QSignalSpy changed(m_server.get(), &ControlServer::changed);
        // 0 and 70000 lie outside the range of usable ports, 1 to 65535, and so does -1 below. An
        // invalid port stops the listener, which then reports port 0 as bound.
        m_server->setOscPort(0);
        m_server->setHttpPort(70000);
        QCOMPARE(m_server->oscStatus(), QString("Port invalide"));
        QCOMPARE(m_server->httpStatus(), QString("Port invalide"));
        QCOMPARE(m_server->oscBoundPort(), quint16(0));
        QCOMPARE(m_server->httpBoundPort(), quint16(0));
        QCOMPARE(changed.size(), 2);
        m_server->setOscPort(9000);
        m_server->setHttpPort(-1);
        // The listener is bound to a port the system picked and not to 9000, so only the beginning
        // of the text can be foreseen.
        QVERIFY(m_server->oscStatus().startsWith("À l'écoute · UDP "));
        QCOMPARE(m_server->httpStatus(), QString("Port invalide"));
        m_server->setOscEnabled(false);
        m_server->setHttpEnabled(false);
        QCOMPARE(m_server->oscStatus(), QString("Arrêté"));
        QCOMPARE(m_server->httpStatus(), QString("Arrêté"));
        // Two signals for each of the three pairs of calls. Setting a value that already holds, as
        // on the next line, adds none.
        QCOMPARE(changed.size(), 6);
        m_server->setHttpEnabled(false);
        QCOMPARE(changed.size(), 6);

        hlr::test::StoredSettings s;
        QCOMPARE(s.value("ctl/oscPort").toInt(), 9000);
        // A port that cannot be used is stored as it was entered, not corrected.
        QCOMPARE(s.value("ctl/httpPort").toInt(), -1);
        QCOMPARE(s.value("ctl/oscOn").toBool(), false);
        QCOMPARE(s.value("ctl/httpOn").toBool(), false);
    }

    void portInUse()
    {
        QTcpServer tcpHolder;
        QVERIFY(tcpHolder.listen(QHostAddress::Any, 0));
        QUdpSocket udpHolder;
        QVERIFY(udpHolder.bind(QHostAddress::AnyIPv4, 0));
        const quint16 port = tcpHolder.serverPort();
        // Back to the configured ports, as the test needs the listeners to collide with the two
        // sockets above.
        m_server->useSystemChosenPorts(false);
        // Said once on standard error, and in the control popup.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QString("contrôle HTTP : Port %1 occupé, nouvel essai toutes les 3 s").arg(port)));
        m_server->setHttpPort(port);
        m_server->setOscPort(udpHolder.localPort());
        QCOMPARE(m_server->httpStatus(), QString("Port %1 occupé · nouvel essai toutes les 3 s").arg(port));
        // "Erreur : " is 9 characters long, so a longer text means that a reason follows, whose
        // wording is the system's.
        QVERIFY2(m_server->oscStatus().startsWith("Erreur : ") && m_server->oscStatus().size() > 9,
                 qPrintable(m_server->oscStatus()));

        // Tried again on its own: once the port is free, it listens.
        QTest::qWait(ControlServer::HttpRetryMs + 500);
        QCOMPARE(m_server->httpStatus(), QString("Port %1 occupé · nouvel essai toutes les 3 s").arg(port));
        QSignalSpy changed(m_server.get(), &ControlServer::changed);
        tcpHolder.close();
        QTest::ignoreMessage(QtInfoMsg, qPrintable(QString("contrôle HTTP : à l'écoute sur le port %1").arg(port)));
        // Three retry periods are allowed, where one should do, to leave room on a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->httpStatus(),
                                  QString("À l'écoute · http://%1:%2").arg(m_server->localAddress()).arg(port),
                                  3 * ControlServer::HttpRetryMs);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(get(port, "GET /api/clear HTTP/1.1\r\n\r\n"), expectedAnswer("200 OK", R"({"ok":true})"));

        // A restart while it waits, or switching it off, ends the waiting.
        m_server->setHttpEnabled(false);
        // The same port is taken again, so that switching HTTP on goes straight back to waiting.
        QVERIFY(tcpHolder.listen(QHostAddress::Any, port));
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QString("contrôle HTTP : Port %1 occupé, nouvel essai toutes les 3 s").arg(port)));
        m_server->setHttpEnabled(true);
        m_server->setHttpEnabled(false);
        tcpHolder.close();
        // Longer than one retry period, with the port free: a retry that had outlived the
        // switch-off would bind it now and change the status.
        QTest::qWait(ControlServer::HttpRetryMs + 500);
        QCOMPARE(m_server->httpStatus(), QString("Arrêté"));
        QCOMPARE(m_server->httpBoundPort(), quint16(0));
    }

    // Values already in the store pass through the same port check as those set at run time. 70000
    // is kept and shown instead of being replaced by a default, and a text that is no number
    // counts as an invalid port.
    void storedSettingsTakenAsStored()
    {
        m_server.reset();
        hlr::test::StoredSettings s;
        s.setValue("ctl/oscOn", true);
        s.setValue("ctl/oscPort", 70000);
        s.setValue("ctl/httpOn", true);
        s.setValue("ctl/httpPort", "abc");
        ControlServer server(m_engine.get());
        QCOMPARE(server.oscPort(), 70000);
        QCOMPARE(server.oscStatus(), QString("Port invalide"));
        QCOMPARE(server.httpStatus(), QString("Port invalide"));
        QCOMPARE(server.lastEvent(), QString());
    }

    // --- Real clients ----------------------------------------------------------

    void realClients()
    {
        const QString oscsend = QStandardPaths::findExecutable("oscsend");
        const QString curl = QStandardPaths::findExecutable("curl");
        QVERIFY2(!oscsend.isEmpty() && !curl.isEmpty(), "oscsend (liblo-tools) and curl are needed");

        QProcess send;
        send.start(oscsend, {"127.0.0.1", QString::number(oscPort()), "/hlr/route", "ii", "2", "3"});
        // Blocking is fine here: oscsend expects no answer, and the datagram waits in the socket's
        // buffer until the event loop turns again.
        QVERIFY(send.waitForFinished(10000));
        QCOMPARE(send.exitCode(), 0);
        QTRY_COMPARE(m_server->lastEvent(), QString("OSC /hlr/route → OK"));
        QCOMPARE(outputSummary(1), QString("cam 10|on"));

        // curl waits for the answer while this event loop serves it.
        QProcess fetch;
        // waitForFinished() would stop the event loop that has to serve curl, and both would wait
        // for each other until the timeout. The spy waits while the loop runs.
        QSignalSpy finished(&fetch, &QProcess::finished);
        fetch.start(curl, {"-s", "-S", "--max-time", "10", QString("http://127.0.0.1:%1/api/state").arg(httpPort())});
        QVERIFY(finished.wait(15000));
        QCOMPARE(fetch.exitCode(), 0);
        // Compared with the state asked for afterwards, which is the same because reading the
        // state changes nothing.
        QCOMPARE(fetch.readAllStandardOutput(), http::toJson(m_server->state()));
        QVERIFY(fetch.readAllStandardOutput().isEmpty());
    }
};

HLR_TEST_MAIN(TestControlTransports)
#include "tst_controltransports.moc"
