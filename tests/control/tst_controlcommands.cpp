// The command interpreter shared by OSC and HTTP, source resolution and the
// state document, against a real router engine and its real outputs.
#include "TestEnvironment.h"
#include "RouterTestKit.h"

#include "control/ControlServer.h"
#include "control/HttpWire.h"
#include "ndi/NdiReceiver.h"
#include "router/RouterEngine.h"
#include "router/RouterOutput.h"

#include <QSettings>

#include <cmath>
#include <memory>

namespace {

const QStringList kInputs{"Arena", "Cam 2", "cam 10"};

struct Rig
{
    explicit Rig(const QStringList &inputs = kInputs) { engine.setDiscovered(inputs); }
    RouterEngine engine;
    ControlServer server{&engine};
};

// "command?key=value&key=value": no decoding; a key without "=" has an empty value.
std::pair<QString, ControlServer::Params> request(const QString &text)
{
    const qsizetype q = text.indexOf(u'?');
    ControlServer::Params params;
    if (q >= 0) {
        for (const QString &pair : text.mid(q + 1).split(u'&', Qt::SkipEmptyParts)) {
            const qsizetype eq = pair.indexOf(u'=');
            params.insert(pair.left(eq < 0 ? pair.size() : eq), eq < 0 ? QString() : pair.mid(eq + 1));
        }
    }
    return {q < 0 ? text : text.left(q), params};
}

QVariantMap run(ControlServer &server, const QString &text)
{
    const auto [command, params] = request(text);
    return server.execute(command, params);
}

QString json(const QVariantMap &reply) { return QString::fromUtf8(http::toJson(reply)); }

// "source|on|fallback mode|fallback source" for each of the first n outputs.
QString outputs(const RouterEngine &engine, int n = 3)
{
    QStringList list;
    for (int i = 0; i < n; ++i) {
        const RouterOutput *o = engine.outputAt(i);
        list.append(
            QStringList{o->source(), o->enabled() ? "on" : "off", o->fallbackMode(), o->fallbackSource()}.join(u'|'));
    }
    return list.join(QStringLiteral("; "));
}

const QString kFresh = QStringLiteral("|off|black|; |off|black|; |off|black|");

} // namespace

class TestControlCommands : public QObject
{
    Q_OBJECT

private slots:
    void init() { hlr::test::StoredSettings().clear(); }

    void resolveSource_data()
    {
        QTest::addColumn<QStringList>("inputs");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("ok");

        // clang-format off
        QTest::newRow("row number") << kInputs << "#2" << "Cam 2" << true;
        QTest::newRow("first row") << kInputs << "#1" << "Arena" << true;
        QTest::newRow("fragment, first in list order") << kInputs << "cam" << "Cam 2" << true;
        QTest::newRow("other case") << kInputs << "CAM 10" << "cam 10" << true;
        QTest::newRow("trimmed exact") << kInputs << "  Cam 2 " << "Cam 2" << true;
        QTest::newRow("row past the end is text") << kInputs << "#4" << "" << false;
        QTest::newRow("row 0 is text") << kInputs << "#0" << "" << false;
        QTest::newRow("not a row") << kInputs << "#abc" << "" << false;
        QTest::newRow("unknown") << kInputs << "xyz" << "" << false;
        QTest::newRow("none, spaced") << kInputs << " none " << "" << true;
        QTest::newRow("aucune") << kInputs << "Aucune" << "" << true;
        QTest::newRow("off") << kInputs << "OFF" << "" << true;
        QTest::newRow("dash") << kInputs << "-" << "" << true;
        QTest::newRow("empty") << kInputs << "" << "" << true;
        QTest::newRow("blank") << kInputs << "   " << "" << true;
        QTest::newRow("exact beats an earlier fragment") << QStringList{"A Cam", "Cam"} << "Cam" << "Cam" << true;
        QTest::newRow("exact is case-sensitive") << QStringList{"A Cam", "Cam"} << "cam" << "A Cam" << true;
        QTest::newRow("row beats a name holding the text") << QStringList{"Studio #1", "Arena"} << "#1" << "Arena"
                                                           << true;
        QTest::newRow("invalid row matched as a name") << QStringList{"Arena", "Studio #3"} << "#3" << "Studio #3"
                                                       << true;
        QTest::newRow("no inputs") << QStringList{} << "#1" << "" << false;
        // clang-format on
    }
    void resolveSource()
    {
        QFETCH(QStringList, inputs);
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QFETCH(bool, ok);
        Rig rig(inputs);
        bool resolved = !ok;
        QCOMPARE(rig.server.resolveSource(text, &resolved), expected);
        QCOMPARE(resolved, ok);
    }

    void outputRule_data()
    {
        QTest::addColumn<QString>("command");
        const QStringList outs{
            "out=9", "out=0", "out=-1", "out=abc", "out=", "", "out= 2", "out=2147483649", "out=1.0", "out=0x1"};
        for (const char *cmd : {"route?source=#1", "enable?on=1", "fallback?mode=bars", "view?source=#1"}) {
            for (const QString &out : outs) {
                // "view" without a number looks at the source instead.
                if (QString(cmd).startsWith("view") && (out.isEmpty() || out == "out="))
                    continue;
                const QString text = cmd + (out.isEmpty() ? "" : "&" + out);
                // clang-format off
                QTest::newRow(qPrintable(text)) << text;
                // clang-format on
            }
        }
    }
    void outputRule()
    {
        QFETCH(QString, command);
        Rig rig;
        QCOMPARE(json(run(rig.server, command)), QString("{\"error\":\"sortie invalide (1–8)\",\"ok\":false}"));
        QCOMPARE(outputs(rig.engine), kFresh);
        QCOMPARE(rig.engine.viewerKind(), QString());
    }

    void rangeFollowsTheCount()
    {
        Rig rig;
        rig.engine.setOutputCount(3);
        QCOMPARE(json(run(rig.server, "enable?out=4")), QString("{\"error\":\"sortie invalide (1–3)\",\"ok\":false}"));
        QCOMPARE(run(rig.server, "enable?out=3").value("ok").toBool(), true);
    }

    void commands_data()
    {
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("after");

        const QString on1 = "Arena|on|black|; |off|black|; |off|black|";

        // clang-format off
        QTest::newRow("route without source disconnects, keeps on")
            << QStringList{"route?out=2&source=#1"} << "route?out=2"
            << R"({"enabled":true,"ok":true,"out":2,"source":""})" << "|off|black|; |on|black|; |off|black|";
        QTest::newRow("route with enable=0 leaves it off")
            << QStringList{} << "route?out=1&source=cam&enable=0"
            << R"({"enabled":false,"ok":true,"out":1,"source":"Cam 2"})" << "Cam 2|off|black|; |off|black|; |off|black|";
        QTest::newRow("route switches on by default")
            << QStringList{} << "route?out=1&source=cam" << R"({"enabled":true,"ok":true,"out":1,"source":"Cam 2"})"
            << "Cam 2|on|black|; |off|black|; |off|black|";
        QTest::newRow("route enable=OFF") << QStringList{} << "route?out=1&source=#1&enable=OFF"
                                          << R"({"enabled":false,"ok":true,"out":1,"source":"Arena"})"
                                          << "Arena|off|black|; |off|black|; |off|black|";
        QTest::newRow("route enable=False") << QStringList{} << "route?out=1&source=#1&enable=False"
                                            << R"({"enabled":false,"ok":true,"out":1,"source":"Arena"})"
                                            << "Arena|off|black|; |off|black|; |off|black|";
        QTest::newRow("route enable=no switches on") << QStringList{} << "route?out=1&source=#1&enable=no"
                                                     << R"({"enabled":true,"ok":true,"out":1,"source":"Arena"})" << on1;
        QTest::newRow("route never switches off")
            << QStringList{"route?out=1&source=#2"} << "route?out=1&source=#1&enable=0"
            << R"({"enabled":true,"ok":true,"out":1,"source":"Arena"})" << on1;
        QTest::newRow("route to none keeps on")
            << QStringList{"route?out=1&source=#1"} << "route?out=1&source=Aucune"
            << R"({"enabled":true,"ok":true,"out":1,"source":""})" << "|on|black|; |off|black|; |off|black|";
        QTest::newRow("route to an unknown source, text as given")
            << QStringList{} << "route?out=1&source= xyz " << R"({"error":"source inconnue :  xyz ","ok":false})"
            << kFresh;
        QTest::newRow("route to row 4 of 3") << QStringList{"route?out=3&source=#3"} << "route?out=3&source=#4"
                                             << R"({"error":"source inconnue : #4","ok":false})"
                                             << "|off|black|; |off|black|; cam 10|on|black|";

        QTest::newRow("enable on=YES") << QStringList{} << "enable?out=2&on=YES"
                                       << R"({"enabled":true,"ok":true,"out":2})"
                                       << "|off|black|; |on|black|; |off|black|";
        QTest::newRow("enable on=2 switches off") << QStringList{"enable?out=2&on=1"} << "enable?out=2&on=2"
                                                  << R"({"enabled":false,"ok":true,"out":2})" << kFresh;
        QTest::newRow("enable on= switches off") << QStringList{"enable?out=2&on=1"} << "enable?out=2&on="
                                                 << R"({"enabled":false,"ok":true,"out":2})" << kFresh;
        QTest::newRow("enable toggles on") << QStringList{} << "enable?out=2"
                                           << R"({"enabled":true,"ok":true,"out":2})"
                                           << "|off|black|; |on|black|; |off|black|";
        QTest::newRow("enable toggles off") << QStringList{"enable?out=2&on=true"} << "enable?out=2&on=Toggle"
                                            << R"({"enabled":false,"ok":true,"out":2})" << kFresh;

        QTest::newRow("fallback mode=BARS") << QStringList{} << "fallback?out=1&mode=BARS"
                                            << R"({"mode":"bars","ok":true,"out":1})"
                                            << "|off|bars|; |off|black|; |off|black|";
        QTest::newRow("fallback to a source row") << QStringList{} << "fallback?out=2&mode=source&source=#3"
                                                  << R"({"mode":"source","ok":true,"out":2})"
                                                  << "|off|black|; |off|source|cam 10; |off|black|";
        QTest::newRow("fallback source as a name fragment") << QStringList{} << "fallback?out=1&mode=source&source=2"
                                                            << R"({"mode":"source","ok":true,"out":1})"
                                                            << "|off|source|Cam 2; |off|black|; |off|black|";
        QTest::newRow("fallback none keeps the source")
            << QStringList{"fallback?out=1&mode=source&source=#3"} << "fallback?out=1&mode=none"
            << R"({"mode":"none","ok":true,"out":1})" << "|off|none|cam 10; |off|black|; |off|black|";
        QTest::newRow("fallback to an unknown source")
            << QStringList{"fallback?out=1&mode=bars"} << "fallback?out=1&mode=source&source=xyz"
            << R"({"error":"source de repli inconnue","ok":false})" << "|off|bars|; |off|black|; |off|black|";
        QTest::newRow("fallback to no source") << QStringList{} << "fallback?out=1&mode=source&source=none"
                                               << R"({"error":"source de repli inconnue","ok":false})" << kFresh;
        QTest::newRow("fallback source missing") << QStringList{} << "fallback?out=1&mode=source"
                                                 << R"({"error":"source de repli inconnue","ok":false})" << kFresh;
        QTest::newRow("fallback unknown mode") << QStringList{} << "fallback?out=1&mode=grey&source=#1"
                                               << R"({"error":"mode : none | black | bars | source","ok":false})"
                                               << kFresh;
        QTest::newRow("fallback without mode") << QStringList{} << "fallback?out=1"
                                               << R"({"error":"mode : none | black | bars | source","ok":false})"
                                               << kFresh;

        QTest::newRow("view an output") << QStringList{} << "view?out=3"
                                        << R"({"ok":true,"viewer":{"target":"output: 3"}})" << kFresh;
        QTest::newRow("view: out wins over source") << QStringList{} << "view?out=2&source=#1"
                                                    << R"({"ok":true,"viewer":{"target":"output: 2"}})" << kFresh;
        QTest::newRow("view an input") << QStringList{} << "view?source=#1"
                                       << R"({"ok":true,"viewer":{"target":"input: Arena"}})" << kFresh;
        QTest::newRow("view with an empty out closes") << QStringList{"view?out=2"} << "view?out="
                                                       << R"({"ok":true,"viewer":{"target":"none"}})" << kFresh;
        QTest::newRow("view none closes") << QStringList{"view?out=2"} << "view?source=none"
                                          << R"({"ok":true,"viewer":{"target":"none"}})" << kFresh;
        QTest::newRow("view alone closes") << QStringList{"view?source=#2"} << "view"
                                           << R"({"ok":true,"viewer":{"target":"none"}})" << kFresh;
        QTest::newRow("view an unknown input") << QStringList{"view?out=2"} << "view?source=xyz"
                                               << R"({"error":"source inconnue : xyz","ok":false})" << kFresh;

        QTest::newRow("clear keeps the on states")
            << QStringList{"route?out=1&source=#1", "route?out=2&source=#2&enable=0"} << "CLEAR" << R"({"ok":true})"
            << "|on|black|; |off|black|; |off|black|";
        QTest::newRow("sources") << QStringList{} << "Sources"
                                 << R"({"ok":true,"sources":["Arena","Cam 2","cam 10"]})" << kFresh;
        QTest::newRow("scenes, none") << QStringList{} << "scenes" << R"({"ok":true,"scenes":[]})" << kFresh;
        QTest::newRow("unknown command") << QStringList{} << "stat" << R"({"error":"commande inconnue : stat","ok":false})"
                                         << kFresh;
        QTest::newRow("unknown command as received") << QStringList{} << " Route"
                                                     << R"({"error":"commande inconnue :  Route","ok":false})" << kFresh;
        QTest::newRow("empty command") << QStringList{} << "" << R"({"error":"commande inconnue : ","ok":false})"
                                       << kFresh;
        // clang-format on
    }
    void commands()
    {
        QFETCH(QStringList, setup);
        QFETCH(QString, command);
        QFETCH(QString, reply);
        QFETCH(QString, after);
        Rig rig;
        for (const QString &step : setup)
            QVERIFY2(run(rig.server, step).value("ok").toBool(), qPrintable(step));
        QCOMPARE(json(run(rig.server, command)), reply);
        QCOMPARE(outputs(rig.engine), after);
    }

    void stateCommands()
    {
        Rig rig;
        const QString state = json(rig.server.state());
        for (const char *name : {"state", "STATE", "Status"})
            QCOMPARE(json(run(rig.server, name)), state);
    }

    void scene_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("first"); // output 1 afterwards

        const QString show = R"({"ok":true,"scene":"Show"})";
        const QString pause = R"({"ok":true,"scene":"Pause"})";
        const QString finale = R"({"ok":true,"scene":"Finale"})";
        const QString missing = R"({"error":"scène introuvable","ok":false})";
        // clang-format off
        QTest::newRow("index wins over name") << "scene?index=2&name=Show" << pause << "Arena|on";
        QTest::newRow("bad index falls through to the name") << "scene?index=0&name=show" << show << "|off";
        QTest::newRow("name ignoring case") << "scene?name=PAUSE" << pause << "Arena|on";
        QTest::newRow("name fragment") << "scene?name=nal" << finale << "cam 10|on";
        QTest::newRow("name as a number") << "scene?name=3" << finale << "cam 10|on";
        QTest::newRow("empty name is the first scene") << "scene?name=" << show << "|off";
        QTest::newRow("index") << "scene?index=3" << finale << "cam 10|on";
        QTest::newRow("index past the end") << "scene?index=4" << missing << "Cam 2|off";
        QTest::newRow("unknown name") << "scene?name=xyz" << missing << "Cam 2|off";
        QTest::newRow("number past the end") << "scene?name=4" << missing << "Cam 2|off";
        QTest::newRow("nothing") << "scene" << missing << "Cam 2|off";
        // clang-format on
    }
    void scene()
    {
        QFETCH(QString, command);
        QFETCH(QString, reply);
        QFETCH(QString, first);
        Rig rig;
        rig.engine.saveScene("Show");
        run(rig.server, "route?out=1&source=Arena");
        rig.engine.saveScene("Pause");
        run(rig.server, "route?out=1&source=cam 10");
        rig.engine.saveScene("Finale");
        run(rig.server, "route?out=1&source=Cam 2");
        run(rig.server, "enable?out=1&on=0");
        QCOMPARE(json(run(rig.server, command)), reply);
        const RouterOutput *o = rig.engine.outputAt(0);
        QCOMPARE(o->source() + (o->enabled() ? "|on" : "|off"), first);
    }

    void sceneWithoutScenes()
    {
        Rig rig;
        for (const char *command : {"scene?name=", "scene?index=1", "scene?name=1"})
            QCOMPARE(json(run(rig.server, command)), QString(R"({"error":"scène introuvable","ok":false})"));
    }

    // A locked output keeps its route, state and fallback whichever way a change
    // comes: the window's actions (through the engine) or a remote command.
    void lockedOutput_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("reply");  // empty for the window's actions
        QTest::addColumn<QString>("second"); // output 2 afterwards

        const QString locked = R"({"error":"sortie 1 verrouillée","ok":false})";
        const QString routed2 = "Cam 2|on|black|";
        // clang-format off
        QTest::newRow("crosspoint click") << "window:route" << "" << routed2;
        QTest::newRow("route and switch on") << "window:routeAndEnable" << "" << routed2;
        QTest::newRow("on/off switch") << "window:switch" << "" << routed2;
        QTest::newRow("fallback menu") << "window:fallback" << "" << routed2;
        QTest::newRow("Vider les routes") << "window:clearAll" << "" << "|on|black|";
        QTest::newRow("Tout couper") << "window:disableAll" << "" << "Cam 2|off|black|";
        QTest::newRow("scene chip") << "window:scene" << "" << "cam 10|on|black|";
        QTest::newRow("remote route") << "route?out=1&source=#3" << locked << routed2;
        QTest::newRow("remote disconnect") << "route?out=1&source=none" << locked << routed2;
        QTest::newRow("remote enable") << "enable?out=1&on=0" << locked << routed2;
        QTest::newRow("remote toggle") << "enable?out=1" << locked << routed2;
        QTest::newRow("remote fallback") << "fallback?out=1&mode=bars" << locked << routed2;
        QTest::newRow("remote clear: the others only") << "clear" << R"({"ok":true})" << "|on|black|";
        QTest::newRow("remote scene: the others only")
            << "scene?index=1" << R"({"ok":true,"scene":"Autre"})" << "cam 10|on|black|";
        // clang-format on
    }
    void lockedOutput()
    {
        QFETCH(QString, action);
        QFETCH(QString, reply);
        QFETCH(QString, second);
        Rig rig;
        run(rig.server, "route?out=1&source=cam 10");
        run(rig.server, "route?out=2&source=cam 10");
        run(rig.server, "enable?out=1&on=0");
        rig.engine.saveScene("Autre"); // out 1: cam 10, off; out 2: cam 10, on
        run(rig.server, "route?out=1&source=Arena");
        run(rig.server, "route?out=2&source=Cam 2");
        RouterOutput *first = rig.engine.outputAt(0);
        first->setLocked(true);
        const QString before = "Arena|on|black|";

        if (action == "window:route")
            rig.engine.route(0, "Cam 2");
        else if (action == "window:routeAndEnable")
            rig.engine.routeAndEnable(0, "");
        else if (action == "window:switch")
            first->setEnabled(false);
        else if (action == "window:fallback")
            first->setFallbackMode("bars"), first->setFallbackSource("Cam 2");
        else if (action == "window:clearAll")
            rig.engine.clearAll();
        else if (action == "window:disableAll")
            rig.engine.disableAll();
        else if (action == "window:scene")
            rig.engine.recallScene(0);
        else
            QCOMPARE(json(run(rig.server, action)), reply);
        QCOMPARE(outputs(rig.engine, 2), before + "; " + second);
        QVERIFY(first->locked());

        // Unlocked, it takes changes again.
        first->setLocked(false);
        QCOMPARE(json(run(rig.server, "enable?out=1&on=0")), QString(R"({"enabled":false,"ok":true,"out":1})"));
    }

    void lockPersists()
    {
        {
            Rig rig;
            rig.engine.outputAt(2)->setLocked(true);
        }
        QCOMPARE(hlr::test::StoredSettings().value("router/2/locked").toBool(), true);
        Rig rig;
        QVERIFY(rig.engine.outputAt(2)->locked());
        QVERIFY(!rig.engine.outputAt(1)->locked());
        rig.engine.outputAt(2)->setLocked(false);
        QCOMPARE(hlr::test::StoredSettings().value("router/2/locked").toBool(), false);
    }

    void stateDocument()
    {
        Rig rig;
        // Outputs beyond the count keep their settings but are not reported.
        rig.engine.outputAt(5)->setSource("Cam 2");
        rig.engine.setOutputCount(2);
        rig.engine.outputAt(1)->setName("Régie");
        rig.engine.outputAt(1)->setFallbackMode("bars");
        rig.engine.outputAt(1)->setLocked(true);
        run(rig.server, "route?out=1&source=#1");
        rig.engine.saveScene("A");
        run(rig.server, "enable?out=1&on=0");
        rig.engine.saveScene("B");
        QCOMPARE(json(rig.server.state()),
                 QString(R"({"ok":true,"outputs":[)"
                         R"({"enabled":false,"fallback":{"active":false,"mode":"black","source":""},"live":false,)"
                         R"("locked":false,"name":"HLR Out 1","out":1,"problem":"","source":"Arena"},)"
                         R"({"enabled":false,"fallback":{"active":false,"mode":"bars","source":""},"live":false,)"
                         R"("locked":true,"name":"Régie","out":2,"problem":"","source":""}],)"
                         R"("scenes":[{"active":false,"index":1,"name":"A"},{"active":true,"index":2,"name":"B"}],)"
                         R"("sources":["Arena","Cam 2","cam 10"],"viewer":{"target":"none"}})"));
        QCOMPARE(json(run(rig.server, "scenes")),
                 QString(R"({"ok":true,"scenes":[{"active":false,"index":1,"name":"A"},)"
                         R"({"active":true,"index":2,"name":"B"}]})"));
    }

    // An output whose name another live sender holds says so in the state
    // document and once in the log, and publishes once the name is free.
    void nameClashIsReported()
    {
        static QStringList warnings;
        warnings.clear();
        const auto previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &msg) {
            if (type == QtWarningMsg)
                warnings.append(msg);
        });
        const auto restore = qScopeGuard([previous] { qInstallMessageHandler(previous); });
        auto holder = std::make_unique<hlr::test::TestSource>(QStringLiteral("HLR Out 1"), qRgb(1, 2, 3));
        QVERIFY(!holder->fullName().isEmpty());
        Rig rig;
        run(rig.server, "route?out=1&source=Arena");
        const auto output = [&rig](int i) {
            return rig.server.state().value(QStringLiteral("outputs")).toList().at(i).toMap();
        };
        QCOMPARE(output(0).value(QStringLiteral("enabled")).toBool(), true);
        QCOMPARE(output(0).value(QStringLiteral("problem")).toString(), QStringLiteral("Nom déjà utilisé sur le réseau"));
        QCOMPARE(output(1).value(QStringLiteral("problem")).toString(), QString());
        QVERIFY(!rig.engine.outputAt(0)->hasSender());
        // Asked again by every routing step and tick, said once.
        rig.engine.refresh();
        run(rig.server, "route?out=1&source=Cam+2");
        QCOMPARE(warnings.filter(QStringLiteral("HLR Out 1")).size(), 1);

        holder.reset();
        QTRY_VERIFY_WITH_TIMEOUT((rig.engine.refresh(), rig.engine.outputAt(0)->hasSender()), 10000);
        QCOMPARE(output(0).value(QStringLiteral("problem")).toString(), QString());
    }

    void emptyStateLists()
    {
        Rig rig(QStringList{});
        const QVariantMap state = rig.server.state();
        QCOMPARE(json(state).contains(R"("scenes":[],"sources":[])"), true);
    }

    void viewerWithReceiver()
    {
        Rig rig;
        rig.engine.viewerAppeared();
        const QVariantMap reply = run(rig.server, "view?source=#2");
        const NdiReceiver *receiver = rig.engine.viewerReceiver();
        QVERIFY(receiver);
        const QVariantMap viewer = reply.value("viewer").toMap();
        QCOMPARE(viewer.keys(), (QStringList{"connected", "fps", "level_db", "resolution", "target"}));
        QCOMPARE(viewer.value("target").toString(), QString("input: Cam 2"));
        QCOMPARE(viewer.value("connected").toBool(), receiver->connected());
        QCOMPARE(viewer.value("resolution").toString(), receiver->resolution());
        QCOMPARE(viewer.value("level_db").toInt(), qRound(receiver->levelDb()));

        // An output that is off shows no receiver: the target alone.
        QCOMPARE(json(run(rig.server, "view?out=3")), QString(R"({"ok":true,"viewer":{"target":"output: 3"}})"));
        rig.engine.viewerDisappeared();
    }

    void viewerOfALiveSource()
    {
        hlr::test::TestSource cam("Control Cam", qRgb(200, 40, 40), 320, 180, 25);
        QVERIFY(!cam.fullName().isEmpty());
        Rig rig(QStringList{cam.fullName(), "Arena"});
        rig.engine.viewerAppeared();
        // Routed, so the viewer shows the shared receiver that feeds output 1.
        QVERIFY(run(rig.server, "route?out=1&source=control cam").value("ok").toBool());
        QVERIFY(run(rig.server, "view?source=Control Cam").value("ok").toBool());
        QCOMPARE(rig.engine.viewerReceiver(), rig.engine.receiverFor(cam.fullName()));
        const auto viewer = [&] { return rig.server.state().value("viewer").toMap(); };
        QTRY_VERIFY_WITH_TIMEOUT(viewer().value("connected").toBool() && viewer().value("fps").toInt() == 25, 15000);
        const NdiReceiver *receiver = rig.engine.viewerReceiver();
        QCOMPARE(viewer().value("target").toString(), "input: " + cam.fullName());
        QVERIFY(!viewer().value("resolution").toString().isEmpty());
        QCOMPARE(viewer().value("resolution").toString(), receiver->resolution());
        QCOMPARE(viewer().value("level_db").toInt(), int(std::round(receiver->levelDb())));
        rig.engine.viewerDisappeared();
    }
};

HLR_TEST_MAIN(TestControlCommands)
#include "tst_controlcommands.moc"
