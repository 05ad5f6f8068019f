// halvaro-bench mosaic: the mosaic output of the application's controller with
// 4 to 64 live tiles, at 1080p30 and 2160p30, the tiles received at the lowest
// bandwidth (the multiviewer's default) or, in the "_full" cases, at full
// 1080p. Child processes publish the sources and receive the mosaic (so every
// frame is really sent); this process runs the controller and measures.
#include "BenchFrames.h"
#include "BenchReport.h"
#include "ChildProcess.h"
#include "ProcessCpu.h"
#include "Subcommands.h"

#include "app/AppController.h"
#include "multiviewer/MosaicOutput.h"
#include "multiviewer/MosaicPainter.h"
#include "ndi/NdiApi.h"
#include "picture/Formats.h"
#include "settings/ApplicationIdentity.h"
#include "threads/LoopThread.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The full-size sources number only four, so this count holds for the 640 × 360 ones alone. Grids
// larger than it reuse them: in the 64-tile case tile 16 shows the same source as tile 0, and each
// source feeds four tiles.
constexpr int kSources = 16;
const char *const kMosaicName = "Mosaic Bench";

// Set on SIGTERM in the two child roles and polled by their loops, so that senders and receivers
// are destroyed in order instead of being cut off.
std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }

// --- Sources role: clocked 30 fps UYVY streams, one thread each ---
// The lowest-bandwidth tiles get 640 × 360 pictures, the runtime's proxy size:
// sources of that size cost their process no scaling.

int serveSources(const std::string &prefix, int count, int w, int h)
{
    std::signal(SIGTERM, onSignal);
    ndi::initialize();
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (int s = 0; s < count; ++s) {
        threads.emplace_back([s, &ready, prefix, w, h] {
            const std::string name = prefix + ' ' + std::to_string(s + 1);
            // The third field asks for clocked video, which paces the send loop below at the frame
            // rate. The name string must outlive the create call, so each thread keeps its own
            // copy.
            ndi::SendSettings settings{name.c_str(), nullptr, true, false};
            ndi::SendInstance sender = ndi::api().send_create(&settings);
            // Counted before the check for failure: a thread that returned without counting would
            // leave the wait for `count` threads looping for good.
            ++ready;
            if (!sender)
                return;
            // Eight vertical bars, a different order per source.
            static const uint8_t yuv[8][3] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {134, 63, 52},
                                              {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {16, 128, 128}};
            std::vector<uint8_t> pixels(size_t(w) * h * 2);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w / 2; ++x) {
                    // One step of x is a pair of pixels. At 640 wide a bar is 80 pixels: x = 100
                    // is pixel 200, bar 2, and source s = 3 shows colour 5 there. The remainder
                    // wraps the shifted index round the table.
                    const auto &c = yuv[(x * 2 / (w / 8) + s) % 8];
                    uint8_t *p = pixels.data() + size_t(y) * w * 2 + size_t(x) * 4;
                    // The table holds Y, Cb, Cr while UYVY wants Cb, Y, Cr, Y, hence the swapped
                    // indices. Both pixels of the pair share the chroma and get the same luma.
                    p[0] = c[1];
                    p[1] = c[0];
                    p[2] = c[2];
                    p[3] = c[0];
                }
            }
            ndi::VideoFrame frame = benchUyvyFrame(w, h, pixels.data());
            // No sleep is needed here because the sender is clocked. The picture is never
            // rewritten, so the same buffer can be sent again and again.
            while (!g_stop)
                ndi::api().send_send_video_v2(sender, &frame);
            ndi::api().send_destroy(sender);
        });
    }
    while (ready.load() < count)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("ready\n");
    // Standard output into a pipe is block-buffered. Without the flush the parent, which waits 20
    // s for "ready", would not see the line.
    std::fflush(stdout);
    for (auto &t : threads)
        t.join();
    return 0;
}

// --- Probe role: receives the mosaic and lets every frame go ---

int serveProbe(const std::string &name)
{
    std::signal(SIGTERM, onSignal);
    ndi::initialize();
    ndi::RecvSettings settings{};
    settings.source_to_connect_to.p_ndi_name = name.c_str();
    settings.color_format = ndi::ColorUYVY_BGRA;
    settings.bandwidth = ndi::BandwidthHighest;
    ndi::RecvInstance recv = ndi::api().recv_create_v3(&settings);
    if (!recv)
        return 1;
    int64_t frames = 0;
    auto last = std::chrono::steady_clock::now();
    while (!g_stop) {
        ndi::VideoFrame video{};
        // The 100 ms limit lets the loop come back to look at g_stop and print its count even when
        // no frame arrives.
        if (ndi::api().recv_capture_v3(recv, &video, nullptr, nullptr, 100) == ndi::FrameVideo) {
            // A captured frame belongs to the receiver and has to be handed back, or memory would
            // grow with each one.
            ndi::api().recv_free_video_v2(recv, &video);
            ++frames;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now - last >= std::chrono::seconds(1)) {
            // A running total since the start, not the frames of the last second.
            std::printf("frames %lld\n", static_cast<long long>(frames));
            std::fflush(stdout);
            last = now;
        }
    }
    ndi::api().recv_destroy(recv);
    return 0;
}

// --- Measuring role: the controller and its mosaic ---

void pump(int ms)
{
    // A nested event loop instead of a sleep: the controller lives on this thread, and its timers
    // and queued signals have to run while the bench waits.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Succeeds at the first look, one every 100 ms, that finds the first `count` tiles connected at
// the same moment; a tile that drops out again in between counts as missing.
bool waitConnected(AppController &app, int count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        int connected = 0;
        for (int i = 0; i < count; ++i)
            connected += app.slotAt(i)->receiver()->connected() ? 1 : 0;
        if (connected == count)
            return true;
        pump(100);
    }
    return false;
}

// One row of the run: the grid, the output format and the kind of source, with the name its
// figures are reported under.
struct Case
{
    const char *key;
    // Index into formats::resolutionTable, also passed to the mosaic as it is, so both must keep
    // the same order.
    int resolution;
    // Columns and rows alike: 8 makes 64 tiles.
    int side;
    bool full;
    // Whether the frame rate is held to a target; the other cases only report figures.
    bool judged;
};

} // namespace

int runMosaicBench(int argc, char **argv)
{
    double seconds = 5;
    for (int i = 1; i < argc; ++i) {
        // The child roles return from inside this loop, before any Qt application object or
        // controller is built.
        if (!std::strcmp(argv[i], "--serve-sources") && i + 4 < argc)
            return serveSources(argv[i + 1], std::atoi(argv[i + 2]), std::atoi(argv[i + 3]), std::atoi(argv[i + 4]));
        if (!std::strcmp(argv[i], "--serve-probe") && i + 1 < argc)
            return serveProbe(argv[i + 1]);
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "Usage: halvaro-bench mosaic [--seconds S]\n");
            return 64;
        }
    }
    // Written as a negation so that NaN falls back to the default too, as do zero, negative
    // numbers and text that atof reads as 0.
    if (!(seconds > 0))
        seconds = 5;

    // Never the user's settings store.
    QTemporaryDir settings(QDir::tempPath() + QStringLiteral("/hlr-bench-XXXXXX"));
    // Has to be set before the application and the controller exist, since Qt derives the settings
    // path from it.
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt is shown the program name only, so it does not try to read the bench's own options.
    int qtArgc = 1;
    QGuiApplication qapp(qtArgc, argv);
    applyApplicationIdentity();
    BenchReport report;

    ChildProcess proxySources(
        {"mosaic", "--serve-sources", "Mosaic Bench Src", std::to_string(kSources), "640", "360"});
    ChildProcess fullSources({"mosaic", "--serve-sources", "Mosaic Bench Full", "4", "1920", "1080"});
    std::string line;
    if (!proxySources.waitForLine("ready", line, 20000) || !fullSources.waitForLine("ready", line, 20000)) {
        std::fprintf(stderr, "error: the sources did not start\n");
        return 1;
    }

    AppController app;
    app.generators()->stopAll();
    MosaicOutput *mosaic = app.mosaic();
    mosaic->setName(QString::fromLatin1(kMosaicName));
    // The finder gives the sources' full names, with the machine name the runtime uses.
    const auto find = [&](const QString &prefix, int count) {
        QStringList names;
        QElapsedTimer discovery;
        discovery.start();
        // The list is rebuilt on each pass. After 20 s it is returned as it stands, possibly
        // short, and the caller compares its size.
        while (names.size() < count && discovery.elapsed() < 20000) {
            pump(100);
            names.clear();
            for (int s = 1; s <= count; ++s) {
                // The opening and closing brackets are part of the match, so source 1 is not
                // confused with source 11.
                const QString suffix = QStringLiteral(" (%1 %2)").arg(prefix).arg(s);
                for (const QString &n : app.sources())
                    if (n.endsWith(suffix))
                        names.append(n);
            }
        }
        return names;
    };
    const QStringList proxyNames = find(QStringLiteral("Mosaic Bench Src"), kSources);
    const QStringList fullNames = find(QStringLiteral("Mosaic Bench Full"), 4);
    if (proxyNames.size() < kSources || fullNames.size() < 4) {
        std::fprintf(stderr, "error: the sources were not found\n");
        return 1;
    }
    // Everything before the first " (" of a full source name. The probe needs it to ask for the
    // mosaic by its full name.
    const QString machine = proxyNames.first().left(proxyNames.first().indexOf(QLatin1String(" (")));

    const Case cases[] = {
        {"1080p30.4_tiles", 1, 2, false, true},     {"1080p30.16_tiles", 1, 4, false, true},
        {"1080p30.64_tiles", 1, 8, false, false},   {"2160p30.4_tiles", 3, 2, false, true},
        {"2160p30.16_tiles", 3, 4, false, false},   {"1080p30.4_tiles_full", 1, 2, true, true},
        {"2160p30.4_tiles_full", 3, 2, true, true},
    };
    constexpr int rate30 = 2;
    for (const Case &c : cases) {
        app.reception()->setFullQuality(c.full);
        app.layout()->setCols(c.side);
        app.layout()->setRows(c.side);
        const int tiles = c.side * c.side;
        const QStringList &names = c.full ? fullNames : proxyNames;
        // Tiles beyond the grid are given an empty name, so that a 4-tile case following the
        // 64-tile one does not keep the earlier sources on tiles 4 to 63.
        for (int i = 0; i < AppController::TileCount; ++i)
            app.assign(i, i < tiles ? names.at(i % names.size()) : QString());
        const std::string key = std::string("mosaic.") + c.key;
        if (!waitConnected(app, tiles, 20000)) {
            std::fprintf(stderr, "error: %s: the tiles did not all connect\n", c.key);
            report.target(key + " tiles connected", false);
            // A case that cannot connect fails its own target, and the remaining cases still run.
            continue;
        }
        pump(1000);
        // What receiving alone costs, before the mosaic starts.
        double cpu0 = ownCpuSeconds();
        QElapsedTimer wall;
        wall.start();
        // Half the measuring time: with the default of 5 s this waits 2.5 s. The division below
        // uses the time that really passed, as the event loop may return late.
        pump(int(seconds * 500));
        const double receiving = (ownCpuSeconds() - cpu0) / (wall.nsecsElapsed() / 1e9);

        mosaic->setResolution(c.resolution);
        mosaic->setRate(rate30);
        mosaic->start();
        ChildProcess probe(
            {"mosaic", "--serve-probe",
             (machine + QStringLiteral(" (") + QLatin1String(kMosaicName) + QLatin1Char(')')).toStdString()});
        // Time for the probe to connect and the output to settle, before the counters are read.
        pump(2000);
        const int64_t frames0 = mosaic->framesSent();
        cpu0 = ownCpuSeconds();
        wall.restart();
        pump(int(seconds * 1000));
        const double elapsed = wall.nsecsElapsed() / 1e9;
        // A difference of two counter readings over the real time: 150 frames in 5.0 s give 30
        // fps.
        const double fps = double(mosaic->framesSent() - frames0) / elapsed;
        const double cpu = (ownCpuSeconds() - cpu0) / elapsed;
        // Taken while the mosaic still runs, so that the painting test below draws tiles with live
        // pictures.
        const MosaicSnapshot snapshot = mosaic->snapshot();
        mosaic->stop();
        probe.stop();

        // The painting alone, from the last snapshot, on a thread like the sender's.
        const formats::Resolution size = formats::resolutionTable[size_t(c.resolution)];
        double paintMs = 0;
        LoopThread paintThread;
        paintThread.start("bench-paint", [&] {
            MosaicPainter painter(size.width, size.height);
            const QDateTime now = QDateTime::currentDateTime();
            int painted = 0;
            QElapsedTimer paintTime;
            paintTime.start();
            // At least one second and at least five paints. At 300 ms a paint the loop goes on to
            // 1.5 s, so the mean never rests on fewer than five.
            while (paintTime.elapsed() < 1000 || painted < 5) {
                painter.paint(snapshot, now);
                ++painted;
            }
            paintMs = paintTime.nsecsElapsed() / 1e6 / painted;
        });
        // The thread writes paintMs through a reference, so the value may only be read after the
        // join.
        paintThread.join();

        report.figure(key + ".fps", fps, "fps");
        report.figure(key + ".cpu", cpu, "s/s");
        report.figure(key + ".cpu_receiving_only", receiving, "s/s");
        report.figure(key + ".paint", paintMs, "ms");
        // A frame period is 33.3 ms at 30 fps: a paint of 10 ms gives 0.3, and above 1 the
        // painting alone could not keep up.
        report.figure(key + ".paint_to_frame_period", paintMs / (1000.0 / 30), "ratio");
        if (c.judged)
            report.target(key + ".fps >= 29.5", fps >= 29.5);
    }
    proxySources.stop();
    fullSources.stop();
    return report.finish();
}
