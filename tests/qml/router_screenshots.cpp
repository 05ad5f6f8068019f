#include "MainWindowFixture.h"
#include "TestEnvironment.h"
#include "TestSender.h"
#include "app/AppController.h"
#include "control/ControlServer.h"
#include "router/RouterEngine.h"
#include "router/RouterOutput.h"
#include "settings/ApplicationIdentity.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QQuickStyle>
#include <QTest>
#include <QUdpSocket>

#include <cstdio>
#include <memory>

// Draws the documentation's screenshots of the router screen into a directory:
// test patterns published by other processes routed to outputs, an output whose
// source went away and fell back to bars, scenes, the docked and the detached
// viewer, the remote-control popup.
namespace {

const QString kLost = QStringLiteral("RÉGIE-2 (Caméra 4)");

QString fullName(RouterEngine *router, const QString &name)
{
    const QString suffix = QLatin1String(" (") + name + QLatin1Char(')');
    for (const QString &input : router->inputs()) {
        if (input.endsWith(suffix))
            return input;
    }
    return name;
}

void settle(int ms)
{
    MainWindowFixture::waitFor([] { return false; }, ms);
}

bool save(const QImage &image, const QString &dir, const QString &file)
{
    const QString path = dir + QLatin1Char('/') + file;
    if (!image.save(path))
        return false;
    std::printf("%s\n", qPrintable(path));
    return true;
}

QImage grabWindow(QQuickWindow *window)
{
    QImage image = window->grabWindow();
    if (image.devicePixelRatio() != 1.0)
        image = image.scaled(window->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_RGB32);
}

// The detached window drawn over the main window, as a window manager would show it.
QImage composeDetached(const QImage &main, const QImage &detached)
{
    QImage out = main;
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    const QPoint at(main.width() - detached.width() - 60, 150);
    const int title = 28;
    for (int i = 12; i > 0; --i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 10));
        p.drawRoundedRect(
            QRect(at.x() - i, at.y() - title - i + 6, detached.width() + 2 * i, detached.height() + title + 2 * i),
            8 + i, 8 + i);
    }
    p.setBrush(QColor(0x2a, 0x2a, 0x2d));
    p.drawRoundedRect(QRect(at.x(), at.y() - title, detached.width(), title + 10), 8, 8);
    p.setPen(QColor(0xd0, 0xd0, 0xd4));
    QFont font = p.font();
    font.setPixelSize(13);
    p.setFont(font);
    p.drawText(QRect(at.x(), at.y() - title, detached.width(), title), Qt::AlignCenter, QStringLiteral("Visualiseur"));
    p.drawImage(at, detached);
    p.setPen(QColor(255, 255, 255, 40));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRect(at.x(), at.y() - title, detached.width() - 1, detached.height() + title - 1), 8, 8);
    return out;
}

// One OSC message without arguments, as a control desk sends it.
QByteArray oscMessage(const QByteArray &address)
{
    QByteArray data = address;
    data.append('\0');
    while (data.size() % 4)
        data.append('\0');
    data.append(",\0\0\0", 4);
    return data;
}

} // namespace

int main(int argc, char **argv)
{
    hlr::test::isolateEnvironment();
    QGuiApplication app(argc, argv);
    applyApplicationIdentity();
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(dir);

    hlr::test::StoredSettings().setValue(QStringLiteral("app/mode"), QStringLiteral("router"));
    hlr::test::StoredSettings().setValue(QStringLiteral("router/count"), 8);

    MainWindowFixture fixture;
    const QStringList common{QStringLiteral("--resolution"), QStringLiteral("1280x720"), QStringLiteral("--rate"),
                             QStringLiteral("0")};
    const QList<QPair<QString, QString>> publishers{
        {QStringLiteral("Caméra plateau"), QStringLiteral("bars")},
        {QStringLiteral("Grille"), QStringLiteral("grid")},
        {QStringLiteral("Rampe"), QStringLiteral("ramp")},
        {QStringLiteral("Horloge"), QStringLiteral("clock")},
    };
    for (const auto &[name, pattern] : publishers)
        fixture.startTool(QStringLiteral("halvaro-mire"),
                          QStringList{QStringLiteral("--name"), name, QStringLiteral("--pattern"), pattern} + common);
    // Sources that are announced but never watched here, so that the matrix has rows.
    std::vector<std::unique_ptr<TestSender>> announced;
    for (const char *name : {"Pupitre son", "Caméra 1", "Caméra 2", "Caméra 3", "Caméra 5"})
        announced.push_back(std::make_unique<TestSender>(QString::fromUtf8(name), 25));

    if (!fixture.load())
        return 1;
    AppController *controller = fixture.app();
    controller->brand()->setProjectName(QStringLiteral("Festival des Lumières"));
    RouterEngine *router = controller->router();
    const auto discovered = [&] {
        for (const auto &publisher : publishers) {
            if (fullName(router, publisher.first) == publisher.first)
                return false;
        }
        return router->inputs().size() >= int(publishers.size() + announced.size());
    };
    if (!MainWindowFixture::waitFor(discovered, 20000)) {
        std::fprintf(stderr, "the sources were not all discovered\n");
        return 1;
    }

    const QString bars = fullName(router, QStringLiteral("Caméra plateau"));
    const QString grid = fullName(router, QStringLiteral("Grille"));
    const QString clock = fullName(router, QStringLiteral("Horloge"));
    const QString ramp = fullName(router, QStringLiteral("Rampe"));
    const QStringList names{QStringLiteral("Programme"),  QStringLiteral("Retour scène"),
                            QStringLiteral("Régie"),      QStringLiteral("Streaming"),
                            QStringLiteral("Écran LED"),  QStringLiteral("Enregistreur"),
                            QStringLiteral("Traduction"), QStringLiteral("Salle B")};
    for (int i = 0; i < names.size(); ++i)
        router->outputAt(i)->setName(names.at(i));
    router->outputAt(3)->setFallbackMode(QStringLiteral("bars"));
    const QList<QPair<QString, bool>> routes{{bars, true},  {grid, true}, {clock, true}, {kLost, true},
                                             {ramp, false}, {bars, true}, {{}, true},    {{}, false}};
    for (int i = 0; i < routes.size(); ++i) {
        router->route(i, routes.at(i).first);
        router->outputAt(i)->setEnabled(routes.at(i).second);
    }
    router->saveScene(QStringLiteral("Accueil"));
    router->saveScene(QStringLiteral("Plénière"));
    router->route(1, clock);
    router->saveScene(QStringLiteral("Pause"));
    router->route(1, grid);
    router->saveScene(QStringLiteral("Show"));
    router->setViewerWidth(440);
    router->viewInput(bars);

    MainWindowFixture::waitFor([&] { return router->outputAt(3)->inFallback() && router->outputAt(0)->live(); }, 15000);
    settle(2500);
    if (!save(fixture.grab(), dir, QStringLiteral("router-docked.png")))
        return 1;

    router->viewOutput(3);
    settle(1500);
    if (!save(fixture.grab(), dir, QStringLiteral("router-fallback.png")))
        return 1;

    router->viewOutput(1);
    router->setViewerDetached(true);
    QQuickWindow *detached = nullptr;
    MainWindowFixture::waitFor(
        [&] {
            for (QWindow *w : QGuiApplication::topLevelWindows()) {
                if (w->objectName() == QLatin1String("viewerWindow") && w->isExposed())
                    detached = qobject_cast<QQuickWindow *>(w);
            }
            return detached != nullptr;
        },
        10000);
    if (!detached)
        return 1;
    settle(2000);
    if (!save(composeDetached(fixture.grab(), grabWindow(detached)), dir, QStringLiteral("router-detached.png")))
        return 1;
    router->setViewerDetached(false);
    settle(500);

    // The control popup, with OSC listening and a command received over loopback.
    ControlServer *control = controller->control();
    control->setOscEnabled(true);
    QUdpSocket desk;
    desk.writeDatagram(oscMessage("/hlr/route/7/3"), QHostAddress::LocalHost, quint16(control->oscPort()));
    MainWindowFixture::waitFor([&] { return !control->lastEvent().isEmpty(); }, 5000);
    QQuickItem *button = fixture.item(QStringLiteral("controlButton"));
    if (!button)
        return 1;
    QTest::mouseClick(fixture.window(), Qt::LeftButton, {}, fixture.rectOf(button).center());
    settle(1500);
    const bool saved = save(fixture.grab(), dir, QStringLiteral("router-control.png"));
    control->setOscEnabled(false);
    return saved ? 0 : 1;
}
