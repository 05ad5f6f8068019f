#include "MainWindowFixture.h"
#include "TestEnvironment.h"
#include "app/AppController.h"
#include "app/ApplicationIdentity.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QtDebug>

// Draws the documentation's screenshots of the main window into a directory.
int main(int argc, char **argv)
{
    hlr::test::isolateEnvironment();
    QGuiApplication app(argc, argv);
    applyApplicationIdentity();
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(dir);

    MainWindowFixture fixture;
    if (!fixture.load())
        return 1;
    MainWindowFixture::waitFor([] { return false; }, 1500);
    const QString path = dir + QStringLiteral("/multiviewer-4.png");
    if (!fixture.grab().save(path))
        return 1;
    qInfo().noquote() << path;
    return 0;
}
