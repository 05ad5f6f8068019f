#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QQmlEngine;

// The QML modules the windows import, directly or through Qt Quick's own
// dialogs, checked before the windows load: a module Debian ships apart and
// that is not installed would otherwise fail late (a dialog that crashes the
// application when it opens) instead of saying what to install.
class QmlModules
{
public:
    struct Module
    {
        QString uri;
        QString package; ///< The Debian package that ships it.
    };

    static QList<Module> required();
    /// The packages of the modules that `engine` cannot import, each named once.
    static QStringList missingPackages(QQmlEngine &engine, const QList<Module> &modules = required());
    /// What the user reads when some are missing.
    static QString message(const QStringList &packages);
};
