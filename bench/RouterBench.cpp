// halvaro-bench router: one 1080p30 source routed to the 16 outputs of a router
// process, each output received by a probe process. Every role is this
// executable again: the source, the router (the application's engine) and the
// probes; this process only starts them and gathers their figures.
#include "BenchFrames.h"
#include "BenchReport.h"
#include "ChildProcess.h"
#include "ProcessCpu.h"
#include "Subcommands.h"

#include "ndi/NdiApi.h"
#include "router/RouterEngine.h"
#include "settings/ApplicationIdentity.h"

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Upper bound for the output count in both the coordinator and the router role, and the one count
// for which the targets at the end are judged.
constexpr int kMaxOutputs = 16;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Set by the SIGTERM handler and polled by the source's send loop and the router's timer. The
// handler only stores to an atomic, because hardly anything else may be done inside a signal
// handler.
std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }

// Wall clock since the epoch in steps of 100 ns, the unit of the frames' timecodes. A difference
// divided by 1e4 is in milliseconds: 25000 steps are 2.5 ms.
int64_t nowIn100ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

// Comparable across the processes of one machine.
double monotonicSeconds()
{
    // The router stamps its CPU samples with this clock and the probes stamp their windows with
    // it, which lets the coordinator line them up.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Takes the values by copy, so sorting leaves the caller's order alone. The index is n * p rounded
// down: 4 values at 0.5 give index 2, the upper of the middle pair. The clamp to the last index
// matters for p = 1, and an empty list gives 0.
double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

// --- Source role: a clocked 1080p30 UYVY stream with synthesised timecodes ---

int serveSource()
{
    // Installed before the source announces itself, so that a SIGTERM ends the loop and the sender
    // is still destroyed.
    std::signal(SIGTERM, onSignal);
    ndi::initialize();
    // The third field asks for clocked video. The send loop below has no sleep of its own and is
    // paced by this alone.
    ndi::SendSettings settings{"Router Bench Source", nullptr, true, false};
    ndi::SendInstance sender = ndi::api().send_create(&settings);
    if (!sender)
        return 1;
    // The coordinator blocks on this line and takes the stream's name from it. Without the flush
    // it would sit in the buffer when stdout is not a terminal.
    std::printf("ready %s\n", ndi::publishedName(sender, settings.p_ndi_name, 5000).c_str());
    std::fflush(stdout);
    std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 2);
    // Two bytes per pixel: neutral chroma, then a luma ramp that runs from 16 to 215 and starts
    // again at pixel 200.
    for (size_t i = 0; i < pixels.size(); i += 2) {
        pixels[i] = 128;
        pixels[i + 1] = uint8_t(16 + (i / 2) % 200);
    }
    ndi::VideoFrame frame = benchUyvyFrame(kWidth, kHeight, pixels.data());
    // The counter overwrites the first four bytes each round, so successive frames differ.
    for (uint32_t k = 0; !g_stop; ++k) {
        std::memcpy(pixels.data(), &k, sizeof k);
        ndi::api().send_send_video_v2(sender, &frame);
    }
    ndi::api().send_destroy(sender);
    return 0;
}

// --- Router role: the application's engine, 16 outputs on one source ---

int serveRouter(int argc, char **argv, const std::string &source, int count)
{
    std::signal(SIGTERM, onSignal);
    // Never the user's settings store.
    QTemporaryDir settings(QDir::tempPath() + QStringLiteral("/hlr-bench-XXXXXX"));
    // Has to precede the QGuiApplication and the engine, which take their environment from here.
    // The temporary directory lives until this function returns, after the engine is gone.
    qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    applyApplicationIdentity();

    RouterEngine engine;
    engine.setOutputCount(count);
    // The name is read back from the output after routing and printed for the coordinator, which
    // builds the probes' stream names from these lines. They all come before the first timer tick,
    // and so before "live".
    for (int i = 0; i < count; ++i) {
        RouterOutput *out = engine.outputAt(i);
        out->setName(QStringLiteral("Router Bench Out %1").arg(i + 1));
        out->setFallbackMode(QStringLiteral("none"));
        engine.routeAndEnable(i, QString::fromStdString(source));
        std::printf("output %s\n", out->name().toUtf8().constData());
    }
    std::fflush(stdout);

    bool announced = false;
    QTimer tick;
    // Runs every 250 ms in the event loop. The signal handler cannot quit Qt itself, so the flag
    // is turned into a quit here. "live" is printed once, on the first tick that finds every
    // output live at the same time.
    QObject::connect(&tick, &QTimer::timeout, &app, [&] {
        if (g_stop) {
            app.quit();
            return;
        }
        const auto outputs = engine.outputs();
        const bool live = std::all_of(outputs.cbegin(), outputs.cend(),
                                      [](QObject *o) { return static_cast<RouterOutput *>(o)->live(); });
        if (live && !announced) {
            std::printf("live\n");
            announced = true;
        }
        // Wall time and used CPU time are read as a pair, so two such lines are enough to work out
        // a load between them.
        std::printf("cpu %.6f %.6f\n", monotonicSeconds(), ownCpuSeconds());
        std::fflush(stdout);
    });
    tick.start(250);
    return app.exec();
}

// --- Probe role: receives one stream and measures a window ---

int serveProbe(const std::string &name, double warmup, double seconds)
{
    ndi::initialize();
    ndi::RecvSettings settings{};
    settings.source_to_connect_to.p_ndi_name = name.c_str();
    settings.color_format = ndi::ColorUYVY_BGRA;
    settings.bandwidth = ndi::BandwidthHighest;
    ndi::RecvInstance recv = ndi::api().recv_create_v3(&settings);
    if (!recv)
        return 1;
    using Clock = std::chrono::steady_clock;
    // Up to 20 s are allowed for the first frame, and the warm-up is counted only from then on, so
    // a slow connection does not shorten the measurement. Each capture waits at most 100 ms, which
    // keeps the deadline checked.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    bool first = false;
    while (!first && Clock::now() < deadline) {
        ndi::VideoFrame video{};
        if (ndi::api().recv_capture_v3(recv, &video, nullptr, nullptr, 100) == ndi::FrameVideo) {
            ndi::api().recv_free_video_v2(recv, &video);
            first = true;
        }
    }
    if (!first) {
        ndi::api().recv_destroy(recv);
        return 3;
    }
    std::vector<double> hop;
    std::vector<double> total;
    int frames = 0;
    // Frames that arrive before `start` are still captured and freed, so none of them are left
    // queued when counting begins.
    const auto start = Clock::now() + std::chrono::duration<double>(warmup);
    const auto end = start + std::chrono::duration<double>(seconds);
    double windowStart = 0;
    for (;;) {
        // Checked before a capture that may wait 100 ms, so the last frame can arrive slightly
        // after `end`. The window's end is therefore read after the loop.
        const auto now = Clock::now();
        if (now >= end)
            break;
        ndi::VideoFrame video{};
        if (ndi::api().recv_capture_v3(recv, &video, nullptr, nullptr, 100) != ndi::FrameVideo)
            continue;
        // Read straight after the capture, so the bookkeeping below does not add to the latency.
        const int64_t received = nowIn100ns();
        if (Clock::now() >= start) {
            // The window opens with the first counted frame, not with `start`. Without any frame
            // it stays 0 and the rate works out as 0.
            if (frames == 0)
                windowStart = monotonicSeconds();
            ++frames;
            // Timecode: when the source sent it. Timestamp: when the last sender (the
            // router) sent it. Received: when this receiver got it.
            hop.push_back(double(video.timestamp - video.timecode) / 1e4);
            total.push_back(double(received - video.timecode) / 1e4);
        }
        ndi::api().recv_free_video_v2(recv, &video);
    }
    const double windowEnd = monotonicSeconds();
    ndi::api().recv_destroy(recv);
    // "total" must be the last line, because readProbe() returns on it. With std::fixed the
    // precision means six decimals; otherwise six significant digits would turn a clock reading of
    // 123456.789 into 123457.
    std::ostringstream out;
    out.precision(6);
    out << "window " << std::fixed << windowStart << ' ' << windowEnd << '\n' << "frames " << frames << '\n' << "hop";
    for (double v : hop)
        out << ' ' << v;
    out << "\ntotal";
    for (double v : total)
        out << ' ' << v;
    out << '\n';
    std::fputs(out.str().c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

// --- Coordinator ---

struct ProbeResult
{
    double start = 0;
    double end = 0;
    // Stays -1 until a "frames" line is read, which tells a missing line from a count of 0.
    int frames = -1;
    std::vector<double> hop;
    std::vector<double> total;
};

// Drops the leading keyword and reads numbers until one fails to parse: "hop 0.4 0.5" gives two
// values, a bare "hop" gives none.
std::vector<double> numbers(const std::string &line)
{
    std::istringstream in(line);
    std::string word;
    in >> word;
    std::vector<double> v;
    for (double d; in >> d;)
        v.push_back(d);
    return v;
}

// Collects the lines printed by serveProbe(). Succeeds only when "total" arrives after a "frames"
// line; the timeout is passed to each read, not to the whole.
bool readProbe(ChildProcess &child, ProbeResult &r, int timeoutMs)
{
    std::string line;
    while (child.readLine(line, timeoutMs)) {
        if (line.rfind("window ", 0) == 0) {
            const auto v = numbers(line);
            if (v.size() == 2) {
                r.start = v[0];
                r.end = v[1];
            }
        } else if (line.rfind("frames ", 0) == 0) {
            r.frames = std::atoi(line.c_str() + 7);
        } else if (line.rfind("hop", 0) == 0) {
            r.hop = numbers(line);
        } else if (line.rfind("total", 0) == 0) {
            r.total = numbers(line);
            return r.frames >= 0;
        }
    }
    return false;
}

} // namespace

int runRouterBench(int argc, char **argv)
{
    if (argc >= 2 && !std::strcmp(argv[1], "--serve-source"))
        return serveSource();
    if (argc >= 4 && !std::strcmp(argv[1], "--serve-router"))
        return serveRouter(argc, argv, argv[2], std::clamp(std::atoi(argv[3]), 1, kMaxOutputs));
    if (argc >= 5 && !std::strcmp(argv[1], "--serve-probe"))
        return serveProbe(argv[2], std::atof(argv[3]), std::atof(argv[4]));
    double seconds = 10;
    int count = kMaxOutputs;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick")) {
            seconds = 3;
        } else if (!std::strcmp(argv[i], "--outputs") && i + 1 < argc) {
            count = std::clamp(std::atoi(argv[++i]), 1, kMaxOutputs);
        } else {
            std::fprintf(stderr, "Usage: halvaro-bench router [--quick] [--outputs N]\n"
                                 "N outputs (default 16) carry one 1080p30 source, each received by a\n"
                                 "probe process; the targets are judged for 16.\n");
            return 64;
        }
    }
    BenchReport report;
    struct Figures
    {
        double fps = 0, added = 0, cpu = 0;
    };
    // The whole chain through shared memory (every process on this host, the
    // default), then over TCP (HLR_NDI_SHM=0 for every process), in this run.
    auto measureOnce = [&](const char *path, Figures &figures) -> int {
        const std::string key = std::string("router.") + path + ".";
        // HLR_NDI_SHM reaches the children, which read it when their runtime starts.
        if (!std::strcmp(path, "tcp"))
            ::setenv("HLR_NDI_SHM", "0", 1);
        else
            ::unsetenv("HLR_NDI_SHM");
        ChildProcess source({"router", "--serve-source"});
        std::string line;
        std::string sourceName;
        if (source.waitForLine("ready ", line, 10000))
            sourceName = line.substr(6);
        if (sourceName.empty()) {
            std::fprintf(stderr, "error: the source did not start\n");
            return 1;
        }
        // The probes find the outputs under the machine part of the source's name.
        const std::string machine = sourceName.substr(0, sourceName.find(" ("));

        ChildProcess router({"router", "--serve-router", sourceName, std::to_string(count)});
        std::vector<std::string> outputs;
        bool live = false;
        while (!live && router.readLine(line, 20000)) {
            if (line.rfind("output ", 0) == 0)
                outputs.push_back(machine + " (" + line.substr(7) + ")");
            live = line == "live";
        }
        if (!live || int(outputs.size()) != count) {
            std::fprintf(stderr, "error: the router did not go live\n");
            return 1;
        }

        const std::string warmup = "2";
        const std::string window = std::to_string(seconds);
        std::vector<std::unique_ptr<ChildProcess>> probes;
        for (const auto &name : outputs)
            probes.push_back(std::make_unique<ChildProcess>(
                std::vector<std::string>{"router", "--serve-probe", name, warmup, window}));
        ChildProcess direct({"router", "--serve-probe", sourceName, warmup, window});

        const int timeoutMs = int((seconds + 40) * 1000);
        std::vector<ProbeResult> results(probes.size());
        for (size_t i = 0; i < probes.size(); ++i)
            if (!readProbe(*probes[i], results[i], timeoutMs)) {
                std::fprintf(stderr, "error: no figures from the probe of %s\n", outputs[i].c_str());
                return 1;
            }
        ProbeResult directResult;
        if (!readProbe(direct, directResult, timeoutMs)) {
            std::fprintf(stderr, "error: no figures from the probe of the source\n");
            return 1;
        }

        // The router's CPU over the span that every probe measured.
        double from = 0;
        double to = 1e300;
        for (const auto &r : results) {
            from = std::max(from, r.start);
            to = std::min(to, r.end);
        }
        double cpuFrom = -1;
        double cpuTo = -1;
        double wallFrom = 0;
        double wallTo = 0;
        while (router.readLine(line, 2000)) {
            if (line.rfind("cpu ", 0) != 0)
                continue;
            const auto v = numbers(line);
            if (v.size() != 2)
                continue;
            if (v[0] <= from || cpuFrom < 0) {
                wallFrom = v[0];
                cpuFrom = v[1];
            }
            if (v[0] <= to || cpuTo < 0) {
                wallTo = v[0];
                cpuTo = v[1];
            }
            if (v[0] > to)
                break;
        }
        router.stop();
        source.stop();
        ::unsetenv("HLR_NDI_SHM");

        double lowestFps = 1e9;
        std::vector<double> hop;
        std::vector<double> total;
        for (const auto &r : results) {
            lowestFps = std::min(lowestFps, r.end > r.start ? double(r.frames) / (r.end - r.start) : 0.0);
            hop.insert(hop.end(), r.hop.begin(), r.hop.end());
            total.insert(total.end(), r.total.begin(), r.total.end());
        }
        const double directFps = directResult.end > directResult.start
                                     ? double(directResult.frames) / (directResult.end - directResult.start)
                                     : 0.0;
        const double hopMedian = percentile(hop, 0.5);
        const double cpu = wallTo > wallFrom ? (cpuTo - cpuFrom) / (wallTo - wallFrom) : 0.0;

        report.figure(key + "outputs", count, "count");
        report.figure(key + "source_direct.fps", directFps, "fps");
        report.figure(key + "outputs.min_fps", lowestFps, "fps");
        report.figure(key + "hop.latency_median", hopMedian, "ms");
        report.figure(key + "hop.latency_p99", percentile(hop, 0.99), "ms");
        // Sinks run in output order on the input's receive thread: the last output waits for the others.
        report.figure(key + "hop.first_output.latency_median", percentile(results.front().hop, 0.5), "ms");
        report.figure(key + "hop.last_output.latency_median", percentile(results.back().hop, 0.5), "ms");
        // What the router adds ends where its receivers get the frame: a receiver of
        // an output against a receiver of the source itself, both from the source's
        // send. (The hop figures above end at the router's own send call, before its
        // transport to the receiver, and cannot say what the router adds.)
        const double viaRouter = percentile(total, 0.5);
        const double directLatency = percentile(directResult.total, 0.5);
        report.figure(key + "via_router.latency_median", viaRouter, "ms");
        report.figure(key + "direct.latency_median", directLatency, "ms");
        report.figure(key + "hop.added_latency_median", viaRouter - directLatency, "ms");
        report.figure(key + "process.cpu", cpu, "s/s");
        figures.fps = lowestFps;
        figures.added = viaRouter - directLatency;
        figures.cpu = cpu;
        return 0;
    };
    Figures shm, tcp;
    if (measureOnce("shm", shm) != 0 || measureOnce("tcp", tcp) != 0)
        return 1;
    if (count == kMaxOutputs) {
        report.target("all 16 outputs at 30 fps through shared memory", shm.fps >= 29.5);
        report.target("all 16 outputs at 30 fps over TCP", tcp.fps >= 29.5);
        report.target("router through shared memory: process < 0.15 core", shm.cpu < 0.15);
        report.target("router through shared memory: added hop latency < 0.5 ms", shm.added < 0.5);
        report.target("router over TCP: added latency at the receiver < 5 ms", tcp.added < 5.0);
        report.target("router over TCP: process under one core", tcp.cpu < 1.0);
    }
    return report.finish();
}
