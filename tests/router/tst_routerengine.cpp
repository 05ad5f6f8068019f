// The engine's bookkeeping: count, inputs, the receiver pool, routing commands,
// scenes and the viewer. Receivers are real; their sources need not exist.
#include "TestEnvironment.h"

#include "ndi/NdiApi.h"
#include "ndi/SourceOrder.h"
#include "router/RouterEngine.h"

#include <QJsonDocument>
#include <QSettings>
#include <QSignalSpy>

#include <memory>

// Each test builds its own engine on cleared settings. Where persistence matters, the test writes
// the settings first or builds a second engine that reads what the first one stored.
class TestRouterEngine : public QObject
{
    Q_OBJECT

private:
    static std::unique_ptr<RouterEngine> makeEngine() { return std::make_unique<RouterEngine>(); }
    static QStringList sceneNames(const RouterEngine &engine)
    {
        QStringList names;
        for (const QVariant &scene : engine.scenes())
            names.append(scene.toMap().value(QStringLiteral("name")).toString());
        return names;
    }
    // One flag per scene, in list order, telling whether the outputs currently match that scene.
    static QList<bool> sceneFlags(const RouterEngine &engine)
    {
        QList<bool> flags;
        for (const QVariant &scene : engine.scenes())
            flags.append(scene.toMap().value(QStringLiteral("active")).toBool());
        return flags;
    }
    // The raw bytes, so that the tests can check the stored form itself and not only what an
    // engine reads back from it.
    static QByteArray storedScenes() { return hlr::test::StoredSettings().value(QStringLiteral("router/scenes")).toByteArray(); }

private slots:
    // Runs before each test and before each row of a data-driven one, so no row sees the settings
    // of another.
    void init() { hlr::test::StoredSettings().clear(); }

    // --- Count ---------------------------------------------------------------

    void storedCount_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        // clang-format off
        QTest::newRow("missing") << QVariant() << 8;
        QTest::newRow("zero") << QVariant(0) << 1;
        QTest::newRow("negative") << QVariant(-5) << 1;
        QTest::newRow("too many") << QVariant(40) << 16;
        QTest::newRow("in range") << QVariant(12) << 12;
        // clang-format on
    }
    void storedCount()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        // An invalid variant stands for a missing key, so nothing is written for that row.
        if (stored.isValid())
            hlr::test::StoredSettings().setValue(QStringLiteral("router/count"), stored);
        auto engine = makeEngine();
        QCOMPARE(engine->outputCount(), expected);
        QCOMPARE(engine->outputs().size(), expected);
        // Valid positions run from 0 to the count less one: with 12 outputs, 11 exists and 12
        // gives null.
        QVERIFY(engine->outputAt(expected - 1));
        QVERIFY(!engine->outputAt(expected));
        QVERIFY(!engine->outputAt(-1));
    }

    void setOutputCountClampsAndSkipsEqualValues()
    {
        auto engine = makeEngine();
        QSignalSpy outputs(engine.get(), &RouterEngine::outputsChanged);
        QSignalSpy scenes(engine.get(), &RouterEngine::scenesChanged);
        // 8 is already the count in force, so there is neither a signal nor a stored key.
        engine->setOutputCount(8);
        QCOMPARE(outputs.count(), 0);
        QVERIFY(!hlr::test::StoredSettings().contains(QStringLiteral("router/count")));

        engine->setOutputCount(0);
        QCOMPARE(engine->outputCount(), 1);
        // The clamped value is stored, not the 0 that was asked for.
        QCOMPARE(hlr::test::StoredSettings().value(QStringLiteral("router/count")).toInt(), 1);
        QCOMPARE(outputs.count(), 1);
        // Whether a scene is active depends on the outputs within the count, so a new count also
        // announces the scenes.
        QVERIFY(scenes.count() >= 1);
        engine->setOutputCount(99);
        QCOMPARE(engine->outputCount(), 16);
    }

    void outputsOutsideTheCountStopPublishingAndKeepTheirSettings()
    {
        auto engine = makeEngine();
        // The pointer stays good when the count shrinks: the output object remains in the bank,
        // and outputAt() merely stops handing it out.
        RouterOutput *out = engine->outputAt(5);
        out->setName(QStringLiteral("Régie"));
        engine->routeAndEnable(5, QStringLiteral("NOWHERE (Cam 5)"));
        QVERIFY(engine->receiverFor(QStringLiteral("NOWHERE (Cam 5)")));

        engine->setOutputCount(4);
        QVERIFY(!engine->outputAt(5));
        QVERIFY(!out->hasSender());
        // This output was the receiver's only user, so leaving the count releases it.
        QVERIFY(!engine->receiverFor(QStringLiteral("NOWHERE (Cam 5)")));
        QCOMPARE(out->source(), QStringLiteral("NOWHERE (Cam 5)"));
        // The output still says enabled although it publishes nothing; being inside the count is a
        // separate condition.
        QVERIFY(out->enabled());

        engine->setOutputCount(8);
        QCOMPARE(engine->outputAt(5), out);
        // Coming back into the count is enough to receive again, with no new routing command.
        QVERIFY(engine->receiverFor(QStringLiteral("NOWHERE (Cam 5)")));
        QCOMPARE(out->name(), QStringLiteral("Régie"));
    }

    // --- Inputs --------------------------------------------------------------

    // This machine's outputs are hidden; another machine's outputs of the same
    // names are sources like any other, listed and routable.
    void ownOutputsAreHiddenFromInputs()
    {
        auto engine = makeEngine();
        const QString me = engine->machineName();
        // The test needs a local name that differs from the invented remote one, or the two groups
        // of sources would merge.
        QVERIFY(!me.isEmpty() && me != QLatin1String("OTHERBOX"));
        // Builds a full source name as this machine publishes it, with the machine first and the
        // output in parentheses.
        const auto mine = [&me](const char *name) { return me + QStringLiteral(" (%1)").arg(QLatin1String(name)); };
        engine->setOutputCount(2);
        engine->outputAt(1)->setName(QStringLiteral("Main"));
        // bankOutput() reaches all sixteen outputs whatever the count. With two outputs in use,
        // number 7 is not published, so its name does not hide anything.
        engine->bankOutput(7)->setName(QStringLiteral("Spare"));
        // Names the application publishes outside the router, which are hidden in the same way as
        // its outputs.
        engine->setOtherOwnOutputs({QStringLiteral("Halvaro Multiviewer")});
        // Of these ten names three disappear: the local HLR Out 1, Main and Halvaro Multiviewer. A
        // name without a machine part does not count as one of ours.
        engine->setDiscovered({mine("HLR Out 1"), mine("Main"), mine("Spare"), mine("Halvaro Multiviewer"),
                               QStringLiteral("CAM-1 (Cam 1)"), mine("hlr out 1"), QStringLiteral("OTHERBOX (HLR Out 1)"),
                               QStringLiteral("OTHERBOX (Main)"), QStringLiteral("OTHERBOX (Halvaro Multiviewer)"),
                               QStringLiteral("(HLR Out 1)")});
        // Output 7 lies outside the count, and the match is case-sensitive.
        QStringList expected{QStringLiteral("(HLR Out 1)"), QStringLiteral("CAM-1 (Cam 1)"),
                             QStringLiteral("OTHERBOX (Halvaro Multiviewer)"), QStringLiteral("OTHERBOX (HLR Out 1)"),
                             QStringLiteral("OTHERBOX (Main)"), mine("hlr out 1"), mine("Spare")};
        // The place of the local entries depends on this machine's name, so the expected list is
        // sorted here and not written out in order.
        SourceOrder().sort(expected);
        QCOMPARE(engine->inputs(), expected);
        QVERIFY(engine->isOwnOutput(mine("Halvaro Multiviewer")));
        QVERIFY(!engine->isOwnOutput(QStringLiteral("OTHERBOX (Halvaro Multiviewer)")));

        // The same output name on another machine is a different source, so output 0 may receive
        // it.
        engine->routeAndEnable(0, QStringLiteral("OTHERBOX (HLR Out 1)"));
        QCOMPARE(engine->outputAt(0)->source(), QStringLiteral("OTHERBOX (HLR Out 1)"));
        QVERIFY(engine->receiverFor(QStringLiteral("OTHERBOX (HLR Out 1)")));
        // Renaming an output hides its new name at once and shows the old one again.
        engine->outputAt(1)->setName(QStringLiteral("Main 2"));
        // No new discovery is delivered here: the engine filters again the list it already had.
        QVERIFY(engine->inputs().contains(mine("Main")));
        QVERIFY(engine->isOwnOutput(mine("Main 2")));
    }

    // Every way of setting a route refuses the application's own outputs, so
    // that no output is ever fed from itself or from another output of it.
    void ownOutputsAreNeverRouted_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("crosspoint") << "route";
        QTest::newRow("route and enable") << "routeAndEnable";
        QTest::newRow("fallback source") << "fallback";
        QTest::newRow("scene naming an own output") << "scene";
        QTest::newRow("scene making a cycle") << "cycle";
        QTest::newRow("stored routes at start") << "stored";
        QTest::newRow("renamed into a source") << "rename";
        QTest::newRow("mosaic named after a source") << "other";
    }
    void ownOutputsAreNeverRouted()
    {
        QFETCH(QString, path);
        // Asked directly and not through an engine, because some rows must store their settings
        // before the engine is made.
        const QString me = QString::fromStdString(ndi::machineName());
        const QString out1 = me + QStringLiteral(" (HLR Out 1)");
        const QString out2 = me + QStringLiteral(" (HLR Out 2)");
        const QString foo = me + QStringLiteral(" (Foo)");
        const auto entry = [](int index, const QString &source) {
            return QVariantMap{{"index", index}, {"source", source}, {"enabled", true}};
        };
        // Writes a scene straight into the settings, since an engine would refuse these routes and
        // could not save a scene that holds them.
        const auto storeScene = [](const QVariantList &outputs) {
            hlr::test::StoredSettings().setValue(QStringLiteral("router/scenes"),
                                 QJsonDocument::fromVariant(QVariantList{QVariantMap{{"name", "S"}, {"outputs", outputs}}})
                                     .toJson(QJsonDocument::Compact));
        };
        if (path == QLatin1String("stored")) {
            hlr::test::StoredSettings s;
            // Output 0 is fed from HLR Out 2 and output 1 from HLR Out 1, each being its own or
            // the other's neighbour in name: both the route and the fallback are filled, so
            // neither may slip through at start.
            for (int i : {0, 1}) {
                s.setValue(QStringLiteral("router/%1/on").arg(i), true);
                s.setValue(QStringLiteral("router/%1/source").arg(i), i == 0 ? out2 : out1);
                s.setValue(QStringLiteral("router/%1/fbMode").arg(i), QStringLiteral("source"));
                s.setValue(QStringLiteral("router/%1/fbSource").arg(i), i == 0 ? out2 : out1);
            }
        } else if (path == QLatin1String("scene")) {
            // Output 1 would be fed from output 0, which goes by the name HLR Out 1.
            storeScene({entry(1, out1)});
        } else if (path == QLatin1String("cycle")) {
            storeScene({entry(0, out2), entry(1, out1)});
        }
        auto engine = makeEngine();
        // The names are reported as present on the network, so a refusal cannot be put down to an
        // unknown source.
        engine->setDiscovered({out1, out2, foo});
        if (path == QLatin1String("route")) {
            engine->route(1, out1);
            // Enabled after the routing attempt, so that a route wrongly accepted would show up as
            // a receiver.
            engine->outputAt(1)->setEnabled(true);
        } else if (path == QLatin1String("routeAndEnable")) {
            engine->routeAndEnable(1, out1);
        } else if (path == QLatin1String("fallback")) {
            engine->outputAt(1)->setFallbackSource(out1);
            QCOMPARE(engine->outputAt(1)->fallbackSource(), QString());
        } else if (path == QLatin1String("scene") || path == QLatin1String("cycle")) {
            engine->recallScene(0);
        } else if (path == QLatin1String("rename") || path == QLatin1String("other")) {
            // Foo is an ordinary source at this point and may be routed; it becomes one of ours
            // only afterwards, while it is in use as both route and fallback.
            engine->routeAndEnable(0, foo);
            engine->outputAt(0)->setFallback(RouterOutput::SourceFallback);
            engine->outputAt(0)->setFallbackSource(foo);
            QVERIFY(engine->receiverFor(foo));
            if (path == QLatin1String("rename"))
                engine->outputAt(2)->setName(QStringLiteral("Foo"));
            else
                engine->setOtherOwnOutputs({QStringLiteral("Foo")});
        }
        const bool renamed = path == QLatin1String("rename") || path == QLatin1String("other");
        QStringList own{out1, out2};
        if (renamed)
            own.append(foo);
        // Holds for each row: the name is recognised as ours, nothing receives it, and it is not
        // offered as an input.
        for (const QString &name : own) {
            QVERIFY2(engine->isOwnOutput(name), qPrintable(name));
            QVERIFY2(!engine->receiverFor(name), qPrintable(name));
            QVERIFY2(!engine->inputs().contains(name), qPrintable(name));
        }
        // A stored route stays stored, unused: renaming the output back brings it back.
        if (path != QLatin1String("stored") && !renamed) {
            // A refused route is not kept as text either, so the output stays unrouted.
            for (int i : {0, 1})
                QCOMPARE(engine->outputAt(i)->source(), QString());
        }
        if (renamed) {
            // A name clash suspends the route without erasing it. Once both possible causes are
            // undone, the receiver returns without a new routing command.
            QCOMPARE(engine->outputAt(0)->source(), foo);
            engine->outputAt(2)->setName(QString());
            engine->setOtherOwnOutputs({});
            QVERIFY(engine->receiverFor(foo));
        }
    }

    void inputsSortNumericallyIgnoringCase()
    {
        auto engine = makeEngine();
        QSignalSpy spy(engine.get(), &RouterEngine::inputsChanged);
        engine->setDiscovered({QStringLiteral("cam 10"), QStringLiteral("Cam 2"), QStringLiteral("Arena")});
        // Numbers compare by value, so 2 comes before 10, and the capital letter of Cam makes no
        // difference.
        QCOMPARE(engine->inputs(),
                 QStringList({QStringLiteral("Arena"), QStringLiteral("Cam 2"), QStringLiteral("cam 10")}));
        QCOMPARE(spy.count(), 1);
        // The same set in another order is no change.
        engine->setDiscovered({QStringLiteral("Arena"), QStringLiteral("cam 10"), QStringLiteral("Cam 2")});
        QCOMPARE(spy.count(), 1);
    }

    // An input that drops off the network must stay selectable while an output depends on it.
    void routedSourceStaysAnInputWhileRouted()
    {
        auto engine = makeEngine();
        const QString cam = QStringLiteral("CAM-1 (Cam 1)");
        engine->setDiscovered({cam, QStringLiteral("CAM-2 (Cam 2)")});
        engine->routeAndEnable(0, cam);
        // The backup is only a fallback and was not discovered, so it does not appear in the lists
        // below.
        engine->bankOutput(1)->setFallbackSource(QStringLiteral("CAM-9 (Backup)"));
        engine->setDiscovered({QStringLiteral("CAM-2 (Cam 2)")});
        // The first camera is no longer reported, but output 0 still uses it.
        QCOMPARE(engine->inputs(), QStringList({cam, QStringLiteral("CAM-2 (Cam 2)")}));
        // Routing away recomputes the list at once.
        engine->route(0, QString());
        QCOMPARE(engine->inputs(), QStringList({QStringLiteral("CAM-2 (Cam 2)")}));
    }

    // --- Receiver pool -------------------------------------------------------

    void outputsOnOneSourceShareOneReceiver()
    {
        auto engine = makeEngine();
        const QString cam = QStringLiteral("NOWHERE (Cam 1)");
        QSignalSpy spy(engine.get(), &RouterEngine::receiversChanged);
        // The version goes up when a receiver is added or removed, not when an existing one gains
        // or loses a user.
        const int v0 = engine->receiversVersion();
        QVERIFY(!engine->receiverFor(cam));

        engine->routeAndEnable(0, cam);
        NdiReceiver *receiver = engine->receiverFor(cam);
        QVERIFY(receiver);
        QVERIFY(receiver->active());
        QCOMPARE(engine->receiversVersion(), v0 + 1);
        engine->routeAndEnable(3, cam);
        QCOMPARE(engine->receiverFor(cam), receiver);
        QCOMPARE(engine->receiversVersion(), v0 + 1);
        // Each output attaches as one raw sink, which makes the number of users visible.
        QCOMPARE(receiver->rawSinkCount(), 2);

        engine->route(0, QString());
        // Output 3 still needs the source, so the same receiver carries on without interruption.
        QCOMPARE(engine->receiverFor(cam), receiver);
        QCOMPARE(receiver->rawSinkCount(), 1);
        QCOMPARE(engine->receiversVersion(), v0 + 1);
        engine->bankOutput(3)->setEnabled(false);
        QVERIFY(!engine->receiverFor(cam));
        QCOMPARE(engine->receiversVersion(), v0 + 2);
        // One signal for opening and one for closing; the changes of users in between are silent.
        QCOMPARE(spy.count(), 2);
    }

    // A receiver needs both a route and an enabled output, in either order.
    void disabledOrUnroutedOutputsHoldNoReceiver()
    {
        auto engine = makeEngine();
        engine->route(2, QStringLiteral("NOWHERE (Cam 1)"));
        QVERIFY(!engine->receiverFor(QStringLiteral("NOWHERE (Cam 1)")));
        QVERIFY(!engine->outputAt(2)->hasSender());
        engine->outputAt(2)->setEnabled(true);
        QVERIFY(engine->receiverFor(QStringLiteral("NOWHERE (Cam 1)")));
    }

    // --- Routing commands ----------------------------------------------------

    void routingCommands()
    {
        auto engine = makeEngine();
        engine->setOutputCount(4);
        // With four outputs the last valid position is 3, so both calls are ignored. The bank
        // confirms that the first did not reach the output just outside the count.
        engine->route(4, QStringLiteral("A"));
        engine->route(-1, QStringLiteral("A"));
        QVERIFY(engine->bankOutput(4)->source().isEmpty());

        // A source name is kept exactly as given, spaces included, unlike an output name. route()
        // also leaves the output switched off.
        engine->route(1, QStringLiteral(" Cam "));
        QCOMPARE(engine->outputAt(1)->source(), QStringLiteral(" Cam "));
        QVERIFY(!engine->outputAt(1)->enabled());

        engine->routeAndEnable(2, QStringLiteral("B"));
        QVERIFY(engine->outputAt(2)->enabled());
        // Clearing the route this way leaves the output enabled.
        engine->routeAndEnable(2, QString());
        QVERIFY(engine->outputAt(2)->source().isEmpty());
        QVERIFY(engine->outputAt(2)->enabled());

        engine->routeAndEnable(0, QStringLiteral("C"));
        // Set directly in the bank, outside the count of four, to show that the two bulk commands
        // below leave such an output alone.
        engine->bankOutput(6)->setSource(QStringLiteral("D"));
        engine->bankOutput(6)->setEnabled(true);
        // Removes the routes and leaves the outputs enabled; disableAll() does the opposite and
        // keeps the routes.
        engine->clearAll();
        for (int i = 0; i < 4; ++i)
            QVERIFY(engine->outputAt(i)->source().isEmpty());
        QVERIFY(engine->outputAt(0)->enabled());
        QCOMPARE(engine->bankOutput(6)->source(), QStringLiteral("D"));

        engine->routeAndEnable(3, QStringLiteral("E"));
        engine->disableAll();
        for (int i = 0; i < 4; ++i)
            QVERIFY(!engine->outputAt(i)->enabled());
        QCOMPARE(engine->outputAt(3)->source(), QStringLiteral("E"));
        QVERIFY(engine->bankOutput(6)->enabled());
    }

    void sourceNameParts_data()
    {
        QTest::addColumn<QString>("full");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("machine");
        // clang-format off
        QTest::newRow("machine and source") << "STUDIO-PC (Cam 1)" << "Cam 1" << "STUDIO-PC";
        QTest::newRow("no parentheses") << "Cam 1" << "Cam 1" << "";
        // The split runs from the first opening parenthesis to the last closing one, so everything
        // between them belongs to the source.
        QTest::newRow("two groups") << "A (B) (C)" << "B) (C" << "A";
        // Without a closing parenthesis at the end there is no machine part, and the whole text is
        // the source.
        QTest::newRow("unclosed") << "A (B" << "A (B" << "";
        // Only the machine part is trimmed; spaces inside the parentheses belong to the source
        // name.
        QTest::newRow("spaces kept inside") << "  PC  ( X )" << " X " << "PC";
        QTest::newRow("empty") << "" << "" << "";
        // clang-format on
    }
    void sourceNameParts()
    {
        QFETCH(QString, full);
        QFETCH(QString, source);
        QFETCH(QString, machine);
        RouterEngine engine;
        QCOMPARE(engine.sourcePart(full), source);
        QCOMPARE(engine.machinePart(full), machine);
    }

    // --- Output settings -----------------------------------------------------

    void outputDefaultsAndStoredKeys()
    {
        {
            // The inner block destroys this engine before the settings are read and a second
            // engine is made.
            auto engine = makeEngine();
            RouterOutput *out = engine->outputAt(0);
            QCOMPARE(out->name(), QStringLiteral("HLR Out 1"));
            QVERIFY(out->source().isEmpty());
            QVERIFY(!out->enabled());
            QCOMPARE(out->fallbackMode(), QStringLiteral("black"));
            QVERIFY(out->fallbackSource().isEmpty());
            // Default names count from 1 and positions from 0, so position 15 is HLR Out 16. It
            // exists although only eight outputs are in use.
            QCOMPARE(engine->bankOutput(15)->name(), QStringLiteral("HLR Out 16"));

            engine->bankOutput(2)->setFallbackMode(QStringLiteral("bars"));
            engine->bankOutput(2)->setFallbackSource(QStringLiteral("X (Y)"));
            engine->bankOutput(2)->setSource(QStringLiteral("S (T)"));
        }
        hlr::test::StoredSettings s;
        // The stored keys use the position, so router/2 is the output shown as number 3.
        QCOMPARE(s.value(QStringLiteral("router/2/fbMode")).toString(), QStringLiteral("bars"));
        QCOMPARE(s.value(QStringLiteral("router/2/fbSource")).toString(), QStringLiteral("X (Y)"));
        // setName() would trim this text; loading does not, as the second engine shows.
        s.setValue(QStringLiteral("router/2/name"), QStringLiteral("  Stored  "));
        s.setValue(QStringLiteral("router/2/on"), true);
        auto engine = makeEngine();
        RouterOutput *out = engine->outputAt(2);
        // Stored values are taken as they are.
        QCOMPARE(out->name(), QStringLiteral("  Stored  "));
        QVERIFY(out->enabled());
        QCOMPARE(out->source(), QStringLiteral("S (T)"));
        QCOMPARE(out->fallbackMode(), QStringLiteral("bars"));
        // An output stored as enabled and routed gets its receiver while the engine is being
        // built, with no command.
        QVERIFY(engine->receiverFor(QStringLiteral("S (T)")));
    }

    void outputNameRules_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("stored");
        // clang-format off
        QTest::newRow("blank gives the default") << "   " << "HLR Out 3";
        // Trimming happens before the test for a blank name, so spaces alone count as blank.
        QTest::newRow("trimmed") << "  Main  " << "Main";
        // clang-format on
    }
    void outputNameRules()
    {
        QFETCH(QString, value);
        QFETCH(QString, stored);
        auto engine = makeEngine();
        RouterOutput *out = engine->outputAt(2);
        // Starts from a third name, so that both rows make a real change, including the one that
        // returns to the default.
        out->setName(QStringLiteral("Other"));
        QSignalSpy spy(out, &RouterOutput::changed);
        out->setName(value);
        QCOMPARE(out->name(), stored);
        // The default name is written out like any other, and the key is not removed.
        QCOMPARE(hlr::test::StoredSettings().value(QStringLiteral("router/2/name")).toString(), stored);
        QCOMPARE(spy.count(), 1);
    }

    void unchangedOutputSettingsWriteNothing()
    {
        auto engine = makeEngine();
        RouterOutput *out = engine->outputAt(1);
        QSignalSpy spy(out, &RouterOutput::changed);
        out->setName(QStringLiteral("HLR Out 2"));
        // The name is trimmed before it is compared, so added spaces are no change.
        out->setName(QStringLiteral("  HLR Out 2 "));
        out->setSource(QString());
        out->setEnabled(false);
        out->setFallbackMode(QStringLiteral("black"));
        out->setFallbackSource(QString());
        QCOMPARE(spy.count(), 0);
        hlr::test::StoredSettings s;
        s.beginGroup(QStringLiteral("router/1"));
        // Even the defaults are not written, so untouched outputs leave no keys in the settings.
        QVERIFY(s.childKeys().isEmpty());
    }

    // A sender exists only while the output is enabled and inside the count; its name and route
    // have no part in that.
    void senderFollowsEnabledAndCount()
    {
        auto engine = makeEngine();
        RouterOutput *out = engine->outputAt(0);
        QVERIFY(!out->hasSender());
        out->setName(QStringLiteral("Renamed"));
        QVERIFY(!out->hasSender());
        out->setEnabled(true);
        QVERIFY(out->hasSender());
        // Position 0 is still inside a count of one, so its sender is kept.
        engine->setOutputCount(1);
        QVERIFY(out->hasSender());
        out->setEnabled(false);
        QVERIFY(!out->hasSender());
    }

    // --- Scenes --------------------------------------------------------------

    void sceneStorageIsCompactSortedJson()
    {
        auto engine = makeEngine();
        engine->setOutputCount(2);
        engine->route(0, QStringLiteral("A (B)"));
        engine->outputAt(1)->setEnabled(true);
        engine->saveScene(QStringLiteral(" Live "));
        // QJsonObject writes its keys in sorted order, which makes the comparison of bytes
        // repeatable. The scene has one entry per output in the count, routed or not, and its name
        // is trimmed.
        QCOMPARE(storedScenes(),
                 QByteArray(R"j([{"name":"Live","outputs":[{"enabled":false,"index":0,"source":"A (B)"},)j"
                            R"j({"enabled":true,"index":1,"source":""}]}])j"));
        engine->deleteScene(0);
        // Deleting the last scene stores an empty list and does not remove the key.
        QCOMPARE(storedScenes(), QByteArray("[]"));
    }

    void sceneNames()
    {
        auto engine = makeEngine();
        QSignalSpy spy(engine.get(), &RouterEngine::scenesChanged);
        engine->saveScene(QStringLiteral("Un"));
        engine->saveScene(QStringLiteral("Deux"));
        // A blank name is replaced by a number, the scenes already present plus one: two exist, so
        // this becomes Scène 3.
        engine->saveScene(QStringLiteral("  "));
        QCOMPARE(sceneNames(*engine), QStringList({"Un", "Deux", "Scène 3"}));
        engine->deleteScene(0);
        engine->saveScene(QString());
        // After the deletion two scenes are left, so the next blank name is Scène 3 again. Names
        // may repeat, which is why scenes are addressed by position.
        QCOMPARE(sceneNames(*engine), QStringList({"Deux", "Scène 3", "Scène 3"}));
        // Four saves and one deletion.
        QCOMPARE(spy.count(), 5);

        // A blank new name is ignored here and not replaced, and positions outside the list do
        // nothing, so the signal count stays at five.
        engine->renameScene(0, QStringLiteral("   "));
        engine->renameScene(3, QStringLiteral("Hors liste"));
        engine->renameScene(-1, QStringLiteral("Hors liste"));
        engine->deleteScene(3);
        engine->updateScene(3);
        QCOMPARE(spy.count(), 5);
        engine->renameScene(0, QStringLiteral(" Pause "));
        QCOMPARE(sceneNames(*engine).first(), QStringLiteral("Pause"));

        // A second engine reads the settings, which proves that the renaming and the deletion were
        // stored too.
        auto reloaded = makeEngine();
        QCOMPARE(sceneNames(*reloaded), QStringList({"Pause", "Scène 3", "Scène 3"}));
    }

    // Broken JSON, and valid JSON whose top level is not an array, both read as no scenes.
    void unreadableStoredScenes_data()
    {
        QTest::addColumn<QByteArray>("stored");
        // clang-format off
        QTest::newRow("not json") << QByteArray("[{\"name\":");
        QTest::newRow("an object") << QByteArray(R"({"name":"x"})");
        QTest::newRow("a number") << QByteArray("42");
        // clang-format on
    }
    void unreadableStoredScenes()
    {
        QFETCH(QByteArray, stored);
        hlr::test::StoredSettings().setValue(QStringLiteral("router/scenes"), stored);
        auto engine = makeEngine();
        QVERIFY(engine->scenes().isEmpty());
        engine->saveScene(QStringLiteral("Neuf"));
        // Saving replaces the unreadable value with a proper list that holds just the new scene.
        QCOMPARE(QJsonDocument::fromJson(storedScenes()).array().size(), 1);
    }

    void unusableEntryValuesReadAsDefaults()
    {
        // The first entry has values of the wrong types, the second a position past the sixteenth
        // output, and the third is not an object at all.
        hlr::test::StoredSettings().setValue(QStringLiteral("router/scenes"),
                             QByteArray(R"([{"name":"S","outputs":[{"index":"x","source":7,"enabled":"?"},)"
                                        R"({"index":99,"source":"Far","enabled":true},7]}])"));
        auto engine = makeEngine();
        // Gives output 0 a route and switches it on, so that falling back to the defaults makes a
        // visible difference.
        engine->route(0, QStringLiteral("Before"));
        engine->outputAt(0)->setEnabled(true);
        engine->recallScene(0);
        // index "x" reads as 0, source 7 as "" (not a string), enabled "?" as false.
        QCOMPARE(engine->outputAt(0)->source(), QString());
        QVERIFY(!engine->outputAt(0)->enabled());
        // The comparison reads the entries as the recall does, so the scene counts as active in
        // spite of the entries that cannot be applied.
        QCOMPARE(sceneFlags(*engine), QList<bool>({true}));
    }

    void sceneActiveFollowsRoutesAndCount()
    {
        auto engine = makeEngine();
        // Gives each output a source of its own, so that a change to any one of them can be told
        // apart.
        for (int i = 0; i < 8; ++i)
            engine->route(i, QStringLiteral("Src %1").arg(i));
        engine->saveScene(QStringLiteral("Huit"));
        QCOMPARE(sceneFlags(*engine), QList<bool>({true}));

        engine->setOutputCount(4);
        engine->bankOutput(6)->setSource(QStringLiteral("Changed"));
        // Output 6 no longer matches the scene, but it lies outside the count of four and is not
        // compared.
        QCOMPARE(sceneFlags(*engine), QList<bool>({true}));
        engine->setOutputCount(8);
        // Back inside the count, the difference on output 6 counts.
        QCOMPARE(sceneFlags(*engine), QList<bool>({false}));
        engine->route(6, QStringLiteral("Src 6"));
        QCOMPARE(sceneFlags(*engine), QList<bool>({true}));
        // The enabled state is part of the match, not just the source.
        engine->outputAt(2)->setEnabled(true);
        QCOMPARE(sceneFlags(*engine), QList<bool>({false}));
    }

    // A recall works through the entries saved in the scene, even where they lie outside the
    // present count.
    void recallAppliesToAllSixteenOutputs()
    {
        auto engine = makeEngine();
        engine->route(0, QStringLiteral("A"));
        engine->route(5, QStringLiteral("F"));
        engine->outputAt(5)->setEnabled(true);
        engine->route(7, QStringLiteral("H"));
        engine->saveScene(QStringLiteral("Huit"));

        // The second scene is saved with a count of four, so it holds entries for outputs 0 to 3
        // only.
        engine->setOutputCount(4);
        engine->route(0, QStringLiteral("Other"));
        engine->bankOutput(5)->setSource(QString());
        engine->bankOutput(5)->setEnabled(false);
        engine->bankOutput(12)->setSource(QStringLiteral("Untouched"));
        engine->saveScene(QStringLiteral("Quatre"));

        const int version = engine->receiversVersion();
        QSignalSpy spy(engine.get(), &RouterEngine::scenesChanged);
        engine->recallScene(0);
        QCOMPARE(engine->outputAt(0)->source(), QStringLiteral("A"));
        QCOMPARE(engine->bankOutput(5)->source(), QStringLiteral("F"));
        QVERIFY(engine->bankOutput(5)->enabled());
        QCOMPARE(hlr::test::StoredSettings().value(QStringLiteral("router/5/source")).toString(), QStringLiteral("F"));
        // Outside the count: the settings change, nothing is published or received.
        QVERIFY(!engine->bankOutput(5)->hasSender());
        // Output 0 is routed again but not enabled, and output 5 is enabled but outside the count,
        // so neither needs a receiver.
        QCOMPARE(engine->receiversVersion(), version);
        // The scene was saved with eight outputs and has no entry for position 12.
        QCOMPARE(engine->bankOutput(12)->source(), QStringLiteral("Untouched"));
        QVERIFY(spy.count() >= 1);
        // Huit matches again; Quatre does not, because it holds Other for output 0, which now has
        // A.
        QCOMPARE(sceneFlags(*engine), QList<bool>({true, false}));

        engine->setOutputCount(8);
        // The recalled settings were waiting: raising the count is enough to publish and receive.
        QVERIFY(engine->bankOutput(5)->hasSender());
        QVERIFY(engine->receiverFor(QStringLiteral("F")));

        spy.clear();
        engine->recallScene(-1);
        // Two scenes exist, so position 2 is just past the end.
        engine->recallScene(2);
        QCOMPARE(spy.count(), 0);
    }

    // An entry without a source still restores the enabled state: the recall clears the route and
    // switches the output on again.
    void recallWithEmptySourceKeepsTheSceneState()
    {
        auto engine = makeEngine();
        engine->outputAt(1)->setEnabled(true);
        engine->saveScene(QStringLiteral("Vide"));
        engine->routeAndEnable(1, QStringLiteral("X"));
        engine->outputAt(1)->setEnabled(false);
        engine->recallScene(0);
        QVERIFY(engine->outputAt(1)->source().isEmpty());
        QVERIFY(engine->outputAt(1)->enabled());
    }

    void updateSceneKeepsTheName()
    {
        auto engine = makeEngine();
        engine->saveScene(QStringLiteral("Base"));
        engine->route(0, QStringLiteral("New"));
        // The route to output 0 was set after saving, so the scene no longer matches until it is
        // updated.
        QCOMPARE(sceneFlags(*engine), QList<bool>({false}));
        engine->updateScene(0);
        QCOMPARE(sceneFlags(*engine), QList<bool>({true}));
        QCOMPARE(sceneNames(*engine), QStringList({"Base"}));
        // The update reaches the settings as well, not just the list in memory.
        QVERIFY(storedScenes().contains("\"source\":\"New\""));
    }

    // --- Viewer --------------------------------------------------------------

    void viewerWithoutPanelReceivesNothing()
    {
        auto engine = makeEngine();
        // Hides the viewer, then removes the key this wrote, so that a later write by viewInput()
        // could be noticed.
        engine->setViewerShown(false);
        hlr::test::StoredSettings().remove(QStringLiteral("viewer/shown"));
        engine->viewInput(QStringLiteral("NOWHERE (Cam 1)"));
        QCOMPARE(engine->viewerKind(), QStringLiteral("input"));
        QCOMPARE(engine->viewerInput(), QStringLiteral("NOWHERE (Cam 1)"));
        // Choosing something to view shows the viewer, but that is not stored as the user's
        // setting.
        QVERIFY(engine->viewerShown());
        QVERIFY(!hlr::test::StoredSettings().contains(QStringLiteral("viewer/shown")));
        // Nothing is received until a panel reports itself, even with an input selected.
        QVERIFY(!engine->viewerReceiver());

        // Panels are counted: the first to appear starts the reception and the last to leave ends
        // it.
        engine->viewerAppeared();
        NdiReceiver *own = engine->viewerReceiver();
        QVERIFY(own);
        QVERIFY(own->active());
        // The viewer's own receiver is kept apart from the pool that serves the outputs.
        QVERIFY(!engine->receiverFor(QStringLiteral("NOWHERE (Cam 1)")));

        engine->viewerAppeared();
        // Of two panels one remains, so reception goes on.
        engine->viewerDisappeared();
        QCOMPARE(engine->viewerReceiver(), own);
        QVERIFY(own->active());
        engine->viewerDisappeared();
        // One call more than there were panels; the count stops at 0, so the next panel to appear
        // still starts the reception.
        engine->viewerDisappeared();
        QCOMPARE(engine->viewerUsers(), 0);
        QVERIFY(!engine->viewerReceiver());
        // The receiver object outlives its use and is only made inactive, so the pointer can still
        // be asked here and is handed out again below.
        QVERIFY(!own->active());
        // The selection survives the panels.
        QCOMPARE(engine->viewerInput(), QStringLiteral("NOWHERE (Cam 1)"));
        engine->viewerAppeared();
        QCOMPARE(engine->viewerReceiver(), own);
    }

    // When an output already receives the viewed source, the viewer borrows that receiver and its
    // own goes idle, so the source is not received twice.
    void viewedInputMovesBetweenOwnAndPoolReceiver()
    {
        auto engine = makeEngine();
        const QString cam = QStringLiteral("NOWHERE (Cam 1)");
        engine->viewerAppeared();
        engine->viewInput(cam);
        NdiReceiver *own = engine->viewerReceiver();
        QVERIFY(own && own->active());

        engine->routeAndEnable(0, cam);
        QCOMPARE(engine->viewerReceiver(), engine->receiverFor(cam));
        QVERIFY(!own->active());
        // The viewer never keeps a pool receiver in use.
        QCOMPARE(engine->receiverFor(cam)->rawSinkCount(), 1);
        // The bandwidth setting applies to the viewer's own receiver, so it must not wake it while
        // the pool's is borrowed.
        engine->setViewerFull(true);
        QVERIFY(!own->active());
        QCOMPARE(engine->viewerReceiver(), engine->receiverFor(cam));

        engine->route(0, QString());
        QVERIFY(!engine->receiverFor(cam));
        // Once the output lets go, the pool receiver is gone and the viewer goes back to its own
        // without a new selection.
        QCOMPARE(engine->viewerReceiver(), own);
        QVERIFY(own->active());

        // Closing ends the reception although the panel has not reported that it disappeared; the
        // selection is kept.
        engine->closeViewer();
        QVERIFY(!engine->viewerReceiver());
        QVERIFY(!own->active());
        QCOMPARE(engine->viewerInput(), cam);
    }

    void viewedOutputShowsItsInputReceiver()
    {
        auto engine = makeEngine();
        const QString cam = QStringLiteral("NOWHERE (Cam 2)");
        engine->viewerAppeared();
        engine->route(1, cam);
        engine->viewOutput(1);
        QCOMPARE(engine->viewerKind(), QStringLiteral("output"));
        // The output is routed but not enabled, so the pool has no receiver to show, and the
        // viewer does not open its own for an output.
        QVERIFY(!engine->viewerReceiver());
        QSignalSpy spy(engine.get(), &RouterEngine::viewerChanged);
        engine->outputAt(1)->setEnabled(true);
        QVERIFY(engine->viewerReceiver());
        QCOMPARE(engine->viewerReceiver(), engine->receiverFor(cam));
        // The viewer follows the pool by itself and announces the new receiver exactly once.
        QCOMPARE(spy.count(), 1);

        // A position beyond the bank is kept as given and simply has no receiver.
        engine->viewOutput(20);
        QCOMPARE(engine->viewerOutput(), 20);
        QVERIFY(!engine->viewerReceiver());
    }

    void viewerBandwidthSetting()
    {
        auto engine = makeEngine();
        engine->viewerAppeared();
        engine->viewInput(QStringLiteral("NOWHERE (Cam 3)"));
        NdiReceiver *own = engine->viewerReceiver();
        QSignalSpy spy(engine.get(), &RouterEngine::viewerChanged);
        engine->setViewerFull(true);
        // The same receiver stays active through the change of bandwidth.
        QVERIFY(own->active());
        QCOMPARE(spy.count(), 1);
        QVERIFY(hlr::test::StoredSettings().value(QStringLiteral("viewer/full")).toBool());
        auto reloaded = makeEngine();
        QVERIFY(reloaded->viewerFull());
        // The detached state was not set, so a new engine starts with the viewer attached.
        QVERIFY(!reloaded->viewerDetached());
    }

    // The setter keeps the width between 300 and 760. The last column tells whether the call
    // counts as a change, which means both a stored key and a signal.
    void viewerWidthClamp_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("stored");
        QTest::addColumn<bool>("written");
        // clang-format off
        QTest::newRow("below") << 100.0 << 300.0 << true;
        QTest::newRow("above") << 1000.0 << 760.0 << true;
        QTest::newRow("inside") << 512.5 << 512.5 << true;
        // The difference is far below any visible width, so it counts as equal to the default of
        // 360 and nothing is written.
        QTest::newRow("equal within tolerance") << 360.0000000000001 << 360.0 << false;
        // clang-format on
    }
    void viewerWidthClamp()
    {
        QFETCH(double, value);
        QFETCH(double, stored);
        QFETCH(bool, written);
        auto engine = makeEngine();
        // Checks the starting width, since the row for equal values depends on it.
        QCOMPARE(engine->viewerWidth(), 360.0);
        QSignalSpy spy(engine.get(), &RouterEngine::viewerChanged);
        engine->setViewerWidth(value);
        QCOMPARE(engine->viewerWidth(), stored);
        // The key is absent to begin with, so its presence alone shows whether the setter wrote.
        QCOMPARE(hlr::test::StoredSettings().contains(QStringLiteral("viewer/width")), written);
        QCOMPARE(spy.count(), written ? 1 : 0);
    }

    // The limits belong to the setter: a stored 100 is taken as it is on loading, although
    // setViewerWidth(100) would give 300.
    void storedViewerWidthIsNotClamped()
    {
        hlr::test::StoredSettings().setValue(QStringLiteral("viewer/width"), 100.0);
        hlr::test::StoredSettings().setValue(QStringLiteral("viewer/shown"), false);
        auto engine = makeEngine();
        QCOMPARE(engine->viewerWidth(), 100.0);
        QVERIFY(!engine->viewerShown());
    }
};

HLR_TEST_MAIN(TestRouterEngine)
#include "tst_routerengine.moc"
