// halvaro-bench tiles: tiles of the multiviewer receiving in one application
// process, each with a video sink as a tile's display has, from 1080p30
// sources in a child process (the senders of `transport`). Measures delivered
// frame rates, the GUI thread's busy share, CPU, and how long a quality switch
// blocks the GUI thread.
#include "BenchReport.h"
#include "ChildProcess.h"
#include "ProcessCpu.h"
#include "Subcommands.h"

#include "app/AppController.h"
#include "multiviewer/Tile.h"
#include "ndi/NdiReceiver.h"
#include "ndi/NdiVideoBuffer.h"
#include "settings/ApplicationIdentity.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QVideoSink>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Waits with the event loop running, which the sinks' signals, the tiles' connections and
// BusyMeter all depend on.
void spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Tests first, then about every 20 ms, and once more after each wait, so a condition met during
// the last wait still counts. Returns false on timeout.
template<typename Done>
bool spinUntil(Done done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        spin(20);
    }
    return true;
}

// Time the GUI thread spends outside its wait for events.
class BusyMeter
{
public:
    // Create it on the GUI thread after the QGuiApplication: instance() gives the dispatcher of
    // the calling thread.
    BusyMeter()
    {
        auto *dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &m_context, [this] {
            m_blockedSince = Clock::now();
            m_blocked = true;
        });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &m_context, [this] {
            // The dispatcher can report being awake without having waited before. The flag keeps
            // such a signal from adding an old wait a second time.
            if (m_blocked)
                m_idle += Clock::now() - m_blockedSince;
            m_blocked = false;
        });
    }
    void begin()
    {
        m_idle = {};
        m_start = Clock::now();
    }
    double busyShare() const
    {
        // With 4.5 s of waiting in a 6 s window the share is 1 - 0.75 = 0.25. A wait still in
        // progress is not included, so read it from code the event loop has returned to.
        const double total = std::chrono::duration<double>(Clock::now() - m_start).count();
        return total > 0 ? 1.0 - std::chrono::duration<double>(m_idle).count() / total : 0.0;
    }

private:
    // Receiver of both connections, so they end with the meter and the lambdas cannot run on a
    // destroyed object.
    QObject m_context;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_blockedSince;
    Clock::duration m_idle{};
    bool m_blocked = false;
};

// One video sink per tile, counting the pictures it is given, and a raw sink
// counting what the receive loop captured: the gap is what delivery dropped.
struct TileDisplay
{
    QVideoSink sink;
    // A plain int, as it is changed and read on the GUI thread only, where the sink lives;
    // `captured` is atomic because the receive loop raises it from its own thread.
    int frames = 0;
    std::atomic<int> captured{0};
    // Declared last, so it is destroyed before the counter its callback writes to.
    RawSubscription counting;
};

// Gives every tile of the application a display, however many are assigned, and measures the first
// `count` of them. It holds a reference to the controller and uses it in its destructor, so it
// must be destroyed first.
class Wall
{
public:
    explicit Wall(AppController &app)
        : m_app(app)
    {
        // Displays are later paired with slotAt(i) by index, so tiles() has to list the tiles in
        // slot order.
        for (Tile *tile : app.tiles()) {
            auto display = std::make_unique<TileDisplay>();
            // The callbacks keep this pointer. It stays valid while m_displays grows, because the
            // vector moves the unique_ptrs and not the displays.
            TileDisplay *d = display.get();
            QObject::connect(&d->sink, &QVideoSink::videoFrameChanged, &d->sink, [d](const QVideoFrame &frame) {
                if (frame.isValid())
                    ++d->frames;
            });
            tile->receiver()->attachSink(&d->sink);
            d->counting = tile->receiver()->subscribeRaw([d](const ndi::VideoFrame *) { ++d->captured; },
                                                         [](const ndi::AudioFrame *) {});
            m_displays.push_back(std::move(display));
        }
    }
    ~Wall()
    {
        for (int i = 0; i < int(m_displays.size()); ++i) {
            NdiReceiver *receiver = m_app.slotAt(i)->receiver();
            // The receiver is stopped first, then the raw subscription and the sink are taken off,
            // all before m_displays frees the counters they write to.
            receiver->stop();
            m_displays[size_t(i)]->counting.reset();
            receiver->detachSink(&m_displays[size_t(i)]->sink);
        }
    }

    bool connected(int count) const
    {
        for (int i = 0; i < count; ++i) {
            if (!m_app.slotAt(i)->receiver()->connected())
                return false;
        }
        return true;
    }

    struct Figures
    {
        double minFps = 0;
        double minCapturedFps = 0;
        double medianFps = 0;
        double guiBusy = 0;
        double cpu = 0;
    };
    // `count` must be at least 1 and no more than the number of displays: with 0 there would be no
    // median to read and the minima would stay at 1e9.
    Figures measure(int count, double seconds, BusyMeter &busy)
    {
        // Lets the tiles settle after connecting or switching; these pictures are dropped by the
        // reset that follows.
        spin(1000);
        for (auto &d : m_displays) {
            d->frames = 0;
            d->captured = 0;
        }
        const double cpu0 = ownCpuSeconds();
        const auto t0 = Clock::now();
        busy.begin();
        spin(int(seconds * 1000));
        Figures f;
        // Read straight after the wait, so the sums below do not count as GUI work.
        f.guiBusy = busy.busyShare();
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        // Processor seconds per second of wall time: 9 s used over 6 s gives 1.5, one and a half
        // cores.
        f.cpu = (ownCpuSeconds() - cpu0) / elapsed;
        f.minFps = 1e9;
        f.minCapturedFps = 1e9;
        std::vector<double> rates;
        for (int i = 0; i < count; ++i) {
            f.minFps = std::min(f.minFps, m_displays[size_t(i)]->frames / elapsed);
            f.minCapturedFps = std::min(f.minCapturedFps, m_displays[size_t(i)]->captured / elapsed);
            rates.push_back(m_displays[size_t(i)]->frames / elapsed);
        }
        std::sort(rates.begin(), rates.end());
        // For an even count this is the upper of the two middle rates: with 16 tiles, index 8, the
        // ninth smallest.
        f.medianFps = rates[rates.size() / 2];
        return f;
    }

private:
    AppController &m_app;
    std::vector<std::unique_ptr<TileDisplay>> m_displays;
};

// Wall time until `work` returns, which is how long it holds the calling thread. Work it leaves to
// other threads is not included.
double millisecondsOf(const std::function<void()> &work)
{
    const auto t0 = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// What showing a 1080p UYVY frame would cost if it were copied into a QVideoFrame.
double copyMilliseconds()
{
    // UYVY takes 2 bytes a pixel, so a line is 3840 bytes and the picture 4,147,200.
    std::vector<uint8_t> pixels(size_t(1920) * 1080 * 2, 128);
    ndi::VideoFrame frame{};
    frame.xres = 1920;
    frame.yres = 1080;
    frame.FourCC = ndi::FourCC_UYVY;
    frame.frame_rate_N = 30;
    frame.frame_rate_D = 1;
    frame.p_data = pixels.data();
    frame.line_stride_in_bytes = 1920 * 2;
    std::vector<double> times;
    for (int i = 0; i < 40; ++i)
        times.push_back(millisecondsOf([&] { QVideoFrame copy = ndi::copyVideoFrame(frame); }));
    std::sort(times.begin(), times.end());
    // The median of 40 copies, so a slow first one does not move the figure.
    return times[times.size() / 2];
}

// Settings of this run only, removed at the end: the user's are never touched.
class PrivateSettings
{
public:
    // Has to exist before the QGuiApplication and the AppController, so that they find the private
    // paths, and to outlive them, as the destructor deletes the directory.
    PrivateSettings()
    {
        char pattern[] = "/tmp/hlr-bench-XXXXXX";
        // mkdtemp writes the final name into the array, which is why it is not a string constant.
        // On failure m_root stays empty and ok() is false.
        if (const char *dir = ::mkdtemp(pattern)) {
            m_root = dir;
            const std::pair<const char *, const char *> places[] = {
                {"XDG_CONFIG_HOME", "/config"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CACHE_HOME", "/cache"}};
            for (const auto &[variable, sub] : places) {
                const std::string path = m_root + sub;
                QDir().mkpath(QString::fromStdString(path));
                ::setenv(variable, path.c_str(), 1);
            }
        }
    }
    ~PrivateSettings()
    {
        // An empty path means the current directory to QDir, so without this test a failed mkdtemp
        // would lead to deleting the directory the bench was started in.
        if (!m_root.empty())
            QDir(QString::fromStdString(m_root)).removeRecursively();
    }
    bool ok() const { return !m_root.empty(); }

private:
    std::string m_root;
};

} // namespace

// An 8 x 8 wall of sources published elsewhere (another host of the network
// bench): each tile at the reduced quality a wall of that size asks for.
// `pattern` names the sources, with %1 for 1 to `count`. Prints "measuring"
// when its window starts, so that the caller can measure the link beside it.
int runRemoteWall(AppController &app, const QString &pattern, int count, double seconds, BenchReport &report)
{
    // The caller's controller outlives both locals: `wall` is destroyed on return, while `app` is
    // still there for its destructor.
    BusyMeter busy;
    Wall wall(app);
    app.layout()->setPreset(8, 8);
    app.reception()->setFullQuality(false);
    for (int i = 0; i < count; ++i)
        app.assign(i, pattern.arg(i + 1));
    QElapsedTimer waited;
    // Started after the last assign, so the connect figure leaves out the time the assignments
    // took.
    waited.start();
    if (!spinUntil([&] { return wall.connected(count); }, 60000)) {
        int connected = 0;
        for (int i = 0; i < count; ++i)
            connected += app.slotAt(i)->receiver()->connected() ? 1 : 0;
        std::fprintf(stderr, "error: %d of %d remote tiles connected in 60 s\n", connected, count);
        return 1;
    }
    report.figure("tiles.remote.connect_all", double(waited.elapsed()) / 1000.0, "s");
    std::printf("measuring\n");
    // Without the flush the line could sit in the pipe's buffer until the process ends. The
    // counting itself starts about a second later, after the settling wait in measure().
    std::fflush(stdout);
    const auto f = wall.measure(count, seconds, busy);
    report.figure("tiles.remote.tiles", double(count), "tiles");
    report.figure("tiles.remote.min_fps", f.minFps, "fps");
    report.figure("tiles.remote.min_captured_fps", f.minCapturedFps, "fps");
    report.figure("tiles.remote.median_fps", f.medianFps, "fps");
    report.figure("tiles.remote.gui_busy", f.guiBusy, "share");
    report.figure("tiles.remote.cpu", f.cpu, "s/s");
    report.target("every remote tile at 30 fps", f.minFps >= 29.5);
    report.target("the remote wall under 4 cores", f.cpu < 4.0);
    return 0;
}

// The phases build on each other: 16 tiles at full quality, the switch down, 64 reduced tiles, the
// switch up and back, then two ways of stopping. Each takes over the wall as the last one left it,
// so they cannot be reordered freely.
int runTilesBench(int argc, char **argv)
{
    double seconds = 6;
    QString remotePattern;
    int remoteCount = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick")) {
            seconds = 2;
        } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc && std::atof(argv[i + 1]) > 0) {
            seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--remote") && i + 2 < argc && std::atoi(argv[i + 2]) >= 1
                   && std::atoi(argv[i + 2]) <= AppController::TileCount) {
            // The count was checked to lie between 1 and TileCount, which measure() and slotAt()
            // rely on.
            remotePattern = QString::fromUtf8(argv[++i]);
            remoteCount = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "Usage: halvaro-bench tiles [--quick] [--seconds S] [--remote PATTERN COUNT]\n");
            return 64;
        }
    }
    PrivateSettings settings;
    if (!settings.ok()) {
        std::fprintf(stderr, "error: no private settings directory\n");
        return 1;
    }
    ::unsetenv("HLR_DEBUG");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int qtArgc = 1;
    char *qtArgv[] = {argv[0], nullptr};
    QGuiApplication application(qtArgc, qtArgv);
    applyApplicationIdentity();

    BenchReport report;
    if (remoteCount > 0) {
        AppController app;
        const int failed = runRemoteWall(app, remotePattern, remoteCount, seconds, report);
        return failed ? failed : report.finish();
    }
    // Half a frame below 30, because a window seldom holds a whole number of frame periods: in the
    // 2 s of --quick, 59 pictures give 29.5 and still pass.
    const double judgedFps = 29.5;
    report.figure("tiles.zero_copy", ndi::zeroCopyVideo() ? 1 : 0, "bool");
    // Taken before the child starts, so the load of 16 senders does not slow the copies.
    report.figure("tiles.copy_1080p_uyvy_frame", copyMilliseconds(), "ms");

    ChildProcess child({"transport", "--serve-senders", "16", "Tile", "clocked"});
    std::vector<QString> names;
    std::string line;
    // Each line may take 10 s. The six characters of "ready " are cut off and the rest is the
    // source name; other lines are skipped.
    while (names.size() < 16 && child.readLine(line, 10000))
        if (line.rfind("ready ", 0) == 0)
            names.push_back(QString::fromStdString(line.substr(6)));
    if (names.size() < 16) {
        std::fprintf(stderr, "error: the senders did not start\n");
        return 1;
    }

    BusyMeter busy;
    // Held by pointer so that wall and controller can be destroyed at a chosen point below. On an
    // early return the reverse order of declaration does the same: wall, controller, then child.
    auto app = std::make_unique<AppController>();
    auto wallOwner = std::make_unique<Wall>(*app);
    Wall &wall = *wallOwner;
    auto fail = [](const char *what) {
        std::fprintf(stderr, "error: %s\n", what);
        return 1;
    };

    app->layout()->setPreset(4, 4);
    app->reception()->setFullQuality(true);
    for (int i = 0; i < 16; ++i)
        app->assign(i, names[size_t(i)]);
    if (!spinUntil([&] { return wall.connected(16); }, 20000))
        return fail("the 16 full-quality tiles did not connect");
    const auto full = wall.measure(16, seconds, busy);
    report.figure("tiles.full16_1080p30.min_fps", full.minFps, "fps");
    report.figure("tiles.full16_1080p30.min_captured_fps", full.minCapturedFps, "fps");
    report.figure("tiles.full16_1080p30.gui_busy", full.guiBusy, "share");
    report.figure("tiles.full16_1080p30.cpu", full.cpu, "s/s");
    report.target("16 full-quality tiles each at 30 fps", full.minFps >= judgedFps);

    const double switch16 = millisecondsOf([&] { app->reception()->setFullQuality(false); });
    report.figure("tiles.switch16.gui_blocked", switch16, "ms");

    app->layout()->setPreset(8, 8);
    // Names repeat every 16 tiles, so tile 17 shows the source of tile 1 and, on 64 tiles, each
    // source has four receivers.
    for (int i = 16; i < AppController::TileCount; ++i)
        app->assign(i, names[size_t(i % 16)]);
    if (!spinUntil([&] { return wall.connected(AppController::TileCount); }, 30000))
        return fail("the 64 proxy tiles did not connect");
    const auto proxy = wall.measure(AppController::TileCount, seconds, busy);
    report.figure("tiles.proxy64_16x1080p30.min_fps", proxy.minFps, "fps");
    report.figure("tiles.proxy64_16x1080p30.min_captured_fps", proxy.minCapturedFps, "fps");
    report.figure("tiles.proxy64_16x1080p30.gui_busy", proxy.guiBusy, "share");
    report.figure("tiles.proxy64_16x1080p30.cpu", proxy.cpu, "s/s");
    report.target("64 proxy tiles each at 30 fps", proxy.minFps >= judgedFps);

    const double switch64 = millisecondsOf([&] { app->reception()->setFullQuality(true); });
    // Called right after the switch up, without waiting for the tiles to connect again, and leaves
    // the wall at reduced quality as before. The worse of the two directions is judged.
    const double switch64Back = millisecondsOf([&] { app->reception()->setFullQuality(false); });
    report.figure("tiles.switch64.gui_blocked", switch64, "ms");
    report.figure("tiles.switch64_back.gui_blocked", switch64Back, "ms");
    report.target("quality switch with 64 running tiles blocks the GUI thread < 250 ms",
                  std::max(switch64, switch64Back) < 250.0);

    // The same 64 stops, one receiver after another: what stopping together saves.
    if (!spinUntil([&] { return wall.connected(AppController::TileCount); }, 30000))
        return fail("the 64 proxy tiles did not reconnect");
    QList<NdiReceiver *> receivers;
    for (Tile *tile : app->tiles())
        receivers.append(tile->receiver());
    const double oneByOne = millisecondsOf([&] {
        for (NdiReceiver *receiver : receivers)
            receiver->stop();
    });
    // Both ways of stopping must start from running receivers, so the tiles are brought back and
    // waited for before the second is timed.
    app->reception()->apply();
    if (!spinUntil([&] { return wall.connected(AppController::TileCount); }, 30000))
        return fail("the 64 proxy tiles did not reconnect");
    const double together = millisecondsOf([&] { NdiReceiver::stopAll(receivers); });
    report.figure("tiles.stop64.one_by_one", oneByOne, "ms");
    report.figure("tiles.stop64.together", together, "ms");

    // The wall goes first because its destructor uses the controller, and the senders last, so
    // that the sources stay up until no receiver is left.
    wallOwner.reset();
    app.reset();
    child.stop();
    return report.finish();
}
