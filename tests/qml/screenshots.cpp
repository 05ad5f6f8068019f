#include "MainWindowFixture.h"
#include "TestEnvironment.h"
#include "TestSender.h"
#include "app/AppController.h"
#include "generators/PatternGenerator.h"
#include "multiviewer/LoudnessWatch.h"
#include "multiviewer/MosaicOutput.h"
#include "multiviewer/NamedLayouts.h"
#include "multiviewer/Tile.h"
#include "multiviewer/TileOverlays.h"
#include "settings/ApplicationIdentity.h"
#include "tally/TallyState.h"
#include "ndi/NdiFinder.h"
#include "ndi/NdiReceiver.h"
#include "picture/Patterns.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTest>
#include <QGuiApplication>
#include <QQuickStyle>
#include <QtDebug>

#include <chrono>
#include <cstdio>

// Draws the documentation's screenshots of the main window into a directory:
// live test patterns published by other processes, a lost source, a black one,
// clocks in two places; meters, marks and alarms; the named layouts' menu;
// the output popup and the published mosaic. With file names after the
// directory, draws only those.
namespace {

struct TileSetup
{
    QString source; // a published name, or a full name nobody publishes
    QString alias;
    int clockPos = -1; // -1: no clock
    double clockScale = 0.35;
    TallyState tally = {tally::Colour::Off, tally::Colour::Off, tally::Colour::Off, 0};
    QString umd;      // the switcher's label, if any
    int alarms = 0;   // bit per TileAlarms::Kind watched
    int overlays = 0; // TileOverlays marks
    bool loudness = false; // the loudness alarms watched
};

struct Scene
{
    QString file;
    int cols;
    int rows;
    QList<TileSetup> tiles;
};

const QString kLost = QStringLiteral("RÉGIE-2 (Caméra 4)");

QString fullName(AppController *app, const QString &name)
{
    const QString suffix = QLatin1String(" (") + name + QLatin1Char(')');
    for (const QString &source : app->sources()) {
        if (source.endsWith(suffix))
            return source;
    }
    return name;
}

bool settled(AppController *app, const Scene &scene)
{
    for (int i = 0; i < scene.tiles.size(); ++i) {
        const TileSetup &t = scene.tiles.at(i);
        if (t.source.isEmpty() || t.source == kLost)
            continue;
        if (!app->slotAt(i)->receiver()->connected())
            return false;
    }
    return true;
}

bool shoot(MainWindowFixture &fixture, const Scene &scene, const QString &dir)
{
    AppController *app = fixture.app();
    app->layout()->setPreset(scene.cols, scene.rows);
    app->layout()->resetSizes();
    for (int i = 0; i < AppController::TileCount; ++i) {
        const TileSetup t = scene.tiles.value(i);
        Tile *tile = app->slotAt(i);
        app->assign(i, t.source == kLost ? kLost : t.source.isEmpty() ? QString() : fullName(app, t.source));
        tile->setAlias(t.alias);
        tile->setShowClock(t.clockPos >= 0);
        tile->setClockPos(qMax(0, t.clockPos));
        tile->setClockScale(t.clockScale);
        tile->setTally(t.tally, t.umd.isEmpty() ? std::optional<QString>(QString()) : std::optional<QString>(t.umd));
        tile->setAlarmLost(t.alarms & (1 << TileAlarms::Lost));
        tile->setAlarmFrozen(t.alarms & (1 << TileAlarms::Frozen));
        tile->setAlarmBlack(t.alarms & (1 << TileAlarms::Black));
        tile->setAlarmSilence(t.alarms & (1 << TileAlarms::Silence));
        tile->setOverlays(t.overlays);
        tile->setAlarmLoudness(t.loudness);
    }
    bool alarms = false;
    bool loudness = false;
    for (const TileSetup &t : scene.tiles) {
        alarms = alarms || t.alarms != 0;
        loudness = loudness || t.loudness;
    }
    if (!MainWindowFixture::waitFor([&] { return settled(app, scene); }, 20000))
        std::fprintf(stderr, "%s: not every source connected\n", qPrintable(scene.file));
    // The pointer on the banner: no tile's tool-tip over the wall.
    QTest::mouseMove(fixture.window(), QPoint(fixture.window()->width() / 2, 60));
    // Let the frame rates and the black-picture test report, the lip sync be
    // measured and alarms be raised; a loudness alarm once its short-term
    // window has filled and the loudness has held.
    const int holdMs = int(std::chrono::duration_cast<std::chrono::milliseconds>(LoudnessWatch::HoldFor).count());
    MainWindowFixture::waitFor([] { return false; }, loudness ? holdMs + 5000
                                                     : alarms ? TileAlarms::ConnectGraceMs + 2500 : 2500);
    const QString path = dir + QLatin1Char('/') + scene.file;
    if (!fixture.grab().save(path))
        return false;
    std::printf("%s\n", qPrintable(path));
    return true;
}

// The toolbar's menu of named layouts, with a few kept, over the wall on screen.
bool shootLayoutMenu(MainWindowFixture &fixture, const QString &dir)
{
    NamedLayouts *layouts = fixture.app()->namedLayouts();
    while (layouts->count() > 0)
        layouts->remove(0);
    for (const char *name : {"Plateau", "Interview 2 caméras", "Débat", "Régie finale"})
        layouts->save(QString::fromUtf8(name));
    QQuickItem *button = fixture.item(QStringLiteral("layoutButton"));
    if (!button)
        return false;
    QTest::mouseClick(fixture.window(), Qt::LeftButton, {}, fixture.rectOf(button).center());
    QQuickItem *recall = nullptr;
    MainWindowFixture::waitFor([&] { return (recall = fixture.item(QStringLiteral("recallLayoutItem"))); }, 5000);
    if (!recall)
        return false;
    // Over the first kept layout, as when about to recall it.
    QTest::mouseMove(fixture.window(), fixture.rectOf(recall).center());
    MainWindowFixture::waitFor([] { return false; }, 1000);
    const QString path = dir + QStringLiteral("/layout-menu.png");
    const bool saved = fixture.grab().save(path);
    QTest::keyClick(fixture.window(), Qt::Key_Escape);
    while (layouts->count() > 0)
        layouts->remove(0);
    if (saved)
        std::printf("%s\n", qPrintable(path));
    return saved;
}

// The test-pattern window with three generators, the first one publishing.
bool shootPatterns(MainWindowFixture &fixture, const QString &dir)
{
    AppController *app = fixture.app();
    app->generators()->stopAll();
    while (!app->generators()->generators().isEmpty())
        app->generators()->remove(0);
    app->generators()->addPattern();
    app->generators()->addClock();
    app->generators()->addPattern();
    const QList<PatternGenerator *> &generators = app->generators()->generators();
    generators.at(0)->setName(QStringLiteral("Mire régie"));
    generators.at(1)->setRate(0);
    generators.at(2)->setName(QStringLiteral("Mire LED"));
    generators.at(2)->setPattern(patterns::Grid);
    generators.at(2)->setResolution(0);
    generators.at(2)->setRate(3);
    generators.at(2)->setShowLogos(false);
    app->generators()->start(0);

    QQuickItem *button = fixture.item(QStringLiteral("patternButton"));
    if (!button)
        return false;
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(fixture.window(), Qt::LeftButton, {}, centre.toPoint());
    QQuickWindow *window = nullptr;
    MainWindowFixture::waitFor(
        [&] {
            for (QWindow *w : QGuiApplication::topLevelWindows()) {
                if (w->objectName() == QLatin1String("patternWindow") && w->isExposed())
                    window = qobject_cast<QQuickWindow *>(w);
            }
            return window != nullptr;
        },
        10000);
    if (!window)
        return false;
    MainWindowFixture::waitFor([] { return false; }, 1000);
    const QString path = dir + QStringLiteral("/mire-window.png");
    const bool saved = window->grabWindow().save(path);
    app->generators()->stopAll();
    window->close();
    if (saved)
        std::printf("%s\n", qPrintable(path));
    return saved;
}

// With the alarms wall on screen: two tiles publishing their own output, the
// mosaic running, the output popup open; then the mosaic as a receiver gets it.
bool shootOutputs(MainWindowFixture &fixture, const QString &dir)
{
    AppController *app = fixture.app();
    app->setForward(0, true);
    app->setForward(5, true);
    app->slotAt(5)->setOutputName(QStringLiteral("Retour scène HF"));
    MosaicOutput *mosaic = app->mosaic();
    mosaic->start();
    QQuickItem *button = fixture.item(QStringLiteral("outputButton"));
    if (!button)
        return false;
    const QPointF centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2));
    QTest::mouseClick(fixture.window(), Qt::LeftButton, {}, centre.toPoint());
    MainWindowFixture::waitFor([&] { return fixture.item(QStringLiteral("mosaicButton")) != nullptr; }, 5000);
    // Away from the button, whose tool-tip would cover the popup.
    QTest::mouseMove(fixture.window(), fixture.rectOf(fixture.item(QStringLiteral("mosaicName"))).center());
    MainWindowFixture::waitFor([] { return false; }, 1500);
    const QString popupPath = dir + QStringLiteral("/output-popup.png");
    if (!fixture.grab().save(popupPath))
        return false;
    std::printf("%s\n", qPrintable(popupPath));
    QTest::keyClick(fixture.window(), Qt::Key_Escape);

    // The application never lists its own mosaic among its sources: look on the network.
    QString published;
    NdiFinder network;
    MainWindowFixture::waitFor(
        [&] {
            for (const QString &source : network.sources()) {
                if (source.endsWith(QLatin1String(" (") + mosaic->name() + QLatin1Char(')')))
                    published = source;
            }
            return !published.isEmpty();
        },
        10000);
    const QString ppm = dir + QStringLiteral("/mosaic.ppm");
    QProcess *probe = fixture.startTool(QStringLiteral("halvaro-probe"),
                                        {QStringLiteral("--source"), published, QStringLiteral("--seconds"),
                                         QStringLiteral("3"), QStringLiteral("--dump"), ppm});
    MainWindowFixture::waitFor([&] { return probe->state() == QProcess::NotRunning; }, 20000);
    mosaic->stop();
    app->setForward(0, false);
    app->setForward(5, false);
    const QImage picture(ppm);
    QFile::remove(ppm);
    const QString path = dir + QStringLiteral("/mosaic.png");
    if (picture.isNull() || !picture.save(path))
        return false;
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    hlr::test::isolateEnvironment();
    QGuiApplication app(argc, argv);
    applyApplicationIdentity();
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QStringList only;
    for (int i = 2; i < argc; ++i)
        only.append(QString::fromLocal8Bit(argv[i]));
    const auto wanted = [&only](const QString &file) { return only.isEmpty() || only.contains(file); };
    QDir().mkpath(dir);

    MainWindowFixture fixture;
    const QStringList common{QStringLiteral("--resolution"), QStringLiteral("1280x720"), QStringLiteral("--rate"),
                             QStringLiteral("0")};
    const QList<QPair<QString, QString>> publishers{
        {QStringLiteral("Caméra plateau"), QStringLiteral("bars")},
        {QStringLiteral("Grille"), QStringLiteral("grid")},
        {QStringLiteral("Rampe"), QStringLiteral("ramp")},
        {QStringLiteral("Horloge"), QStringLiteral("clock")},
    };
    // A picture with nothing in it: the generator's own black carries captions.
    TestSender black(QStringLiteral("Noir"), 25);
    for (const auto &[name, pattern] : publishers)
        fixture.startTool(QStringLiteral("halvaro-mire"),
                          QStringList{QStringLiteral("--name"), name, QStringLiteral("--pattern"), pattern} + common);
    // A test pattern with lip-sync marks whose sound comes 40 ms late.
    fixture.startTool(QStringLiteral("halvaro-probe"),
                      {QStringLiteral("--send"), QStringLiteral("Mire synchro"), QStringLiteral("--marks"),
                       QStringLiteral("--audio"), QStringLiteral("--audio-delay"), QStringLiteral("40")});
    if (!fixture.load())
        return 1;
    AppController *controller = fixture.app();
    MainWindowFixture::waitFor([&] { return controller->sources().size() > publishers.size() + 1; }, 15000);

    const QString bars = QStringLiteral("Caméra plateau");
    QList<Scene> scenes{
        {QStringLiteral("multiviewer-1.png"), 1, 1, {{bars, QStringLiteral("Plateau"), 4, 0.22}}},
        {QStringLiteral("multiviewer-4.png"),
         2,
         2,
         {{bars, QStringLiteral("Plateau"), 0, 0.35},
          {kLost, {}},
          {QStringLiteral("Noir"), QStringLiteral("Caméra 3")},
          {kLost, {}, 4, 0.35}}},
        {QStringLiteral("multiviewer-16.png"),
         4,
         4,
         {{bars, QStringLiteral("Plateau")},
          {QStringLiteral("Grille"), {}},
          {QStringLiteral("Rampe"), {}},
          {QStringLiteral("Horloge"), QStringLiteral("Horloge régie")},
          {kLost, {}},
          {bars, QStringLiteral("Retour scène"), 0, 0.35},
          {QStringLiteral("Noir"), QStringLiteral("Caméra 3")},
          {QStringLiteral("Grille"), QStringLiteral("Écran LED")},
          {QStringLiteral("Rampe"), QStringLiteral("Contrôle")},
          {bars, QStringLiteral("Caméra 1"), 4, 0.5},
          {kLost, {}, 3, 0.35},
          {QStringLiteral("Grille"), QStringLiteral("Caméra 2")},
          {bars, QStringLiteral("Programme")},
          {{}, {}},
          {QStringLiteral("Rampe"), QStringLiteral("Preview")},
          {{}, {}, 2, 0.5}}},
    };
    // Tally and labels as a vision mixer sends them: programme, preview, both.
    const TallyState onAir{tally::Colour::Red, tally::Colour::Red, tally::Colour::Red, 3};
    const TallyState onPreview{tally::Colour::Green, tally::Colour::Green, tally::Colour::Off, 3};
    const TallyState both{tally::Colour::Red, tally::Colour::Green, tally::Colour::Amber, 3};
    TileSetup programme{bars, QStringLiteral("Plateau")};
    programme.tally = onAir;
    programme.umd = QStringLiteral("CAM 1 PGM");
    TileSetup next{QStringLiteral("Grille"), {}};
    next.tally = onPreview;
    next.umd = QStringLiteral("CAM 2 PVW");
    TileSetup transition{QStringLiteral("Rampe"), {}};
    transition.tally = both;
    transition.umd = QStringLiteral("CAM 3");
    scenes.prepend({QStringLiteral("multiviewer-tally.png"),
                    3,
                    2,
                    {programme,
                     next,
                     transition,
                     {QStringLiteral("Horloge"), QStringLiteral("Horloge régie")},
                     {QStringLiteral("Noir"), QStringLiteral("Caméra 4")},
                     {kLost, {}}}});
    // Meters, marks and alarms: a lost source, a black and silent one, one too
    // loud (the patterns' tone reads −18 LUFS against −23), a lip sync measured.
    TileSetup lostWatched{kLost, {}};
    lostWatched.alarms = 1 << TileAlarms::Lost;
    TileSetup blackWatched{QStringLiteral("Noir"), QStringLiteral("Caméra 3")};
    blackWatched.alarms = 1 << TileAlarms::Black | 1 << TileAlarms::Silence;
    TileSetup watched{bars, QStringLiteral("Plateau")};
    watched.alarms = 1 << TileAlarms::Lost | 1 << TileAlarms::Frozen | 1 << TileAlarms::Silence;
    watched.overlays = TileOverlays::ActionSafe | TileOverlays::TitleSafe | TileOverlays::Timecode;
    watched.loudness = true;
    TileSetup marked{QStringLiteral("Grille"), QStringLiteral("Caméra 2")};
    marked.overlays = TileOverlays::CentreCross | TileOverlays::FourThree | TileOverlays::Timecode;
    scenes.append({QStringLiteral("multiviewer-alarms.png"),
                   3,
                   2,
                   {watched,
                    marked,
                    lostWatched,
                    blackWatched,
                    {QStringLiteral("Mire synchro"), QStringLiteral("Contrôle")},
                    {QStringLiteral("Horloge"), QStringLiteral("Horloge régie")}}});
    controller->alarms()->setSilenceSeconds(2);
    for (const Scene &scene : scenes) {
        if (wanted(scene.file) && !shoot(fixture, scene, dir))
            return 1;
    }
    // Over the last wall drawn.
    if (wanted(QStringLiteral("layout-menu.png")) && !shootLayoutMenu(fixture, dir))
        return 1;
    if ((wanted(QStringLiteral("output-popup.png")) || wanted(QStringLiteral("mosaic.png")))
        && !shootOutputs(fixture, dir))
        return 1;
    return !wanted(QStringLiteral("mire-window.png")) || shootPatterns(fixture, dir) ? 0 : 1;
}
