#include "app/ApplicationIdentity.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>

Q_IMPORT_QML_PLUGIN(HalvaroPlugin)

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    applyApplicationIdentity();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Halvaro/resources/logo.png")));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(-1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Halvaro/qml/Main.qml")));
    return app.exec();
}
