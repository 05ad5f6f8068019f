// halvaro-bench ui: the main window with 16 and then 64 live tiles, each receiving
// a test pattern published by another process, at proxy quality. For each count it
// measures the frames the window renders per second and the share of the GUI
// thread's time spent working, first for a bare grid of video outputs fed by as
// many receivers (the cost of showing the pictures at all on this machine), then
// for the application's window; the ratio of the two is the cost of the tiles' chrome.
// The window is measured twice: without pointer, and with the pointer resting over
// the wall (what an operator's mouse usually does); then the time from a key press
// on the column box to the frame that shows the new grid.
// Then a 4 × 4 wall while 300 sources are listed and one comes and goes (the
// GUI thread's time per change of the list), and the router screen with 16 live
// outputs and 40 inputs, steady and while one source appears and disappears every
// second (the matrix follows the input list).
#include "BenchReport.h"
#include "FrameCounter.h"
#include "ProcessCpu.h"
#include "Subcommands.h"

#include "app/AppController.h"
#include "multiviewer/Tile.h"
#include "ndi/NdiReceiver.h"
#include "ndi/NdiRuntime.h"
#include "ndi/NdiApi.h"
#include "router/RouterEngine.h"
#include "router/RouterOutput.h"
#include "settings/ApplicationIdentity.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickView>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVideoSink>

#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

Q_IMPORT_QML_PLUGIN(HalvaroPlugin)

namespace {

constexpr int kWidth = 1400;
constexpr int kHeight = 900;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

bool waitFor(const std::function<bool()> &done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs the event loop as the application does, blocking when there is nothing to do.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Measure
{
    double fps = 0;
    double guiBusy = 0;     // share of wall time
    double cpuPerFrame = 0; // process CPU seconds per rendered frame, all threads
};

// Counts the frames `window` renders over `seconds`, and the GUI thread's CPU time.
Measure measure(QQuickWindow *window, double seconds)
{
    const FrameCounter *frames = FrameCounter::of(window);
    const int swapped0 = frames->swapped();
    QElapsedTimer clock;
    const double cpu0 = threadCpuSeconds();
    const double process0 = ownCpuSeconds();
    clock.start();
    spin(int(seconds * 1000));
    const double elapsed = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = threadCpuSeconds() - cpu0;
    const double process = ownCpuSeconds() - process0;
    const int swapped = frames->swapped() - swapped0;
    return {swapped / elapsed, cpu / elapsed, swapped > 0 ? process / swapped : 0};
}

QQuickItem *findChild(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = findChild(child, name))
            return found;
    }
    return nullptr;
}

bool allConnected(const std::vector<NdiReceiver *> &receivers)
{
    return std::all_of(receivers.begin(), receivers.end(), [](NdiReceiver *r) { return r->connected(); });
}

double meanFps(const std::vector<NdiReceiver *> &receivers)
{
    double sum = 0;
    for (NdiReceiver *r : receivers)
        sum += r->fps();
    return receivers.empty() ? 0 : sum / double(receivers.size());
}

const char *kBareGrid = R"(
import QtQuick
import QtMultimedia
Rectangle {
    property int cols: 1
    property int count: 1
    color: "black"
    id: root
    Grid {
        anchors.fill: parent
        columns: root.cols
        spacing: 6
        Repeater {
            model: root.count
            VideoOutput {
                width: (parent.width - 6 * (parent.columns - 1)) / parent.columns
                height: (parent.height - 6 * (parent.columns - 1)) / parent.columns
            }
        }
    }
}
)";

// The reference: `cols` × `cols` plain video outputs, each fed by its own receiver.
Measure bareGrid(QQmlEngine &engine, const QStringList &sources, int cols, double seconds, double *receivedFps)
{
    const int count = cols * cols;
    std::vector<std::unique_ptr<NdiReceiver>> owned;
    std::vector<NdiReceiver *> receivers;
    for (int i = 0; i < count; ++i) {
        owned.push_back(std::make_unique<NdiReceiver>());
        receivers.push_back(owned.back().get());
        owned.back()->start(sources.at(i % sources.size()), false);
    }
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(&engine);
    component.setData(kBareGrid, QUrl(QStringLiteral("file:///bench/bare.qml")));
    if (!component.isReady()) {
        std::fprintf(stderr, "error: %s\n", qPrintable(component.errorString()));
        return {};
    }
    QObject *root =
        component.createWithInitialProperties({{QStringLiteral("cols"), cols}, {QStringLiteral("count"), count}});
    if (!root) {
        std::fprintf(stderr, "error: %s\n", qPrintable(component.errorString()));
        return {};
    }
    view.setContent(QUrl(), &component, root);
    view.resize(kWidth, kHeight);
    view.show();
    std::vector<QVideoSink *> sinks;
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (auto *sink = item->property("videoSink").value<QVideoSink *>())
            sinks.push_back(sink);
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(view.rootObject());
    for (size_t i = 0; i < sinks.size() && i < receivers.size(); ++i)
        receivers[i]->attachSink(sinks[i]);
    if (!waitFor([&] { return allConnected(receivers); }, 30000))
        std::fprintf(stderr, "warning: not every bare receiver connected\n");
    spin(2000);
    const Measure m = measure(&view, seconds);
    *receivedFps = meanFps(receivers);
    for (size_t i = 0; i < sinks.size() && i < receivers.size(); ++i)
        receivers[i]->detachSink(sinks[i]);
    NdiReceiver::stopAll(QList<NdiReceiver *>(receivers.begin(), receivers.end()));
    return m;
}

// Moves the pointer over `window` at `pos` as the platform would report it:
// entering, then one move; the window keeps it there until it leaves.
void restPointer(QQuickWindow *window, QPointF pos)
{
    const QPointF global = window->mapToGlobal(pos);
    QEnterEvent enter(pos, pos, global);
    QCoreApplication::sendEvent(window, &enter);
    QMouseEvent move(QEvent::MouseMove, pos, pos, global, Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &move);
}

void removePointer(QQuickWindow *window)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window, &leave);
}

// What one key press cost, in milliseconds from the press: until the change
// was made, until the GUI thread was done with it (back in its event loop), and
// until the swap of the first frame drawn after it; -1 where it never came.
struct KeyLatency
{
    double delivered = -1;
    double changed = -1;
    double handled = -1;
    double shown = -1;
    // The GUI thread's processor time from the press until it was done with it:
    // its own work, apart from waiting for the processor or for the render thread.
    double guiCpu = -1;
};

// Presses `key` on the focused item through the window's event queue, behind
// whatever else waits there, as a real key press arrives.
template<typename Signal>
KeyLatency keyToFrame(QQuickWindow *window, const typename QtPrivate::FunctionPointer<Signal>::Object *sender,
                      Signal changed, int key)
{
    QElapsedTimer clock;
    std::chrono::steady_clock::time_point start;
    double cpu0 = 0;
    bool seen = false;
    KeyLatency latency;
    FrameCounter *frames = FrameCounter::of(window);
    // What the change sets off ends with this function, even if the wait gives up first.
    QObject scope;
    const auto onChange = QObject::connect(sender, changed, window, [&] {
        if (seen)
            return;
        seen = true;
        latency.changed = double(clock.nsecsElapsed()) / 1e6;
        // The swap of the first frame synchronised from now on: the one that shows the change.
        frames->timeNextFrame();
        // Runs once everything the change set off on this thread is done.
        QTimer::singleShot(0, &scope, [&] {
            latency.handled = double(clock.nsecsElapsed()) / 1e6;
            latency.guiCpu = 1000 * (threadCpuSeconds() - cpu0);
        });
    });
    // When the press reaches the window: the wait behind the GUI thread's other work.
    struct Arrival : QObject
    {
        QElapsedTimer *clock;
        KeyLatency *latency;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::KeyPress && latency->delivered < 0)
                latency->delivered = double(clock->nsecsElapsed()) / 1e6;
            return false;
        }
    } arrival;
    arrival.clock = &clock;
    arrival.latency = &latency;
    window->installEventFilter(&arrival);
    cpu0 = threadCpuSeconds();
    start = std::chrono::steady_clock::now();
    clock.start();
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier));
    QCoreApplication::postEvent(window, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier));
    const auto shown = [&] { return seen ? frames->timedFrameSwap() : std::nullopt; };
    waitFor([&] { return shown() && latency.handled >= 0; }, 20000);
    QObject::disconnect(onChange);
    window->removeEventFilter(&arrival);
    if (const auto swap = shown())
        latency.shown = std::chrono::duration<double, std::milli>(*swap - start).count();
    return latency;
}

Measure mainWindow(AppController *app, QQuickWindow *window, const QStringList &sources, int cols, double seconds,
                   double *receivedFps)
{
    const int count = cols * cols;
    app->layout()->setPreset(cols, cols);
    std::vector<NdiReceiver *> receivers;
    for (int i = 0; i < AppController::TileCount; ++i) {
        app->assign(i, i < count ? sources.at(i % sources.size()) : QString());
        if (i < count)
            receivers.push_back(app->slotAt(i)->receiver());
    }
    if (!waitFor([&] { return allConnected(receivers); }, 30000))
        std::fprintf(stderr, "warning: not every tile connected\n");
    spin(2000);
    const Measure m = measure(window, seconds);
    *receivedFps = meanFps(receivers);
    return m;
}

// A source this process announces without sending pictures: one more matrix row.
class AnnouncedSource
{
public:
    explicit AnnouncedSource(const QString &name)
    {
        ndi::initialize();
        const QByteArray utf8 = name.toUtf8();
        const ndi::SendSettings settings{utf8.constData(), nullptr, false, false};
        m_sender = ndi::api().send_create(&settings);
    }
    ~AnnouncedSource()
    {
        if (m_sender)
            ndi::api().send_destroy(m_sender);
    }
    AnnouncedSource(const AnnouncedSource &) = delete;
    AnnouncedSource &operator=(const AnnouncedSource &) = delete;

private:
    ndi::SendInstance m_sender = nullptr;
};

constexpr int kRouterOutputs = 16;
constexpr int kRouterInputs = 40;

const char *kBareRouter = R"(
import QtQuick
import QtMultimedia
Rectangle {
    color: "black"
    Row {
        x: 316
        y: 266
        spacing: 16
        Repeater {
            model: 16
            VideoOutput { width: 132; height: 74 }
        }
    }
    VideoOutput { x: 980; y: 280; width: 396; height: 223 }
}
)";

// The reference: the router screen's 16 thumbnails and its viewer as plain video
// outputs, fed by the router's own receivers.
Measure bareRouter(QQmlEngine &engine, RouterEngine *router, const QStringList &sources, double seconds)
{
    QQuickView view(&engine, nullptr);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    QQmlComponent component(&engine);
    component.setData(kBareRouter, QUrl(QStringLiteral("file:///bench/bare-router.qml")));
    QObject *root = component.create();
    if (!root) {
        std::fprintf(stderr, "error: %s\n", qPrintable(component.errorString()));
        return {};
    }
    view.setContent(QUrl(), &component, root);
    view.resize(kWidth, kHeight);
    view.show();
    std::vector<QPair<NdiReceiver *, QVideoSink *>> attached;
    std::function<void(QQuickItem *)> collect = [&](QQuickItem *item) {
        if (auto *sink = item->property("videoSink").value<QVideoSink *>()) {
            NdiReceiver *rx = router->receiverFor(sources.at(attached.size() % sources.size()));
            if (rx) {
                rx->attachSink(sink);
                attached.push_back({rx, sink});
            }
        }
        for (QQuickItem *child : item->childItems())
            collect(child);
    };
    collect(view.rootObject());
    spin(2000);
    const Measure m = measure(&view, seconds);
    for (const auto &[rx, sink] : attached)
        rx->detachSink(sink);
    return m;
}

// The router screen with every output on and routed to one of the live sources, the
// viewer showing the first; one announced source comes and goes every second when
// `churn` is set. `inputChanges` counts the input list's changes during the measure.
Measure routerScreen(RouterEngine *router, QQuickWindow *window, double seconds, bool churn, int *inputChanges)
{
    std::unique_ptr<AnnouncedSource> comer;
    QTimer toggle;
    toggle.setInterval(1000);
    QObject::connect(&toggle, &QTimer::timeout, [&] {
        if (comer)
            comer.reset();
        else
            comer = std::make_unique<AnnouncedSource>(QStringLiteral("Invité"));
    });
    int changes = 0;
    const auto counter = QObject::connect(router, &RouterEngine::inputsChanged, [&] { ++changes; });
    if (churn)
        toggle.start();
    spin(1000);
    changes = 0;
    const Measure m = measure(window, seconds);
    *inputChanges = changes;
    QObject::disconnect(counter);
    toggle.stop();
    comer.reset();
    return m;
}

constexpr int kListedSources = 300;

// A 4 × 4 wall without pictures while the network lists 300 sources, one of which
// comes and goes every 250 ms (announced from another thread, so that the GUI
// thread's time is the window's reaction alone): the GUI thread's time per change
// of the list, from its time with and without changes, and its longest pause.
// Then the time one tile takes to open its source menu with those 300 entries.
void benchSourceList(BenchReport &report, AppController *controller, QQuickWindow *window, double seconds)
{
    controller->layout()->setPreset(4, 4);
    for (int i = 0; i < AppController::TileCount; ++i)
        controller->assign(i, QString());
    const qsizetype before = controller->sources().size();
    std::vector<std::unique_ptr<AnnouncedSource>> listed;
    for (int i = 0; i < kListedSources - 1 - before; ++i)
        listed.push_back(std::make_unique<AnnouncedSource>(QStringLiteral("Liste %1").arg(i + 1)));
    if (!waitFor([&] { return controller->sources().size() >= kListedSources - 1; }, 60000))
        std::fprintf(stderr, "warning: %d sources listed\n", int(controller->sources().size()));
    spin(1500);

    int changes = 0;
    const auto counter = QObject::connect(controller, &AppController::sourcesChanged, [&] { ++changes; });
    // The longest gap between two runs of a 2 ms timer: how long the window stood still.
    QElapsedTimer gapClock;
    qint64 last = 0, longest = 0;
    QTimer probe;
    probe.setInterval(2);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = gapClock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    auto run = [&](bool churn) {
        std::atomic<bool> going{churn};
        std::thread comer([&] {
            std::unique_ptr<AnnouncedSource> source;
            while (going) {
                if (source)
                    source.reset();
                else
                    source = std::make_unique<AnnouncedSource>(QStringLiteral("Invité"));
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });
        spin(500);
        changes = 0;
        longest = 0;
        gapClock.start();
        last = 0;
        probe.start();
        const double cpu0 = threadCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        spin(int(seconds * 1000));
        const double busy = (threadCpuSeconds() - cpu0) / (double(wall.nsecsElapsed()) / 1e9);
        probe.stop();
        going = false;
        comer.join();
        return busy;
    };
    const double steady = run(false);
    const qint64 steadyGap = longest;
    const double churn = run(true);
    const int seen = changes;
    QObject::disconnect(counter);
    const double perChange = seen > 0 ? std::max(0.0, churn - steady) * seconds / seen : 0;
    report.figure("ui.sources16x300.list_changes", seen / seconds, "changes/s");
    report.figure("ui.sources16x300.steady.gui_busy", 100 * steady, "%");
    report.figure("ui.sources16x300.churn.gui_busy", 100 * churn, "%");
    report.figure("ui.sources16x300.gui_per_change", 1000 * perChange, "ms");
    report.figure("ui.sources16x300.steady.longest_pause", double(steadyGap) / 1e6, "ms");
    report.figure("ui.sources16x300.churn.longest_pause", double(longest) / 1e6, "ms");
    report.target("ui.sources16x300.gui_per_change < 10 ms", seen > 0 && perChange < 0.010);

    // Opening a menu now lists the sources: one tile's menu, opened and closed.
    if (QQuickItem *tile = findChild(window->contentItem(), QStringLiteral("tile0"))) {
        QElapsedTimer open;
        open.start();
        QMetaObject::invokeMethod(tile, "openSourceMenu", Q_ARG(QVariant, QVariant::fromValue(tile)),
                                  Q_ARG(QVariant, 10), Q_ARG(QVariant, 10));
        const double openMs = double(open.nsecsElapsed()) / 1e6;
        spin(300);
        if (auto *menu = tile->property("sourceMenu").value<QObject *>())
            QMetaObject::invokeMethod(menu, "close");
        spin(300);
        report.figure("ui.sources16x300.menu_open", openMs, "ms");
    }
}

// The router screen with 16 live outputs and 40 inputs, against its bare reference.
void benchRouterScreen(BenchReport &report, QQmlEngine &engine, AppController *controller, QQuickWindow *window,
                       const QStringList &sources, double seconds)
{
    // The router: the live sources and announced ones up to one row short of 40,
    // the row that comes and goes making the 40th.
    RouterEngine *router = controller->router();
    std::vector<std::unique_ptr<AnnouncedSource>> rows;
    for (int i = int(sources.size()); i < kRouterInputs - 1; ++i)
        rows.push_back(std::make_unique<AnnouncedSource>(QStringLiteral("Plateau %1").arg(i + 1)));
    controller->setMode(AppController::RouterMode);
    router->setOutputCount(kRouterOutputs);
    for (int i = 0; i < kRouterOutputs; ++i)
        router->routeAndEnable(i, sources.at(i % sources.size()));
    router->setViewerShown(true);
    router->viewInput(sources.first());
    const bool listed = waitFor([&] { return router->inputs().size() >= kRouterInputs - 1; }, 30000);
    const bool live = waitFor(
        [&] {
            for (int i = 0; i < kRouterOutputs; ++i) {
                if (!router->outputAt(i)->live())
                    return false;
            }
            return true;
        },
        30000);
    if (!listed || !live)
        std::fprintf(stderr, "warning: the router has %d inputs, outputs live: %s\n", int(router->inputs().size()),
                     live ? "all" : "not all");
    // The reference first, without the router screen: the routes keep flowing meanwhile.
    controller->setMode(AppController::ViewerMode);
    window->hide();
    const Measure bare = bareRouter(engine, router, sources, seconds);
    report.figure("ui.barerouter.rendered_fps", bare.fps, "frames/s");
    report.figure("ui.barerouter.gui_busy", 100 * bare.guiBusy, "%");
    window->show();
    controller->setMode(AppController::RouterMode);

    int changes = 0;
    const Measure steady = routerScreen(router, window, seconds, false, &changes);
    report.figure("ui.router16x40.steady.rendered_fps", steady.fps, "frames/s");
    report.figure("ui.router16x40.steady.gui_busy", 100 * steady.guiBusy, "%");
    const Measure churn = routerScreen(router, window, seconds, true, &changes);
    report.figure("ui.router16x40.churn.rendered_fps", churn.fps, "frames/s");
    report.figure("ui.router16x40.churn.gui_busy", 100 * churn.guiBusy, "%");
    report.figure("ui.router16x40.churn.input_changes", changes / seconds, "changes/s");
    report.figure("ui.router16x40.churn_vs_steady", steady.fps > 0 ? churn.fps / steady.fps : 0, "ratio");
    report.figure("ui.router16x40.steady_vs_bare", bare.fps > 0 ? steady.fps / bare.fps : 0, "ratio");
    report.target("ui.router16x40.churn_vs_steady >= 0.9", steady.fps > 0 && churn.fps / steady.fps >= 0.9);
    // Off as well as unrouted: an output left on would send its fallback.
    for (int i = 0; i < kRouterOutputs; ++i) {
        router->outputAt(i)->setEnabled(false);
        router->route(i, QString());
    }
    router->setOutputCount(8);
    router->closeViewer();
    controller->setMode(AppController::ViewerMode);
}

} // namespace

int runUiBench(int argc, char **argv)
{
    double seconds = 5;
    int sourceCount = 4;
    bool tilePart = true, listPart = true, routerPart = true;
    std::vector<int> grids{4, 8};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (arg == "--grid" && i + 1 < argc
                   && (argv[i + 1] == std::string("4") || argv[i + 1] == std::string("8"))) {
            grids = {std::atoi(argv[++i])};
        } else if (arg == "--sources" && i + 1 < argc) {
            sourceCount = std::atoi(argv[++i]);
        } else if (arg == "--only" && i + 1 < argc
                   && (argv[i + 1] == std::string("tiles") || argv[i + 1] == std::string("sources")
                       || argv[i + 1] == std::string("router"))) {
            const std::string part = argv[++i];
            tilePart = part == "tiles";
            listPart = part == "sources";
            routerPart = part == "router";
        } else {
            std::fprintf(
                stderr,
                "usage: halvaro-bench ui [--seconds N] [--sources N] [--only tiles|sources|router] [--grid 4|8]\n");
            return 64;
        }
    }
    seconds = std::clamp(seconds, 1.0, 600.0);
    sourceCount = std::clamp(sourceCount, 1, 16);
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "error: the ui bench draws windows; run it on a display, e.g. under xvfb-run -a\n");
        return 1;
    }

    // Never the user's settings: the window writes its grid and tiles as it runs.
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/hlr-bench-XXXXXX"));
    for (const char *sub : {"config", "data", "cache"}) {
        const QString dir = root.path() + QLatin1Char('/') + QLatin1String(sub);
        QDir().mkpath(dir);
        qputenv((QByteArray("XDG_") + QByteArray(sub).toUpper() + "_HOME").constData(), dir.toLocal8Bit());
    }
    qunsetenv("HLR_DEBUG");

    QGuiApplication app(argc, argv);
    applyApplicationIdentity();
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    BenchReport report;

    std::vector<std::unique_ptr<QProcess>> publishers;
    const QString patternTool = QCoreApplication::applicationDirPath() + QStringLiteral("/halvaro-mire");
    for (int i = 0; i < sourceCount; ++i) {
        auto p = std::make_unique<QProcess>();
        // Headless: on X11 the GUI library would also take options such as --name.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p->setProcessEnvironment(env);
        // The publishers end with this process, however it ends.
        p->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        p->setStandardOutputFile(QProcess::nullDevice());
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(patternTool,
                 {QStringLiteral("--name"), QStringLiteral("Banc %1").arg(i + 1), QStringLiteral("--pattern"),
                  QStringLiteral("bars"), QStringLiteral("--resolution"), QStringLiteral("1920x1080"),
                  QStringLiteral("--rate"), QStringLiteral("2") /* 30 fps */});
        if (!p->waitForStarted(5000)) {
            std::fprintf(stderr, "error: cannot start %s\n", qPrintable(patternTool));
            return 1;
        }
        publishers.push_back(std::move(p));
    }

    int exitCode = 1;
    {
        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Halvaro/qml/Main.qml")));
        auto *window =
            engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        auto *controller = engine.singletonInstance<AppController *>(qmlTypeId("Halvaro", 1, 0, "App"));
        if (!window || !controller) {
            std::fprintf(stderr, "error: the main window could not be created\n");
            return 1;
        }
        controller->reception()->setFullQuality(false);
        controller->setMode(AppController::ViewerMode);
        if (!waitFor([&] { return controller->sources().size() >= sourceCount; }, 20000)) {
            std::fprintf(stderr, "error: the test patterns were not discovered\n");
            return 1;
        }
        const QStringList sources = controller->sources();

        for (const int cols : tilePart ? grids : std::vector<int>{}) {
            const std::string tiles = std::to_string(cols * cols) + "tiles";
            double received = 0;
            window->hide();
            const Measure bare = bareGrid(engine, sources, cols, seconds, &received);
            report.figure("ui.bare" + tiles + ".rendered_fps", bare.fps, "frames/s");
            report.figure("ui.bare" + tiles + ".gui_busy", 100 * bare.guiBusy, "%");
            report.figure("ui.bare" + tiles + ".received_fps", received, "frames/s");
            report.figure("ui.bare" + tiles + ".cpu_per_frame", 1000 * bare.cpuPerFrame, "ms");

            window->show();
            const Measure win = mainWindow(controller, window, sources, cols, seconds, &received);
            report.figure("ui." + tiles + ".rendered_fps", win.fps, "frames/s");
            report.figure("ui." + tiles + ".gui_busy", 100 * win.guiBusy, "%");
            report.figure("ui." + tiles + ".received_fps", received, "frames/s");
            report.figure("ui." + tiles + ".cpu_per_frame", 1000 * win.cpuPerFrame, "ms");
            report.figure("ui." + tiles + ".gui_per_frame", win.fps > 0 ? 1000 * win.guiBusy / win.fps : 0, "ms");
            report.figure("ui." + tiles + ".fps_vs_bare", bare.fps > 0 ? win.fps / bare.fps : 0, "ratio");
            if (cols == 8)
                report.target("ui.64tiles.rendered_fps >= 30", win.fps >= 30);

            // The pointer resting in the middle of the wall, over a tile.
            restPointer(window, QPointF(window->width() / 2.0 + 10, window->height() / 2.0 + 10));
            spin(500);
            const Measure hover = measure(window, seconds);
            report.figure("ui." + tiles + ".pointer.rendered_fps", hover.fps, "frames/s");
            report.figure("ui." + tiles + ".pointer.gui_busy", 100 * hover.guiBusy, "%");
            report.figure("ui." + tiles + ".pointer.gui_per_frame",
                          hover.fps > 0 ? 1000 * hover.guiBusy / hover.fps : 0, "ms");
            if (cols == 4)
                report.target("ui.16tiles.pointer.gui_busy < 15", 100 * hover.guiBusy < 15);

            // Key presses on the column box, pointer still over the wall: one
            // column more (fewer from 8), then back, twice.
            // Tiles made so far, shown or hidden (the hidden ones are made in the background).
            int made = 0;
            for (int i = 0; i < AppController::TileCount; ++i)
                made += findChild(window->contentItem(), QStringLiteral("tile%1").arg(i)) != nullptr;
            report.figure("ui." + tiles + ".tiles_made", made, "tiles");
            auto *colsBox = findChild(window->contentItem(), QStringLiteral("colsBox"));
            std::vector<double> latencies, arrivals, changes, handling, guiCpu;
            if (colsBox) {
                QMetaObject::invokeMethod(colsBox, "forceActiveFocus");
                for (int i = 0; i < 4; ++i) {
                    const KeyLatency l = keyToFrame(window, controller->layout(), &WallLayout::layoutChanged,
                                                    (i % 2 == 0) == (cols < 8) ? Qt::Key_Up : Qt::Key_Down);
                    latencies.push_back(l.shown);
                    arrivals.push_back(l.delivered);
                    changes.push_back(l.delivered >= 0 && l.changed >= 0 ? l.changed - l.delivered : -1);
                    handling.push_back(l.handled >= 0 && l.changed >= 0 ? l.handled - l.changed : -1);
                    guiCpu.push_back(l.guiCpu);
                    spin(300);
                }
            }
            auto median = [](std::vector<double> v) {
                std::sort(v.begin(), v.end());
                return v.empty() ? -1.0 : v[v.size() / 2];
            };
            std::sort(latencies.begin(), latencies.end());
            const bool answered = !latencies.empty() && latencies.front() >= 0;
            const double worst = answered ? latencies.back() : -1;
            report.figure("ui." + tiles + ".key_to_frame.median", answered ? median(latencies) : -1, "ms");
            report.figure("ui." + tiles + ".key_to_frame.worst", worst, "ms");
            // Where the time goes: the press waiting for the GUI thread; the
            // change made from it; the GUI thread's work after it (tiles shown
            // or hidden, bindings); the rest waits for the render thread's frame.
            report.figure("ui." + tiles + ".key_delivered.median", median(arrivals), "ms");
            report.figure("ui." + tiles + ".key_to_change.median", median(changes), "ms");
            report.figure("ui." + tiles + ".change_handled.median", median(handling), "ms");
            report.figure("ui." + tiles + ".key_gui_cpu.median", median(guiCpu), "ms");
            report.figure("ui." + tiles + ".frame_period", hover.fps > 0 ? 1000 / hover.fps : -1, "ms");
            if (cols == 4)
                report.target("ui.16tiles.key_to_frame.worst < 100", answered && worst < 100);
            removePointer(window);
            window->contentItem()->forceActiveFocus();
        }
        for (int i = 0; i < AppController::TileCount; ++i)
            controller->assign(i, QString());

        if (listPart)
            benchSourceList(report, controller, window, seconds);
        if (routerPart)
            benchRouterScreen(report, engine, controller, window, sources, seconds);
        exitCode = report.finish();
    }
    for (auto &p : publishers) {
        p->terminate();
        if (!p->waitForFinished(5000))
            p->kill();
    }
    return exitCode;
}
