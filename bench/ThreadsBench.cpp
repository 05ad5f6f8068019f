// halvaro-bench threads: the mosaic, 8 test patterns, 16 tiles and 8 router
// outputs carrying them in one process pinned to one core, then to two, while the patterns
// and the mosaic are stopped and started again and again from the GUI
// thread. Prints how many starts published and how many stops ended their
// loop, the slowest of each, and the longest the GUI thread was held
// (event-loop lateness, and a large fill as the clock's repaint makes).
// Patterns and mosaic at 720p25 unless --resolution picks another row of
// the formats table.
#include "BenchReport.h"
#include "ChildProcess.h"
#include "Subcommands.h"

#include "app/AppController.h"
#include "generators/PatternBank.h"
#include "generators/PatternGenerator.h"
#include "multiviewer/MosaicOutput.h"
#include "multiviewer/Tile.h"
#include "ndi/NdiReceiver.h"
#include "picture/Formats.h"
#include "router/RouterEngine.h"
#include "router/RouterOutput.h"
#include "settings/ApplicationIdentity.h"
#include "threads/LoopThread.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sched.h>
#include <string>
#include <vector>

namespace {

constexpr int kGenerators = 8;
constexpr int kTiles = 16;
constexpr int kOutputs = 8;
// A start or stop not answered within this is counted as unanswered.
constexpr qint64 kAnswerBoundMs = 5000;
// One start or stop every this many milliseconds, round the 9 loops.
constexpr int kActionEveryMs = 250;

// Waits about `ms` while the calling thread's event loop runs, so timers, queued signals and the
// heartbeat of runCase are still served. A plain sleep here would itself show up as GUI lateness.
void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QStringList threadNames()
{
    QStringList names;
    for (const std::string &name : LoopThread::processThreadNames())
        names.append(QString::fromStdString(name));
    return names;
}

// Pins every thread of this process, and so every thread started later, to `cpus`.
int pin(const std::string &cpus)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    int count = 0;
    size_t at = 0;
    // For "0,1" the first pass takes "0" and moves `at` to 2. The second finds no comma, so the
    // length wraps to a huge number, substr takes the rest ("1") and `at` becomes the size, which
    // ends the loop.
    while (at < cpus.size()) {
        const size_t comma = cpus.find(',', at);
        CPU_SET(std::atoi(cpus.substr(at, comma - at).c_str()), &set);
        ++count;
        at = comma == std::string::npos ? cpus.size() : comma + 1;
    }
    const QDir tasks(QStringLiteral("/proc/self/task"));
    // sched_setaffinity changes one thread only, and /proc/self/task holds a directory per thread,
    // hence the walk over them.
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        sched_setaffinity(tid.toInt(), sizeof set, &set);
    // Counts list entries, so each CPU is to be listed once: runCase sizes Qt's thread pool and
    // names its figures by this number.
    return count;
}

// One of the 9 loops, as the churn sees it.
struct Loop
{
    // Compared whole with the names the process lists: a stop counts as ended when this name is no
    // longer among them.
    QString thread;
    std::function<bool()> running;
    std::function<void()> start;
    std::function<void()> stop;
    // Any value above 0 answers a pending start, so the count has to begin again from 0 when the
    // loop is started.
    std::function<int64_t()> frames;
    // The pending answer: a start until its first frame, a stop until its thread ends.
    bool waiting = false;
    bool waitingForStart = false;
    QElapsedTimer since;
};

// One whole case, run once per process because it pins every thread and creates the
// QGuiApplication. It starts the 9 loops, connects tiles and outputs to them, churns for
// `seconds`, waits for late answers, then measures a steady window. Returns 1 when the patterns
// are not discovered, otherwise 0.
int runCase(const std::string &cpus, double seconds, int resolution)
{
    const int cores = pin(cpus);
    // Declared before the application objects, so it is destroyed, and the directory removed,
    // after them. The variable has to be set before Qt looks up its configuration path.
    QTemporaryDir settings(QDir::tempPath() + QStringLiteral("/hlr-bench-XXXXXX"));
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps references to argc and argv and may edit the array, so these are
    // writable and outlive it.
    static char arg0[] = "halvaro-bench";
    static char *qtArgv[] = {arg0, nullptr};
    int qtArgc = 1;
    QGuiApplication qapp(qtArgc, qtArgv);
    applyApplicationIdentity();
    // As Qt sizes its shared pool on a machine of this many cores.
    QThreadPool::globalInstance()->setMaxThreadCount(cores);

    AppController app;
    PatternBank *generators = app.generators();
    generators->stopAll();
    // Adds only what the bank lacks to reach 8, whatever it already held.
    while (generators->count() < kGenerators)
        generators->addPattern();
    std::vector<Loop> loops;
    for (int i = 0; i < kGenerators; ++i) {
        // The start goes through the bank by index and the rest through the pointer, so the bank's
        // order must not change while `loops` is in use.
        PatternGenerator *g = generators->at(i);
        g->setResolution(resolution);
        g->setRate(0);
        loops.push_back({QStringLiteral("hlr-pattern %1").arg(i + 1), [g] { return g->running(); },
                         [generators, i] { generators->start(i); }, [g] { g->stop(); },
                         [g] { return g->framesSent(); }});
    }
    MosaicOutput *mosaic = app.mosaic();
    mosaic->setName(QStringLiteral("Threads Bench Mosaic"));
    mosaic->setResolution(resolution);
    mosaic->setRate(0);
    // Kept last: loops[i] is pattern i for the first 8, and the mosaic is read below through
    // loops.back().
    loops.push_back({QStringLiteral("hlr-mosaic"), [mosaic] { return mosaic->running(); },
                     [mosaic] { mosaic->start(); }, [mosaic] { mosaic->stop(); },
                     [mosaic] { return mosaic->framesSent(); }});
    for (Loop &loop : loops)
        loop.start();

    // The 16 tiles watch the 8 patterns, two tiles each.
    QStringList names;
    QElapsedTimer discovery;
    discovery.start();
    while (names.size() < kGenerators && discovery.elapsed() < 30000) {
        pump(100);
        // Rebuilt on each pass in pattern order, so that names[i] belongs to pattern i once all
        // are there. A pattern called X matches any source ending in " (X)", so the names must be
        // unique among the sources seen.
        names.clear();
        for (int i = 0; i < kGenerators; ++i)
            for (const QString &n : app.sources())
                if (n.endsWith(QStringLiteral(" (%1)").arg(generators->at(i)->name())))
                    names.append(n);
    }
    if (names.size() < kGenerators) {
        std::fprintf(stderr, "error: the patterns were not found\n");
        return 1;
    }
    app.setGrid({4, 4, {}, {}});
    for (int i = 0; i < kTiles; ++i)
        app.assign(i, names.at(i % kGenerators));
    // The router's outputs each carry one pattern, and fall back when it stops.
    RouterEngine *router = app.router();
    router->setOutputCount(kOutputs);
    for (int o = 0; o < kOutputs; ++o) {
        router->outputAt(o)->setName(QStringLiteral("Threads Bench Out %1").arg(o + 1));
        router->routeAndEnable(o, names.at(o % kGenerators));
    }

    // The GUI thread's lateness: a 10 ms timer that should fire every 10 ms.
    qint64 worstStallMs = 0;
    QElapsedTimer tick;
    tick.start();
    QTimer heartbeat;
    // restart() returns the time since the last tick: a gap of 47 ms is 37 ms late. The timer runs
    // on through the tail and the steady window, so lateness there counts too.
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { worstStallMs = std::max(worstStallMs, tick.restart() - 10); });
    heartbeat.start(10);

    int starts = 0, startsAnswered = 0, stops = 0, stopsAnswered = 0;
    qint64 worstStartMs = 0, worstStopMs = 0, worstCallMs = 0, worstPaintMs = 0;
    QImage canvas(3840, 2160, QImage::Format_RGB32);
    QElapsedTimer run;
    run.start();
    QElapsedTimer sinceAction;
    sinceAction.start();
    QElapsedTimer sincePaint;
    sincePaint.start();
    size_t next = 0;
    while (run.elapsed() < qint64(seconds * 1000)) {
        // Lets the event loop work between checks. Answers are only noticed once per turn, so
        // their times are coarse by at least these few milliseconds.
        pump(5);
        // Settle the pending answers.
        const QStringList threads = threadNames();
        for (Loop &loop : loops) {
            if (!loop.waiting)
                continue;
            // A stop is judged by the thread having left the process, not by running(), and a
            // start by a frame having gone out, not by the call having returned.
            const bool done = loop.waitingForStart ? loop.frames() > 0 : !threads.contains(loop.thread);
            const qint64 ms = loop.since.elapsed();
            if (done) {
                loop.waiting = false;
                (loop.waitingForStart ? startsAnswered : stopsAnswered) += 1;
                qint64 &worst = loop.waitingForStart ? worstStartMs : worstStopMs;
                worst = std::max(worst, ms);
            } else if (ms > kAnswerBoundMs) {
                // Given up without raising either answered count, so the totals differ and the
                // parent's target fails. The loop can be acted on again at its next turn.
                loop.waiting = false;
            }
        }
        // The fill runs on the GUI thread, so it holds the heartbeat as well: its time goes into
        // worstPaintMs and also into the lateness.
        if (sincePaint.elapsed() >= 500) {
            sincePaint.restart();
            QElapsedTimer paint;
            paint.start();
            QPainter painter(&canvas);
            QLinearGradient gradient(0, 0, canvas.width(), canvas.height());
            gradient.setColorAt(0, Qt::black);
            gradient.setColorAt(1, Qt::white);
            painter.fillRect(canvas.rect(), gradient);
            painter.end();
            worstPaintMs = std::max(worstPaintMs, paint.elapsed());
        }
        if (sinceAction.elapsed() < kActionEveryMs)
            continue;
        sinceAction.restart();
        // With 9 loops and 250 ms a turn, the same loop comes up every 2.25 s at the earliest,
        // stopped on one visit and started on the next. If its last answer is still pending, the
        // turn is dropped, not postponed, since `next` has already moved on.
        Loop &loop = loops[next++ % loops.size()];
        if (loop.waiting)
            continue;
        const bool starting = !loop.running();
        QElapsedTimer call;
        call.start();
        if (starting)
            loop.start();
        else
            loop.stop();
        worstCallMs = std::max(worstCallMs, call.elapsed());
        (starting ? starts : stops) += 1;
        loop.waiting = true;
        loop.waitingForStart = starting;
        // Started after the call has returned, so the answer time leaves out the time the call
        // itself took, which worstCallMs holds.
        loop.since.start();
    }
    // The pending ones get their full bound.
    QElapsedTimer tail;
    // One clock of 5 s serves all the pending loops, while each answer time still counts from its
    // own call. The wait ends early once nothing is pending.
    tail.start();
    while (tail.elapsed() < kAnswerBoundMs
           && std::any_of(loops.begin(), loops.end(), [](const Loop &l) { return l.waiting; })) {
        pump(20);
        const QStringList threads = threadNames();
        for (Loop &loop : loops) {
            if (loop.waiting && (loop.waitingForStart ? loop.frames() > 0 : !threads.contains(loop.thread))) {
                loop.waiting = false;
                (loop.waitingForStart ? startsAnswered : stopsAnswered) += 1;
                qint64 &worst = loop.waitingForStart ? worstStartMs : worstStopMs;
                worst = std::max(worst, loop.since.elapsed());
            }
        }
    }

    // Everything running again: what the process carries on these cores.
    for (Loop &loop : loops)
        if (!loop.running())
            loop.start();
    // Gives the loops just started time to settle before the baseline counts are taken.
    pump(3000);
    std::vector<int64_t> frames0;
    for (Loop &loop : loops)
        frames0.push_back(loop.frames());
    QElapsedTimer window;
    window.start();
    pump(5000);
    // Rates use the measured time, not the nominal 5 s: if the window stretches to 5.2 s, 130
    // frames still give 25 fps.
    const double elapsed = window.nsecsElapsed() / 1e9;
    double slowestPattern = 1e9;
    for (int i = 0; i < kGenerators; ++i)
        slowestPattern = std::min(slowestPattern, double(loops[size_t(i)].frames() - frames0[size_t(i)]) / elapsed);
    const double mosaicFps = double(loops.back().frames() - frames0.back()) / elapsed;
    double slowestTile = 1e9;
    // The receiver's own figure, read once at this moment, unlike the pattern and mosaic rates,
    // which are counted over the window.
    for (int i = 0; i < kTiles; ++i)
        slowestTile = std::min(slowestTile, app.slotAt(i)->receiver()->fps());

    int outputsLive = 0;
    for (int o = 0; o < kOutputs; ++o)
        outputsLive += router->outputAt(o)->live() ? 1 : 0;

    // "0" gives threads.1_core and "0,1" gives threads.2_cores. The parent builds the same keys to
    // look the figures up, so both places must change together.
    const std::string key = "threads." + std::to_string(cores) + (cores == 1 ? "_core" : "_cores");
    // The parent reads each line as name, value and unit separated by spaces, so every figure
    // needs a unit and no name may contain a space.
    std::printf("%s.starts %d count\n", key.c_str(), starts);
    std::printf("%s.starts_answered %d count\n", key.c_str(), startsAnswered);
    std::printf("%s.stops %d count\n", key.c_str(), stops);
    std::printf("%s.stops_answered %d count\n", key.c_str(), stopsAnswered);
    std::printf("%s.worst_start_to_first_frame %lld ms\n", key.c_str(), (long long)worstStartMs);
    std::printf("%s.worst_stop_to_thread_end %lld ms\n", key.c_str(), (long long)worstStopMs);
    std::printf("%s.worst_start_or_stop_call %lld ms\n", key.c_str(), (long long)worstCallMs);
    std::printf("%s.worst_gui_lateness %lld ms\n", key.c_str(), (long long)worstStallMs);
    std::printf("%s.worst_2160p_fill_on_gui %lld ms\n", key.c_str(), (long long)worstPaintMs);
    std::printf("%s.slowest_pattern %.2f fps\n", key.c_str(), slowestPattern);
    std::printf("%s.mosaic %.2f fps\n", key.c_str(), mosaicFps);
    std::printf("%s.slowest_tile %.2f fps\n", key.c_str(), slowestTile);
    std::printf("%s.router_outputs_live %d count\n", key.c_str(), outputsLive);
    // Stdout is fully buffered when it is a pipe, so the figures are pushed out before the stops
    // below, which may take time.
    std::fflush(stdout);
    for (Loop &loop : loops)
        loop.stop();
    return 0;
}

} // namespace

// Serves as parent and child: without --case it launches itself once per CPU list and judges the
// figures; with --case it runs that one case here.
int runThreadsBench(int argc, char **argv)
{
    double seconds = 60;
    std::string only;
    int resolution = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "--resolution") && i + 1 < argc) {
            resolution = formats::clampResolution(std::atoi(argv[++i]));
        } else if (!std::strcmp(argv[i], "--case") && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "Usage: halvaro-bench threads [--seconds S] [--resolution 0-3]\n");
            return 64;
        }
    }
    // Written as a negation so that NaN is caught as well as zero and negatives; atof gives 0 for
    // text that is no number.
    if (!(seconds > 0))
        seconds = 60;
    if (!only.empty())
        return runCase(only, seconds, resolution);

    // Each case in a process of its own, pinned before anything starts a thread there.
    BenchReport report;
    const formats::Resolution size = formats::resolutionTable[size_t(resolution)];
    std::printf("# patterns and mosaic at %dx%d, 25 fps\n", size.width, size.height);
    for (const char *cpus : {"0", "0,1"}) {
        ChildProcess child({"threads", "--case", cpus, "--seconds", std::to_string(seconds), "--resolution",
                            std::to_string(resolution)});
        std::map<std::string, double> figures;
        std::string line;
        // The figures come only at the end of a case, so a single read may wait for the whole run.
        // The extra minute covers up to 30 s of discovery, 5 s of tail and 8 s of steady running,
        // plus startup.
        const int boundMs = int(seconds * 1000) + 60000;
        while (child.readLine(line, boundMs)) {
            char name[128];
            double value = 0;
            char unit[32];
            // The widths 127 and 31 leave room for the terminating zero in the two arrays. A line
            // that does not fit the pattern is passed on to stdout, unless it is empty or starts
            // with '#'.
            if (std::sscanf(line.c_str(), "%127s %lf %31s", name, &value, unit) == 3
                && !std::strncmp(name, "threads.", 8)) {
                report.figure(name, value, unit);
                figures[name] = value;
            } else if (!line.empty() && line[0] != '#') {
                std::printf("%s\n", line.c_str());
            }
        }
        const std::string key = std::string("threads.") + (cpus[1] ? "2_cores" : "1_core");
        // The check for starts above 0 makes a child that died without figures fail, where
        // comparing absent values would give 0 == 0 and pass.
        report.target(key + ": every start and stop answered",
                      figures.count(key + ".starts") && figures[key + ".starts"] > 0
                          && figures[key + ".starts_answered"] == figures[key + ".starts"]
                          && figures[key + ".stops_answered"] == figures[key + ".stops"]);
    }
    return report.finish();
}
