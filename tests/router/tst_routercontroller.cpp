// The router as the application controller holds it: exposed as App.router,
// owned by the program and fed with the finder's list after App.sources.
#include "RouterTestKit.h"
#include "TestEnvironment.h"

#include "app/AppController.h"
#include "ndi/NdiFinder.h"

#include <QSettings>

#include <algorithm>
#include <memory>

using namespace hlr::test;

class TestRouterController : public QObject
{
    Q_OBJECT

private slots:
    // Gives each test the default settings, with no outputs enabled by a previous one.
    void init() { hlr::test::StoredSettings().clear(); }

    void routerIsAProgramOwnedConstant()
    {
        AppController app;
        // Read through the property system, the way QML reaches it, then compared with the C++
        // accessor.
        auto *router = app.property("router").value<RouterEngine *>();
        QVERIFY(router);
        QCOMPARE(router, app.router());
        // Without C++ ownership the QML engine may take over an object that has no parent and
        // delete it during garbage collection.
        QCOMPARE(QQmlEngine::objectOwnership(router), QQmlEngine::CppOwnership);
        QCOMPARE(router->outputCount(), 8);
        for (QObject *out : router->outputs())
            QCOMPARE(QQmlEngine::objectOwnership(out), QQmlEngine::CppOwnership);
        const int index = app.metaObject()->indexOfProperty("router");
        // A constant property has no change signal, so the router must stay the same object for as
        // long as the controller lives.
        QVERIFY(app.metaObject()->property(index).isConstant());
    }

    void discoveredSourcesReachTheRouterAfterTheUi()
    {
        AppController app;
        RouterEngine *router = app.router();
        router->outputAt(0)->setName(QStringLiteral("Wiring Out"));
        router->outputAt(0)->setEnabled(true);
        // Records the order in which the two signals arrive; indexOf() then finds the first of
        // each.
        QStringList order;
        connect(&app, &AppController::sourcesChanged, this, [&] { order.append(QStringLiteral("app")); });
        connect(router, &RouterEngine::inputsChanged, this, [&] { order.append(QStringLiteral("router")); });

        TestSource cam(QStringLiteral("Wiring Cam"), qRgb(10, 20, 30));
        QVERIFY(!cam.fullName().isEmpty());
        // The router is the last to be told, so once it lists the camera the application must list
        // it already.
        QTRY_VERIFY_WITH_TIMEOUT(router->inputs().contains(cam.fullName()), 8000);
        QVERIFY(app.sources().contains(cam.fullName()));
        // A missing entry would give -1 and slip through the comparison below.
        QVERIFY(order.indexOf(QStringLiteral("app")) >= 0);
        QVERIFY(order.indexOf(QStringLiteral("app")) < order.indexOf(QStringLiteral("router")));

        // The router's own output is on the network, but neither one of its inputs
        // nor a source offered to the tiles.
        NdiFinder network;
        // A separate finder first proves that the output can be seen; without that, its absence
        // from the lists might only mean that it was not discovered yet.
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(network.sources().cbegin(), network.sources().cend(),
                        [](const QString &s) { return s.endsWith(QStringLiteral("(Wiring Out)")); }),
            8000);
        // Lets the application handle what is already queued before its lists are read.
        QCoreApplication::processEvents();
        for (const QStringList &list : {router->inputs(), app.sources()}) {
            for (const QString &input : list)
                QVERIFY2(!input.endsWith(QStringLiteral("(Wiring Out)")), qPrintable(input));
        }

        cam.stop();
        // The camera is not routed to any output, so nothing keeps it in the list once it has
        // gone.
        QTRY_VERIFY_WITH_TIMEOUT(!router->inputs().contains(cam.fullName()), 8000);
    }
};

HLR_TEST_MAIN(TestRouterController)
#include "tst_routercontroller.moc"
