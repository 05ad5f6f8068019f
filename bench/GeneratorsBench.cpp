// halvaro-bench generators: the frame rate one test-pattern generator reaches
// unclocked on one core, and the processor time a clocked 1080p30 one costs.
#include "BenchReport.h"
#include "ProcessCpu.h"
#include "Subcommands.h"

#include "generators/PatternGenerator.h"
#include "generators/PatternRenderer.h"
#include "ndi/NdiRuntime.h"
#include "picture/Formats.h"
#include "picture/Patterns.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QPainter>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Measure
{
    double fps = 0;
    double cpuPerSecond = 0;
};

// Runs one generator, skips the first half second, then counts its frames and
// this process's processor time over `seconds`.
Measure run(int resolution, int rate, int pattern, bool clocked, double seconds)
{
    PatternGenerator generator(QStringLiteral("Bench mire"));
    generator.setResolution(resolution);
    generator.setRate(rate);
    generator.setPattern(pattern);
    generator.setVideoClock(clocked);
    generator.start(QImage(), QImage());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int64_t frames0 = generator.framesSent();
    const double cpu0 = ownCpuSeconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const int64_t frames1 = generator.framesSent();
    const double cpu1 = ownCpuSeconds();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    generator.stop();
    return {double(frames1 - frames0) / wall, (cpu1 - cpu0) / wall};
}

// Milliseconds per call of `paint`, over about `seconds`.
template<typename Paint>
double millisecondsPer(double seconds, Paint paint)
{
    const auto t0 = Clock::now();
    int n = 0;
    double elapsed = 0;
    do {
        paint(n++);
        elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
    } while (elapsed < seconds);
    return 1000 * elapsed / n;
}

} // namespace

int runGeneratorsBench(int argc, char **argv)
{
    double seconds = 3;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            std::fprintf(stderr, "Usage: halvaro-bench generators [--seconds S]\n");
            return 64;
        }
    }
    if (!(seconds > 0))
        seconds = 3;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    ndi::initialize();
    BenchReport report;

    // One core for the unclocked runs: the painter's helper threads share it.
    cpu_set_t all;
    CPU_ZERO(&all);
    sched_getaffinity(0, sizeof all, &all);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    // Reference: one plain copy of a whole frame, what repainting from the
    // background at every frame would cost before any overlay.
    for (const int resolution : {1, 3}) {
        const formats::Resolution r = formats::resolutionTable[size_t(resolution)];
        QImage from(r.width, r.height, QImage::Format_RGB32);
        QImage to(r.width, r.height, QImage::Format_RGB32);
        from.fill(Qt::gray);
        to.fill(Qt::black);
        uchar *bits = to.bits();
        const double copy =
            millisecondsPer(seconds / 4, [&](int) { std::memcpy(bits, from.constBits(), size_t(from.sizeInBytes())); });
        report.figure(std::string("generators.reference.frame_copy_") + (resolution == 1 ? "1080p" : "2160p"), copy,
                      "ms");
    }

    constexpr int rate60 = 5;
    const struct
    {
        int resolution;
        const char *name;
        double target;
    } sizes[] = {{1, "1080p", 180}, {3, "2160p", 60}};
    const struct
    {
        int pattern;
        const char *name;
    } kinds[] = {{patterns::SmpteBars, "bars"}, {patterns::RadioClock, "clock"}};
    for (const auto &size : sizes) {
        for (const auto &kind : kinds) {
            const Measure m = run(size.resolution, rate60, kind.pattern, false, seconds);
            const std::string key = std::string("generators.unclocked_") + size.name + '.' + kind.name;
            report.figure(key + ".fps", m.fps, "fps");
            report.figure(key + ".cpu_per_frame", m.fps > 0 ? 1000 * m.cpuPerSecond / m.fps : 0, "ms");
            report.figure(key + ".ratio_to_target", m.fps / size.target, "ratio");
            report.target(std::string("unclocked ") + size.name + ' ' + kind.name
                              + " on one core >= " + std::to_string(int(size.target)) + " fps",
                          m.fps >= size.target);
        }
    }

    // The radio clock repaints only the digits that change: a frame where the
    // second changes against painting the whole clock afresh.
    for (const auto &size : sizes) {
        const formats::Resolution r = formats::resolutionTable[size_t(size.resolution)];
        PatternRenderer renderer(QStringLiteral("Bench"), r.width, r.height, 60, 1, QImage(), QImage());
        const QDateTime start(QDate(2025, 6, 3), QTime(10, 0, 0));
        const double secondChange = millisecondsPer(
            seconds / 2, [&](int n) { renderer.renderVideo(n, patterns::RadioClock, start.addSecs(n)); });
        QImage image(r.width, r.height, QImage::Format_RGB32);
        image.fill(Qt::black);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QRectF rect(0.02 * r.width, 0.15 * r.height, 0.96 * r.width, 0.7 * r.height);
        const double whole =
            millisecondsPer(seconds / 2, [&](int n) { patterns::drawClock(painter, rect, start.addSecs(n)); });
        const std::string key = std::string("generators.clock_") + size.name;
        report.figure(key + ".second_change", secondChange, "ms");
        report.figure(key + ".whole_clock", whole, "ms");
        report.figure(key + ".second_change_to_whole", whole > 0 ? secondChange / whole : 0, "ratio");
    }
    sched_setaffinity(0, sizeof all, &all);

    constexpr int rate30 = 2;
    const Measure clocked = run(1, rate30, patterns::SmpteBars, true, std::max(seconds, 5.0));
    report.figure("generators.clocked_1080p30.fps", clocked.fps, "fps");
    report.figure("generators.clocked_1080p30.cpu", clocked.cpuPerSecond, "s/s");
    return report.finish();
}
