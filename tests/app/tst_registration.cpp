/*
 * Loads small QML documents held in memory against the Halvaro module and checks which types QML
 * may create, what the App singleton offers, and that the main window opens. Each test builds its
 * own engine, so App and its controller start afresh from a store that init() has emptied. Results
 * come back through properties and functions of the document's root object, or through the
 * component's error text when creation fails.
 */
#include "TestEnvironment.h"

#include "app/AppController.h"

#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickWindow>
#include <QSettings>

class TestRegistration : public QObject
{
    Q_OBJECT

private:
    // Returns an empty string when the document's root object could be created, and the
    // component's errors otherwise. The object is declared last, so it is destroyed before the
    // component and the engine it depends on.
    static QString creationError(const QByteArray &document)
    {
        QQmlEngine engine;
        // The module is embedded in the program's resources; this path is where "import Halvaro"
        // finds it.
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // Nothing is loaded from this URL: it only names the document in error messages and serves
        // as the base for relative paths.
        component.setData(document, QUrl(QStringLiteral("qrc:/test.qml")));
        std::unique_ptr<QObject> object(component.create());
        return object ? QString() : component.errorString();
    }

private slots:
    void init() { hlr::test::StoredSettings().clear(); }

    // Each row pairs a type with the reason QML must give for refusing to create it, which tells a
    // QML author where instances come from.
    void uncreatableTypes_data()
    {
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QString>("reason");
        // clang-format off
        QTest::newRow("Tile") << QByteArray("Tile") << "Créé par App";
        QTest::newRow("NdiReceiver") << QByteArray("NdiReceiver") << "Créé par Tile";
        QTest::newRow("PatternGenerator") << QByteArray("PatternGenerator") << "Créé par App";
        QTest::newRow("PatternBank") << QByteArray("PatternBank") << "Créé par App";
        QTest::newRow("RouterEngine") << QByteArray("RouterEngine") << "Créé par App";
        QTest::newRow("RouterOutput") << QByteArray("RouterOutput") << "Créé par la grille NDI";
        QTest::newRow("MosaicOutput") << QByteArray("MosaicOutput") << "Créé par App";
        QTest::newRow("ReceptionPolicy") << QByteArray("ReceptionPolicy") << "Créé par App";
        QTest::newRow("ControlServer") << QByteArray("ControlServer") << "Créé par App";
        // clang-format on
    }
    void uncreatableTypes()
    {
        QFETCH(QByteArray, type);
        QFETCH(QString, reason);
        const QString error = creationError("import QtQuick\nimport Halvaro\n" + type + " {}\n");
        // The error text also holds the document's URL and position, so the reason is searched for
        // in it rather than compared whole. A type that became creatable would give an empty text
        // and fail here too.
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    void clockItemIsCreatable()
    {
        // The counterpart of the refused types: an empty error means the object was made. No
        // window takes part, so painting is not covered.
        const QString error = creationError("import QtQuick\nimport Halvaro\nClockItem { width: 83; height: 22 }\n");
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void appListsTheGenerators()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(
            "import QtQuick\nimport Halvaro\nQtObject {\n"
            "  property int count: App.generators.count\n"
            "  property string first: App.generators.at(0).name\n"
            "  property int pattern: App.generators.at(0).pattern\n"
            "  property string clockName: App.generators.patternNames[6]\n"
            "  property string rate: App.rateNames[1]\n"
            "  property string resolution: App.resolutionNames[3]\n"
            "  function addClock() { App.generators.addClock(); return App.generators.at(App.generators.count - 1).name }\n"
            "}\n",
            QUrl(QStringLiteral("qrc:/generators.qml")));
        // The property bindings are evaluated during creation, so the values below are ready as
        // soon as create() returns.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("count").toInt(), 1);
        QCOMPARE(object->property("first").toString(), QStringLiteral("Mire 1"));
        QCOMPARE(object->property("pattern").toInt(), 0);
        QCOMPARE(object->property("clockName").toString(), QStringLiteral("Horloge radio"));
        QCOMPARE(object->property("rate").toString(), QStringLiteral("29,97 i/s"));
        QCOMPARE(object->property("resolution").toString(), QStringLiteral("3840×2160"));
        QVariant name;
        // A QML function without type annotations returns a QVariant, so the return argument must
        // be declared as one or the call is not matched.
        QVERIFY(QMetaObject::invokeMethod(object.get(), "addClock", Q_RETURN_ARG(QVariant, name)));
        QCOMPARE(name.toString(), QStringLiteral("Horloge"));
        // Nothing reads the count again by hand: it goes from 1 to 2 because the binding follows
        // the generators' change signal.
        QCOMPARE(object->property("count").toInt(), 2);
    }

    void appExposesTheMosaicAndTheTileOutputs()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        // The forward() function gives slot 2 a source, turns its forwarding on, and returns the
        // flag and the output name joined by a space.
        component.setData("import QtQuick\nimport Halvaro\nQtObject {\n"
                          "  property string name: App.mosaic.name\n"
                          "  property bool running: App.mosaic.running\n"
                          "  property int rate: App.mosaic.rate\n"
                          "  function forward() { App.assign(2, 'PC (Cam)'); App.setForward(2, true);\n"
                          "    return App.slotAt(2).forwardEnabled + ' ' + App.slotAt(2).effectiveOutputName }\n"
                          "}\n",
                          QUrl(QStringLiteral("qrc:/mosaic.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("name").toString(), QStringLiteral("Halvaro Multiviewer"));
        QCOMPARE(object->property("running").toBool(), false);
        QCOMPARE(object->property("rate").toInt(), 2);
        QVariant forward;
        QVERIFY(QMetaObject::invokeMethod(object.get(), "forward", Q_RETURN_ARG(QVariant, forward)));
        // With no output name chosen, the name is made from the source: "HLR – " followed by "PC
        // (Cam)". The leading "true" is the flag turned into text by JavaScript.
        QCOMPARE(forward.toString(), QStringLiteral("true HLR – PC (Cam)"));
    }

    void appSingletonIsTheController()
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Halvaro\nQtObject { property var app: App }\n",
                          QUrl(QStringLiteral("qrc:/app.qml")));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        // The cast gives null if the singleton is any other type, so the next check also proves
        // what App is.
        auto *app = qvariant_cast<AppController *>(object->property("app"));
        QVERIFY(app);
        QCOMPARE(app->layout()->visibleCount(), 4);
        QCOMPARE(app->appVersion(), QStringLiteral("1.0"));
        // The engine owns and deletes the singleton; the UI must never collect it early.
        QCOMPARE(QQmlEngine::objectOwnership(app), QQmlEngine::JavaScriptOwnership);
    }

    void mainWindowOpens()
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Halvaro/qml/Main.qml")));
        // A resource file is loaded before load() returns, and a document with errors leaves no
        // root object, so this fails before first() is called on an empty list.
        QCOMPARE(engine.rootObjects().size(), 1);
        auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->width(), 1400);
        QCOMPARE(window->height(), 900);
        QCOMPARE(window->title(), QStringLiteral("Halvaro Multiviewer"));
        // Quitting on the last close needs a running event loop: app_start_and_close checks it.
        QVERIFY(window->close());
        QVERIFY(!window->isVisible());
    }
};

HLR_TEST_MAIN(TestRegistration)
#include "tst_registration.moc"
