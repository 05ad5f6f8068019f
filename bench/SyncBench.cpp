// halvaro-bench sync: what reading lip sync adds to a receive thread, per
// source: the processor time SyncMeter takes per second of a 1080p25 UYVY
// source with stereo 48 kHz sound, without marks (any programme) and with a
// test pattern's flash and beep, beside the peak meter that thread already runs.
#include "BenchReport.h"
#include "Subcommands.h"

#include "ndi/AudioMeter.h"
#include "ndi/SyncMeter.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kFps = 25;
constexpr int kBlock = kRate / kFps;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One second of a source: a grey picture, white in the flash square on the
// first frame when marked; a 1 kHz tone, a 2 kHz beep through that frame.
struct Second
{
    std::vector<uint8_t> grey;
    std::vector<uint8_t> flash;
    std::vector<std::vector<float>> sound;

    explicit Second(bool marks)
        : grey(size_t(kWidth) * 2 * kHeight)
        , sound(kFps, std::vector<float>(2 * size_t(kBlock)))
    {
        for (size_t i = 0; i < grey.size(); i += 2) {
            grey[i] = 128;
            grey[i + 1] = 120;
        }
        flash = grey;
        if (marks) {
            const int side = kHeight / 8;
            for (int y = kHeight - side - 20; y < kHeight - 20; ++y)
                for (int x = kWidth - side - 20; x < kWidth - 20; ++x)
                    flash[(size_t(y) * kWidth + size_t(x)) * 2 + 1] = 235;
        }
        for (int f = 0; f < kFps; ++f)
            for (int s = 0; s < kBlock; ++s) {
                const bool beep = marks && f == 0;
                const double t = double(f * kBlock + s) / kRate;
                const float v = float((beep ? 0.316 : 0.1) * std::sin(2 * std::numbers::pi * (beep ? 2000 : 1000) * t));
                sound[size_t(f)][size_t(s)] = sound[size_t(f)][size_t(kBlock + s)] = v;
            }
    }
};

ndi::VideoFrame videoOf(const std::vector<uint8_t> &pixels, int64_t time)
{
    ndi::VideoFrame f{};
    f.xres = kWidth;
    f.yres = kHeight;
    f.FourCC = ndi::FourCC_UYVY;
    f.line_stride_in_bytes = kWidth * 2;
    f.p_data = const_cast<uint8_t *>(pixels.data());
    f.timecode = time;
    return f;
}

ndi::AudioFrame audioOf(const std::vector<float> &samples, int64_t time)
{
    ndi::AudioFrame f{};
    f.sample_rate = kRate;
    f.no_channels = 2;
    f.no_samples = kBlock;
    f.FourCC = ndi::FourCC_FLTP;
    f.p_data = reinterpret_cast<uint8_t *>(const_cast<float *>(samples.data()));
    f.channel_stride_in_bytes = kBlock * 4;
    f.timecode = time;
    return f;
}

} // namespace

int runSyncBench(int argc, char **argv)
{
    double seconds = 120.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1.0, std::atof(argv[++i]));
    }
    BenchReport report;
    double noMarks = 0;
    for (const bool marks : {false, true}) {
        const Second second(marks);
        const std::string name = marks ? "sync.marks." : "sync.no_marks.";
        const int total = int(seconds) * kFps;

        AudioMeter peaks;
        const auto now = AudioMeter::Clock::now();
        double start = threadCpuSeconds();
        for (int k = 0; k < total; ++k)
            peaks.add(audioOf(second.sound[size_t(k % kFps)], 0), now);
        const double peakCost = threadCpuSeconds() - start;

        SyncMeter meter;
        volatile bool known = false;
        start = threadCpuSeconds();
        for (int k = 0; k < total; ++k) {
            const int64_t time = int64_t(k) * SyncMeter::TicksPerSecond / kFps;
            meter.addVideo(videoOf(k % kFps == 0 ? second.flash : second.grey, time));
            meter.addAudio(audioOf(second.sound[size_t(k % kFps)], time));
            known = meter.offsetMs().has_value();
        }
        const double syncCost = threadCpuSeconds() - start;

        // Processor time per second of the source, in per cent of one core.
        const double percent = 100.0 * syncCost / seconds;
        report.figure(name + "core_percent", percent, "%");
        report.figure(name + "vs_peak_meter", peakCost > 0 ? syncCost / peakCost : 0.0, "x");
        report.figure(name + "recognised", known ? 1 : 0, "");
        if (!marks)
            noMarks = percent;
    }
    report.target("sync.no_marks.core_percent < 0.1", noMarks < 0.1);
    return report.finish();
}
