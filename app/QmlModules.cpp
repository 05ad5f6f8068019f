#include "QmlModules.h"

#include <QQmlComponent>
#include <QQmlEngine>

QList<QmlModules::Module> QmlModules::required()
{
    return {
        {QStringLiteral("QtQml"), QStringLiteral("qml6-module-qtqml")},
        {QStringLiteral("QtQml.Models"), QStringLiteral("qml6-module-qtqml-models")},
        {QStringLiteral("QtQuick"), QStringLiteral("qml6-module-qtquick")},
        {QStringLiteral("QtQuick.Window"), QStringLiteral("qml6-module-qtquick-window")},
        {QStringLiteral("QtQuick.Layouts"), QStringLiteral("qml6-module-qtquick-layouts")},
        {QStringLiteral("QtQuick.Templates"), QStringLiteral("qml6-module-qtquick-templates")},
        {QStringLiteral("QtQuick.Controls"), QStringLiteral("qml6-module-qtquick-controls")},
        {QStringLiteral("QtQuick.Controls.Fusion"), QStringLiteral("qml6-module-qtquick-controls")},
        {QStringLiteral("QtQuick.Dialogs"), QStringLiteral("qml6-module-qtquick-dialogs")},
        // The dialogs' own windows, loaded only when a dialog opens.
        {QStringLiteral("QtQuick.Dialogs.quickimpl"), QStringLiteral("qml6-module-qtquick-dialogs")},
        {QStringLiteral("Qt.labs.folderlistmodel"), QStringLiteral("qml6-module-qt-labs-folderlistmodel")},
        {QStringLiteral("QtMultimedia"), QStringLiteral("qml6-module-qtmultimedia")},
    };
}

QStringList QmlModules::missingPackages(QQmlEngine &engine, const QList<Module> &modules)
{
    QStringList missing;
    for (const Module &module : modules) {
        QQmlComponent probe(&engine);
        probe.setData("import QtQml\nimport " + module.uri.toUtf8() + "\nQtObject {}\n", QUrl());
        if (!probe.isError())
            continue;
        // Without QtQml no probe can tell: that package alone is the answer.
        if (module.uri == QLatin1String("QtQml"))
            return {module.package};
        if (!missing.contains(module.package))
            missing.append(module.package);
    }
    return missing;
}

QString QmlModules::message(const QStringList &packages)
{
    return QStringLiteral("Halvaro NDI Multiviewer ne peut pas démarrer : des modules QML manquent.\n"
                          "Installez : sudo apt install %1")
        .arg(packages.join(QLatin1Char(' ')));
}
