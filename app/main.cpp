#include "app/ApplicationIdentity.h"
#include "ndi/NdiApi.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(HalvaroPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    applyApplicationIdentity();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Halvaro/resources/logo.png")));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    if (!ndi::initialize()) {
        // The runtime asked for by HLR_NDI_RUNTIME=vendor cannot start: say so and end.
        const QString error = QString::fromStdString(ndi::runtimeInfo().error);
        std::fprintf(stderr, "halvaro: %s\n", qPrintable(error));
        engine.setInitialProperties({{QStringLiteral("message"), error}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Halvaro/qml/RuntimeErrorWindow.qml")));
        app.exec();
        return 1;
    }
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(-1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Halvaro/qml/Main.qml")));
    return app.exec();
}
