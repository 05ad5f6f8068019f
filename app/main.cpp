#include "app/AppController.h"
#include "app/AppLog.h"
#include "app/CommandLine.h"
#include "app/HeadlessRouter.h"
#include "app/PlainLog.h"
#include "app/QmlModules.h"
#include "app/QtTranslations.h"
#include "app/SettingsLock.h"
#include "ndi/NdiApi.h"
#include "settings/ApplicationIdentity.h"

#include <QGuiApplication>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickStyle>
#include <QtDebug>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(HalvaroPlugin)

namespace {

// Says which packages to install, in a window when Qt Quick itself is there.
int refuseToStart(QGuiApplication &app, QQmlApplicationEngine &engine, const QStringList &missing)
{
    const QString text = QmlModules::message(missing);
    qCCritical(lcApp).noquote() << text;
    engine.setInitialProperties({{QStringLiteral("message"), text}});
    engine.loadData("import QtQuick\n"
                    "Window {\n"
                    "    required property string message\n"
                    "    visible: true; width: 640; height: 160; color: \"#1c1c1e\"\n"
                    "    title: \"Halvaro NDI Multiviewer\"\n"
                    "    TextEdit { anchors.fill: parent; anchors.margins: 20; readOnly: true;\n"
                    "               selectByMouse: true; wrapMode: TextEdit.Wrap; color: \"white\";\n"
                    "               font.pixelSize: 14; text: parent.message }\n"
                    "}\n");
    if (engine.rootObjects().isEmpty())
        return 1;
    app.exec();
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    plainlog::install();
    const CommandLine command(argc, argv);
    if (command.finished())
        return 0;
    if (command.headless())
        return HeadlessRouter::run(argc, argv, QString::fromLocal8Bit(command.showFile()));

    QGuiApplication app(argc, argv);
    applyApplicationIdentity();
    QtTranslations::install(app);
    // Before the first settings write, which would wait on a lock left by a killed run.
    settingslock::takeOverStale();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Halvaro/resources/logo.png")));
    QQuickStyle::setStyle(QStringLiteral("Fusion"));

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    const QStringList missing = QmlModules::missingPackages(engine);
    if (!missing.isEmpty())
        return refuseToStart(app, engine, missing);
    if (!ndi::initialize()) {
        // The runtime asked for by HLR_NDI_RUNTIME=vendor cannot start: say so and end.
        const QString error = QString::fromStdString(ndi::runtimeInfo().error);
        std::fprintf(stderr, "halvaro: %s\n", qPrintable(error));
        engine.setInitialProperties({{QStringLiteral("message"), error}});
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Halvaro/qml/windows/RuntimeErrorWindow.qml")));
        app.exec();
        return 1;
    }
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app, [] { QCoreApplication::exit(-1); },
        Qt::QueuedConnection);
    // A show is checked before the window opens: one that is refused opens none.
    const QString showFile = QString::fromLocal8Bit(command.showFile());
    std::optional<QByteArray> show;
    if (!showFile.isEmpty()) {
        QString error;
        show = ShowApplier::readFile(showFile, &error);
        if (!show || !ShowDocument::fromJson(*show, &error)) {
            std::fprintf(stderr, "halvaro: spectacle refusé : %s\n", qPrintable(error));
            return 2;
        }
    }
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Halvaro/qml/Main.qml")));
    if (show) {
        auto *controller = engine.singletonInstance<AppController *>(qmlTypeId("Halvaro", 1, 0, "App"));
        QString error;
        if (!controller || !controller->shows()->load(*show, &error)) {
            std::fprintf(stderr, "halvaro: spectacle refusé : %s\n", qPrintable(error));
            return 2;
        }
    }
    return app.exec();
}
