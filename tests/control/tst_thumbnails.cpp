// GET /api/thumb over a real loopback socket: the JPEG of a tile's, a router
// input's and a router output's latest picture, read back with libjpeg-turbo;
// one picture made for many asking; the key; the pace of one client; and what
// a query may hold that must be refused.
#include "TestEnvironment.h"
#include "TestSender.h"

#include "control/ControlServer.h"
#include "control/ThumbnailService.h"
#include "multiviewer/Tile.h"
#include "ndi/NdiReceiver.h"
#include "router/RouterEngine.h"
#include "router/RouterOutput.h"
#include "threads/LoopThread.h"

#include <QElapsedTimer>
#include <QTcpSocket>

#include <turbojpeg.h>

#include <algorithm>
#include <memory>

namespace {

// One GET; the whole answer, head and body. The server runs on this thread:
// the client waits while the event loop turns.
QByteArray get(quint16 port, const QByteArray &target, const QByteArray &headers = {})
{
    QTcpSocket client;
    QByteArray received;
    bool done = false;
    QObject::connect(&client, &QTcpSocket::connected, &client, [&] {
        client.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "Connection: close\r\n\r\n");
    });
    QObject::connect(&client, &QTcpSocket::readyRead, &client, [&] { received += client.readAll(); });
    QObject::connect(&client, &QTcpSocket::disconnected, &client, [&] { done = true; });
    QObject::connect(&client, &QTcpSocket::errorOccurred, &client, [&] { done = true; });
    client.connectToHost(QHostAddress::LocalHost, port);
    QTest::qWaitFor([&] { return done; }, 10000);
    return received + client.readAll();
}

// Asks until a picture comes (a receiver connecting answers 404 meanwhile); the last answer.
QByteArray picture(quint16 port, const QByteArray &query)
{
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    while (!(answer = get(port, "/api/thumb?" + query)).startsWith("HTTP/1.1 200 OK\r\n") && !waited.hasExpired(10000))
        QTest::qWait(100);
    return answer;
}

QByteArray bodyOf(const QByteArray &answer) { return answer.mid(answer.indexOf("\r\n\r\n") + 4); }

struct Decoded
{
    QSize size;
    // The centre pixel.
    int r = -1, g = -1, b = -1;
};

Decoded decode(const QByteArray &jpeg)
{
    Decoded d;
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    const auto *bytes = reinterpret_cast<const unsigned char *>(jpeg.constData());
    if (tjDecompressHeader3(handle, bytes, jpeg.size(), &width, &height, &subsampling, &colourspace) == 0) {
        std::vector<unsigned char> rgb(size_t(width) * height * 3);
        if (tjDecompress2(handle, bytes, jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0) == 0) {
            d.size = QSize(width, height);
            const size_t at = (size_t(height / 2) * width + width / 2) * 3;
            d.r = rgb[at];
            d.g = rgb[at + 1];
            d.b = rgb[at + 2];
        }
    }
    tjDestroy(handle);
    return d;
}

// Red and blue, in limited-range BT.709 Y'CbCr.
constexpr uint8_t kRedY = 63, kRedCb = 102, kRedCr = 240;
constexpr uint8_t kBlueY = 32, kBlueCb = 240, kBlueCr = 118;

} // namespace

class TestThumbnails : public QObject
{
    Q_OBJECT

    std::unique_ptr<hlr::test::TestSender> m_source;
    std::unique_ptr<RouterEngine> m_router;
    std::unique_ptr<Tile> m_received;
    std::unique_ptr<Tile> m_empty;
    std::unique_ptr<ControlServer> m_control;
    quint16 m_port = 0;

    ThumbnailService &service() { return m_control->thumbnails(); }

    // Asks the service directly, as the listener does; the answers in order of arrival.
    std::shared_ptr<QList<QByteArray>> ask(const ThumbnailService::Params &params, const QString &client, int times)
    {
        auto answers = std::make_shared<QList<QByteArray>>();
        for (int i = 0; i < times; ++i)
            service().request(params, client, [answers](const QByteArray &answer) { answers->append(answer); });
        return answers;
    }

private slots:
    void initTestCase()
    {
        m_source = std::make_unique<hlr::test::TestSender>(QStringLiteral("Vignettes"));
        QVERIFY(m_source->isValid());
        m_source->repeatUyvy(1280, 720, kRedY, 40, 25, 1, kRedCb, kRedCr);
        m_router = std::make_unique<RouterEngine>();
        m_router->setDiscovered({m_source->name()});
        m_received = std::make_unique<Tile>(0);
        m_empty = std::make_unique<Tile>(1);
        // As the wall receives a tile it shows: at the lowest bandwidth, the reduced picture.
        m_received->receiver()->start(m_source->name(), false);
        m_control = std::make_unique<ControlServer>(m_router.get());
        service().setTiles({m_received.get(), m_empty.get()});
        m_control->useSystemChosenPorts(true);
        m_control->setHttpEnabled(true);
        m_port = m_control->httpBoundPort();
        QVERIFY2(m_port != 0, qPrintable(m_control->httpStatus()));
        QTRY_VERIFY_WITH_TIMEOUT(m_received->receiver()->connected(), 10000);
    }

    void cleanupTestCase()
    {
        m_control.reset();
        m_received.reset();
        m_empty.reset();
        m_router.reset();
        m_source.reset();
    }

    // The wall's tile from its reduced picture (640 wide), a router input and
    // output from the full one: each at most 480 wide, in its own shape and colour.
    void pictureOfEachTarget_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("tile") << QByteArray("tile=1");
        QTest::newRow("output") << QByteArray("out=1");
        QTest::newRow("input") << QByteArray("input=") + QUrl::toPercentEncoding(m_source->name());
    }
    void pictureOfEachTarget()
    {
        QFETCH(QByteArray, query);
        RouterOutput *output = m_router->outputAt(0);
        output->setSource(m_source->name());
        output->setEnabled(true);
        const QByteArray answer = picture(m_port, query);
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.left(300).constData());
        QVERIFY2(answer.contains("\r\nContent-Type: image/jpeg\r\n"), answer.left(300).constData());
        QVERIFY(answer.contains("\r\nCache-Control: no-store\r\n"));
        const Decoded picture = decode(bodyOf(answer));
        QCOMPARE(picture.size, QSize(480, 270));
        QVERIFY2(picture.r > 200 && picture.g < 60 && picture.b < 60,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(picture.r).arg(picture.g).arg(picture.b)));
        // Made on the program's own thread, never in Qt's shared pool.
        const std::vector<std::string> threads = LoopThread::processThreadNames();
        QVERIFY(std::find(threads.begin(), threads.end(), "hlr-thumbs") != threads.end());
    }

    // A picture made a moment ago of an output's source is not served once
    // the output shows another.
    void followsARoute()
    {
        hlr::test::TestSender blue(QStringLiteral("Vignettes bleues"));
        QVERIFY(blue.isValid());
        blue.repeatUyvy(640, 360, kBlueY, 40, 25, 1, kBlueCb, kBlueCr);
        m_router->setDiscovered({m_source->name(), blue.name()});
        RouterOutput *first = m_router->outputAt(0);
        first->setSource(m_source->name());
        first->setEnabled(true);
        // Already received for output 2: output 1 finds it connected at once.
        RouterOutput *second = m_router->outputAt(1);
        second->setSource(blue.name());
        second->setEnabled(true);
        QByteArray answer = picture(m_port, "out=2");
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.left(300).constData());
        QVERIFY(decode(bodyOf(answer)).b > 200);
        answer = picture(m_port, "out=1");
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.left(300).constData());
        QVERIFY(decode(bodyOf(answer)).r > 200);

        first->setSource(blue.name());
        QTest::qWait(1000 / ThumbnailService::PerClientPerSecond);
        answer = get(m_port, "/api/thumb?out=1");
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.left(300).constData());
        const Decoded picture = decode(bodyOf(answer));
        QCOMPARE(picture.size, QSize(480, 270));
        QVERIFY2(picture.b > 200 && picture.r < 60,
                 qPrintable(QStringLiteral("%1 %2 %3").arg(picture.r).arg(picture.g).arg(picture.b)));

        second->setEnabled(false);
        first->setSource(m_source->name());
        m_router->setDiscovered({m_source->name()});
    }

    // Four panels asking at once cost one picture; within the second, none more.
    void onePictureForMany()
    {
        const ThumbnailService::Params tile{{QStringLiteral("tile"), QStringLiteral("1")}};
        // A picture older than a second: the next ask makes one.
        QTest::qWait(ThumbnailService::FreshMs + 50);
        const quint64 before = service().encodedCount();
        QList<std::shared_ptr<QList<QByteArray>>> panels;
        for (int i = 0; i < 4; ++i)
            panels.append(ask(tile, QStringLiteral("192.0.2.%1").arg(i + 1), 1));
        for (const auto &answers : panels) {
            QTRY_COMPARE_WITH_TIMEOUT(answers->size(), 1, 5000);
            QVERIFY(answers->first().startsWith("HTTP/1.1 200 OK\r\n"));
        }
        QCOMPARE(service().encodedCount(), before + 1);
        const auto again = ask(tile, QStringLiteral("192.0.2.9"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(again->size(), 1, 5000);
        QCOMPARE(bodyOf(again->first()), bodyOf(panels.first()->first()));
    }

    // One client asking too often for one picture is told to wait; another is not.
    void paceOfOneClient()
    {
        const ThumbnailService::Params tile{{QStringLiteral("tile"), QStringLiteral("1")}};
        const auto hasty = ask(tile, QStringLiteral("198.51.100.1"), ThumbnailService::PerClientPerSecond + 1);
        QTRY_COMPARE_WITH_TIMEOUT(hasty->size(), ThumbnailService::PerClientPerSecond + 1, 5000);
        const qsizetype refused = std::count_if(hasty->cbegin(), hasty->cend(), [](const QByteArray &a) {
            return a.startsWith("HTTP/1.1 429 Too Many Requests\r\n") && a.contains("\r\nRetry-After: 1\r\n");
        });
        QCOMPARE(refused, 1);
        const auto other = ask(tile, QStringLiteral("198.51.100.2"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(other->size(), 1, 5000);
        QVERIFY(other->first().startsWith("HTTP/1.1 200 OK\r\n"));
    }

    // A flood of made-up names answers 404 each and leaves no pace behind
    // that would turn the next client away.
    void madeUpNamesTakeNoPlace()
    {
        for (int i = 0; i <= ThumbnailService::MaxClients; ++i) {
            const auto answers =
                ask({{QStringLiteral("input"), QStringLiteral("Inventée %1").arg(i)}}, QStringLiteral("192.0.2.66"), 1);
            QVERIFY(answers->value(0).startsWith("HTTP/1.1 404 "));
        }
        const auto next = ask({{QStringLiteral("tile"), QStringLiteral("1")}}, QStringLiteral("203.0.113.7"), 1);
        QTRY_COMPARE_WITH_TIMEOUT(next->size(), 1, 5000);
        QVERIFY2(next->first().startsWith("HTTP/1.1 200 OK\r\n"), next->first().left(200).constData());
    }

    // A picture only reads: a browser may show it outside the panel, as it may read the state.
    void whoMayAsk()
    {
        const QByteArray browser = get(m_port, "/api/thumb?tile=1", "User-Agent: Mozilla/5.0\r\n");
        QVERIFY2(browser.startsWith("HTTP/1.1 200 OK\r\n"), browser.left(300).constData());
        m_control->setHttpKey(QStringLiteral("s3cret"));
        QVERIFY(get(m_port, "/api/thumb?tile=1").startsWith("HTTP/1.1 401 "));
        QVERIFY(get(m_port, "/api/thumb?tile=1&key=wrong").startsWith("HTTP/1.1 401 "));
        const QByteArray answer = get(m_port, "/api/thumb?tile=1", "Authorization: Bearer s3cret\r\n");
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.left(300).constData());
        m_control->setHttpKey(QString());
    }

    // Clients that go before their picture is made: nothing is written to
    // them, and the picture still reaches whoever stays.
    void clientsGoneMeanwhile()
    {
        QTest::qWait(ThumbnailService::FreshMs + 50);
        const quint64 before = service().encodedCount();
        // Each sends its request and goes before the server, on this thread, reads it.
        for (int i = 0; i < 3; ++i) {
            QTcpSocket client;
            client.connectToHost(QHostAddress::LocalHost, m_port);
            QVERIFY(client.waitForConnected(5000));
            client.write("GET /api/thumb?tile=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QVERIFY(client.waitForBytesWritten(5000));
            client.close();
        }
        QTRY_VERIFY_WITH_TIMEOUT(service().encodedCount() > before, 5000);
        const QByteArray answer = get(m_port, "/api/thumb?tile=1");
        QVERIFY2(answer.startsWith("HTTP/1.1 200 OK\r\n"), answer.left(300).constData());
    }

    // What a query may carry: each refused with its French text, the program unharmed.
    void refused_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QString>("error");
        const QString tiles = QStringLiteral("tuile invalide (1–2)");
        QTest::newRow("tile with no source")
            << QByteArray("tile=2") << QByteArray("404") << "aucune image pour la tuile 2";
        QTest::newRow("output not routed")
            << QByteArray("out=2") << QByteArray("404") << "aucune image pour la sortie 2";
        QTest::newRow("unknown input") << QByteArray("input=Inconnue%20(Cam)") << QByteArray("404")
                                       << "aucune image pour cette entrée (elle n'est pas reçue)";
        QTest::newRow("input of control bytes") << QByteArray("input=%00%FF%0A") << QByteArray("404")
                                                << "aucune image pour cette entrée (elle n'est pas reçue)";
        QTest::newRow("tile 0") << QByteArray("tile=0") << QByteArray("400") << tiles;
        QTest::newRow("tile beyond the wall") << QByteArray("tile=3") << QByteArray("400") << tiles;
        QTest::newRow("negative") << QByteArray("tile=-1") << QByteArray("400") << tiles;
        QTest::newRow("huge") << QByteArray("tile=99999999999999999999") << QByteArray("400") << tiles;
        QTest::newRow("not a number") << QByteArray("tile=un") << QByteArray("400") << tiles;
        QTest::newRow("fraction") << QByteArray("tile=1.5") << QByteArray("400") << tiles;
        QTest::newRow("empty") << QByteArray("tile=") << QByteArray("400") << tiles;
        QTest::newRow("output beyond") << QByteArray("out=17") << QByteArray("400")
                                       << QStringLiteral("sortie invalide (1–%1)").arg(m_router->outputCount());
        const QString one = QStringLiteral("donnez tile=N, input=NOM ou out=N (un seul)");
        QTest::newRow("nothing") << QByteArray("") << QByteArray("400") << one;
        QTest::newRow("two targets") << QByteArray("tile=1&out=1") << QByteArray("400") << one;
        const QString name = QStringLiteral("nom d'entrée vide ou trop long (1024 caractères au plus)");
        QTest::newRow("empty name") << QByteArray("input=") << QByteArray("400") << name;
        QTest::newRow("very long name") << "input=" + QByteArray(1025, 'A') << QByteArray("400") << name;
        QTest::newRow("very long encoded name")
            << "input=" + QByteArray(1025, 'x').toPercentEncoding("", "x") << QByteArray("400") << name;
    }
    void refused()
    {
        QFETCH(QByteArray, query);
        QFETCH(QByteArray, status);
        QFETCH(QString, error);
        const QByteArray answer = get(m_port, "/api/thumb?" + query);
        QVERIFY2(answer.startsWith("HTTP/1.1 " + status + ' '), answer.left(300).constData());
        const QJsonObject reply = QJsonDocument::fromJson(bodyOf(answer)).object();
        QCOMPARE(reply.value(QStringLiteral("ok")).toBool(true), false);
        QCOMPARE(reply.value(QStringLiteral("error")).toString(), error);
    }

    // Once no one asks, the receivers keep no picture for the panel.
    void tapsLetGo()
    {
        QVERIFY(service().tapsHeld() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(service().tapsHeld(), 0, ThumbnailService::HoldMs + 5000);
        QCOMPARE(m_received->receiver()->frameTapCount(), 0);
    }
};

HLR_TEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
