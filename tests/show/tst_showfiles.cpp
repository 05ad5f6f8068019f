#include "TestEnvironment.h"

#include "app/AppController.h"
#include "app/HeadlessRouter.h"
#include "branding/Logos.h"
#include "multiviewer/NamedLayouts.h"
#include "multiviewer/Tile.h"
#include "router/RouterOutput.h"
#include "settings/DocumentStore.h"
#include "show/ShowApplier.h"

#include <QImage>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <memory>
#include <zlib.h>

namespace {

// Every stored setting, but those no show carries (where the window was, the
// access key). The wall's shares are compared as the wall reads them: a recall
// writes out equal shares that a fresh store leaves unwritten.
QVariantMap storedSettings()
{
    hlr::test::StoredSettings s;
    QVariantMap all;
    for (const QString &key : s.allKeys()) {
        if (key.startsWith(QLatin1String("ctl/httpKey")) || key.startsWith(QLatin1String("window"))
            || key.startsWith(QLatin1String("viewer/")) || key.startsWith(QLatin1String("audio"))
            || key.startsWith(QLatin1String("grid/colFr")) || key.startsWith(QLatin1String("grid/rowFr")))
            continue;
        all.insert(key, s.value(key));
    }
    return all;
}

void clearStore()
{
    hlr::test::StoredSettings().clear();
    for (const char *kind : {"layouts", "show"})
        QDir(DocumentStore(QLatin1String(kind)).folder()).removeRecursively();
    QDir(logos::directory()).removeRecursively();
}

QString logoFile(const QTemporaryDir &dir, const QColor &color)
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(color);
    const QString path = dir.filePath(color.name().mid(1) + QStringLiteral(".png"));
    image.save(path);
    return path;
}

// A PNG whose header claims `width` × `height`, with a valid header checksum.
QByteArray pngClaiming(quint32 width, quint32 height)
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const auto put = [&png](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = char((v >> (24 - 8 * i)) & 0xff);
    };
    put(16, width);
    put(20, height);
    put(29, quint32(crc32(0, reinterpret_cast<const Bytef *>(png.constData() + 12), 17)));
    return png;
}

QByteArray edited(const QByteArray &json, const std::function<void(QJsonObject &)> &edit)
{
    QJsonObject root = QJsonDocument::fromJson(json).object();
    edit(root);
    return QJsonDocument(root).toJson();
}

// Sets a member of a nested object, path "router/count".
void setAt(QJsonObject &root, const QStringList &path, const QJsonValue &value)
{
    if (path.size() == 1) {
        root.insert(path.first(), value);
        return;
    }
    QJsonObject inner = root.value(path.first()).toObject();
    setAt(inner, path.mid(1), value);
    root.insert(path.first(), inner);
}

} // namespace

// Show files: the set-up taken whole, checked whole, and put back whole.
class TestShowFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_files;

    // A set-up touching every part a show holds.
    void setUp(AppController &app)
    {
        RouterEngine *router = app.router();
        router->setOutputCount(4);
        router->outputAt(0)->setName("Régie");
        router->outputAt(0)->setSource("CAM (Caméra 2)");
        router->outputAt(0)->setEnabled(true);
        router->outputAt(1)->setFallbackSource("PC (Secours)");
        router->outputAt(1)->setFallbackMode("source");
        router->outputAt(2)->setLocked(true);
        router->saveScene("Ouverture");
        router->outputAt(0)->setSource("CAM (Caméra 4)");
        router->saveScene("Final");
        app.control()->setOscPort(9100);
        app.network()->setGroups("regie, plateau");
        app.layout()->setPreset(3, 3);
        app.layout()->setColFr({0.5, 0.25, 0.25});
        app.assign(0, "CAM (Caméra 2)");
        app.slotAt(0)->setAlias("Plateau");
        app.slotAt(4)->setShowClock(true);
        app.slotAt(2)->setTslIndex(7);
        QCOMPARE(app.namedLayouts()->save("Répétition"), QString());
        app.brand()->setProjectName("Gala 2027");
        app.brand()->setTitleSize(50);
        app.brand()->setCompanyLogo(QUrl::fromLocalFile(logoFile(m_files, Qt::blue)));
    }

private slots:
    void init() { clearStore(); }

    // Saved, then loaded on an empty store: the same remote state, the same
    // stored settings and layouts.
    void roundTrip()
    {
        QByteArray saved;
        QVariantMap state;
        QVariantMap settings;
        QList<NamedLayout> layouts;
        {
            AppController app;
            setUp(app);
            saved = app.shows()->capture().toJson();
            state = app.control()->commands().execute("state", {});
            settings = storedSettings();
            settings.insert("wall shares", QVariantList{app.layout()->colFr(), app.layout()->rowFr()});
            for (int i = 0; i < app.namedLayouts()->count(); ++i)
                layouts.append(app.namedLayouts()->at(i));
        }
        QVERIFY(!saved.contains("httpKey"));
        clearStore();
        AppController app;
        QString error;
        const std::optional<QStringList> changes = app.shows()->load(saved, &error);
        QVERIFY2(changes, qPrintable(error));
        QVERIFY2(changes->contains("Mur : 2 × 2 → 3 × 3"), qPrintable(changes->join('\n')));
        QVERIFY2(changes->contains("Sortie 1 : aucune → CAM (Caméra 4) (absente)"), qPrintable(changes->join('\n')));
        QVERIFY2(changes->contains("2 scènes ajoutées"), qPrintable(changes->join('\n')));
        QCOMPARE(app.control()->commands().execute("state", {}), state);
        QVariantMap after = storedSettings();
        after.insert("wall shares", QVariantList{app.layout()->colFr(), app.layout()->rowFr()});
        for (auto it = settings.cbegin(); it != settings.cend(); ++it)
            QVERIFY2(after.value(it.key()) == it.value(), qPrintable(it.key()));
        QStringList added;
        for (auto it = after.cbegin(); it != after.cend(); ++it) {
            if (!settings.contains(it.key()))
                added.append(it.key() + '=' + it.value().toString());
        }
        QVERIFY2(added.isEmpty(), qPrintable(added.join(' ')));
        QCOMPARE(app.namedLayouts()->count(), layouts.size());
        for (int i = 0; i < app.namedLayouts()->count(); ++i)
            QVERIFY(app.namedLayouts()->at(i) == layouts.at(i));
        QCOMPARE(app.shows()->capture().toJson(), saved);
        QVERIFY(app.shows()->differences(*ShowDocument::fromJson(saved)).isEmpty());
    }

    // A show saved by the window loads in the headless router; its wall parts are left aside.
    void windowShowInHeadlessRouter()
    {
        QByteArray saved;
        QVariant groups;
        {
            AppController app;
            setUp(app);
            saved = app.shows()->capture().toJson();
            groups = hlr::test::StoredSettings().value("ndi/groups");
        }
        clearStore();
        HeadlessRouter headless;
        QString error;
        QVERIFY2(headless.shows()->load(saved, &error), qPrintable(error));
        QCOMPARE(headless.router()->outputCount(), 4);
        QCOMPARE(headless.router()->outputAt(0)->source(), QString("CAM (Caméra 4)"));
        QCOMPARE(headless.router()->outputAt(1)->fallbackMode(), QString("source"));
        QVERIFY(headless.router()->outputAt(2)->locked());
        QCOMPARE(headless.router()->scenes().size(), 2);
        QCOMPARE(hlr::test::StoredSettings().value("ndi/groups"), groups);
        QCOMPARE(hlr::test::StoredSettings().value("grid/cols", 2).toInt(), 2);
        QVERIFY(!hlr::test::StoredSettings().contains("brand/project"));
    }

    void damagedDocumentsChangeNothing_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("message");
        AppController app;
        setUp(app);
        const QByteArray good = app.shows()->capture().toJson();
        QTest::newRow("truncated") << good.first(good.size() / 2) << "fichier endommagé";
        QTest::newRow("empty") << QByteArray() << "fichier endommagé";
        QTest::newRow("no format") << edited(good, [](QJsonObject &o) { o.remove("format"); }) << "format";
        QTest::newRow("future version") << edited(good, [](QJsonObject &o) { o.insert("format", 2); })
                                        << "version plus récente";
        QTest::newRow("count as text")
            << edited(good, [](QJsonObject &o) { setAt(o, {"router", "count"}, "4"); }) << "router.count";
        QTest::newRow("count out of range")
            << edited(good, [](QJsonObject &o) { setAt(o, {"router", "count"}, 17); }) << "router.count";
        QTest::newRow("name too long")
            << edited(good,
                      [](QJsonObject &o) {
                          QJsonObject router = o.value("router").toObject();
                          QJsonArray outputs = router.value("outputs").toArray();
                          QJsonObject first = outputs.at(0).toObject();
                          first.insert("name", QString(300, 'x'));
                          outputs.replace(0, first);
                          router.insert("outputs", outputs);
                          o.insert("router", router);
                      })
            << "router.outputs[0].name";
        QTest::newRow("huge scene count")
            << edited(good,
                      [](QJsonObject &o) {
                          QJsonArray scenes;
                          for (int i = 0; i < 1000; ++i)
                              scenes.append(QJsonObject{{"name", "s"}, {"outputs", QJsonArray()}});
                          setAt(o, {"router", "scenes"}, scenes);
                      })
            << "router.scenes";
        QTest::newRow("too many outputs")
            << edited(good,
                      [](QJsonObject &o) {
                          QJsonArray outputs = o.value("router").toObject().value("outputs").toArray();
                          outputs.append(outputs.at(0));
                          setAt(o, {"router", "outputs"}, outputs);
                      })
            << "router.outputs";
        QTest::newRow("bad wall")
            << edited(good, [](QJsonObject &o) { setAt(o, {"wall", "cols"}, 40); }) << "wall";
        QTest::newRow("port out of range")
            << edited(good, [](QJsonObject &o) { setAt(o, {"control", "httpPort"}, 70000); }) << "control.httpPort";
        QTest::newRow("logo not base64")
            << edited(good, [](QJsonObject &o) { setAt(o, {"branding", "companyLogo"}, "@@@"); }) << "base64";
        QTest::newRow("logo bomb")
            << edited(good,
                      [](QJsonObject &o) {
                          setAt(o, {"branding", "clientLogo"},
                                QString::fromLatin1(pngClaiming(100000, 100000).toBase64()));
                      })
            << "branding.clientLogo";
        QTest::newRow("oversized") << edited(good, [](QJsonObject &o) { o.insert("pad", QString(9 << 20, 'x')); })
                                   << "trop grand";
    }

    void damagedDocumentsChangeNothing()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, message);
        clearStore();
        AppController app;
        app.router()->outputAt(0)->setSource("Ancienne");
        const QVariantMap before = storedSettings();
        const QByteArray show = app.shows()->capture().toJson();
        QString error;
        QVERIFY(!app.shows()->load(document, &error));
        QVERIFY2(error.contains(message), qPrintable(error));
        QCOMPARE(storedSettings(), before);
        QCOMPARE(app.shows()->capture().toJson(), show);
        QVERIFY(!DocumentStore("show").contains(1));
    }

    // A load cut short by a kill is finished at the next start.
    void interruptedLoadFinishedAtStart()
    {
        QByteArray saved;
        {
            HeadlessRouter headless;
            headless.router()->outputAt(5)->setName("Écran géant");
            saved = headless.shows()->capture().toJson();
        }
        clearStore();
        QVERIFY(DocumentStore("show").write(1, saved));
        HeadlessRouter headless;
        QCOMPARE(headless.router()->outputAt(5)->name(), QString("Écran géant"));
        QVERIFY(!DocumentStore("show").contains(1));
    }

    // `halvaro --headless --show FILE`: a refused file ends it with code 2 and
    // changes nothing; a good one is loaded before it serves.
    void commandLine()
    {
        QByteArray good;
        {
            HeadlessRouter headless;
            headless.router()->outputAt(0)->setName("Plateau A");
            good = headless.shows()->capture().toJson();
        }
        clearStore();
        hlr::test::StoredSettings().setValue("router/0/name", "Avant");
        hlr::test::StoredSettings().sync();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "JOURNAL_STREAM"})
            env.remove(QLatin1String(name));
        const auto run = [&](const QByteArray &document, bool stopOnLoad) {
            const QString path = m_files.filePath("cli.halvaro-show");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(document) != document.size())
                return std::pair<int, QByteArray>(-1, "cannot write");
            file.close();
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(hlr::test::binDir() + "/halvaro", {"--headless", "--show", path});
            QByteArray log;
            QElapsedTimer clock;
            clock.start();
            while (process.state() != QProcess::NotRunning && !clock.hasExpired(20000)) {
                process.waitForFinished(200);
                log += process.readAllStandardError();
                if (stopOnLoad && log.contains("spectacle chargé"))
                    process.terminate();
            }
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(5000);
            }
            log += process.readAllStandardError();
            return std::pair<int, QByteArray>(process.exitCode(), log);
        };
        const auto [refusedCode, refusedLog] = run(edited(good, [](QJsonObject &o) { o.insert("format", 9); }), false);
        QCOMPARE(refusedCode, 2);
        QVERIFY2(refusedLog.contains("spectacle refusé"), refusedLog.constData());
        hlr::test::StoredSettings().sync();
        QCOMPARE(hlr::test::StoredSettings().value("router/0/name").toString(), QString("Avant"));
        const auto [code, log] = run(good, true);
        QVERIFY2(log.contains("spectacle chargé"), log.constData());
        QCOMPARE(code, 0);
        hlr::test::StoredSettings().sync();
        QCOMPARE(hlr::test::StoredSettings().value("router/0/name").toString(), QString("Plateau A"));
    }

    // GET /api/show answers the document, POST /api/show with it as the body loads it.
    void overHttp()
    {
        HeadlessRouter headless;
        headless.control()->useSystemChosenPorts(true);
        headless.control()->setHttpEnabled(true);
        const quint16 port = headless.control()->httpBoundPort();
        QVERIFY(port != 0);
        const auto exchange = [port](const QByteArray &request) {
            QTcpSocket client;
            client.connectToHost(QHostAddress::LocalHost, port);
            if (!client.waitForConnected(5000))
                return QByteArray("not connected");
            client.write(request);
            QByteArray received;
            QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
            QSignalSpy closed(&client, &QTcpSocket::disconnected);
            closed.wait(15000);
            return received + client.readAll();
        };
        const QByteArray answer = exchange("GET /api/show HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const QByteArray body = answer.mid(answer.indexOf("\r\n\r\n") + 4);
        const std::optional<ShowDocument> show = ShowDocument::fromJson(body);
        QVERIFY2(show, answer.constData());
        ShowDocument changed = *show;
        changed.outputs[2].source = "CAM (Caméra 4)";
        const QByteArray document = changed.toJson();
        const QByteArray reply = exchange("POST /api/show HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                                          + QByteArray::number(document.size()) + "\r\n\r\n" + document);
        QVERIFY2(reply.contains("200 OK"), reply.constData());
        QVERIFY2(reply.contains("Sortie 3 : aucune → CAM (Caméra 4) (absente)"), reply.constData());
        QCOMPARE(headless.router()->outputAt(2)->source(), QString("CAM (Caméra 4)"));
        const QByteArray refused = exchange("POST /api/show HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 5\r\n\r\n{\"a\":");
        QVERIFY2(refused.contains("400"), refused.constData());
        const QByteArray tooLong = exchange("POST /api/show HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 99999999\r\n\r\n");
        QVERIFY2(tooLong.contains("corps trop long"), tooLong.constData());
        // With a key set, neither form runs without it, and a body without it is never read.
        headless.control()->setHttpKey("cle-de-regie");
        changed.outputs[2].source = "CAM (Caméra 5)";
        const QByteArray other = changed.toJson();
        const QByteArray post = "POST /api/show HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: "
                                + QByteArray::number(other.size()) + "\r\n";
        QVERIFY(exchange("GET /api/show HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").contains("401"));
        QVERIFY(exchange(post + "\r\n" + other).contains("401"));
        QCOMPARE(headless.router()->outputAt(2)->source(), QString("CAM (Caméra 4)"));
        const QByteArray keyed = exchange(post + "Authorization: Bearer cle-de-regie\r\n\r\n" + other);
        QVERIFY2(keyed.contains("200 OK"), keyed.constData());
        QVERIFY(!keyed.contains("cle-de-regie"));
        QCOMPARE(headless.router()->outputAt(2)->source(), QString("CAM (Caméra 5)"));
    }
};

HLR_TEST_MAIN(TestShowFiles)
#include "tst_showfiles.moc"
