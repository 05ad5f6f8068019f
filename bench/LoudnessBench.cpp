// halvaro-bench loudness: what measuring loudness adds to a receive thread,
// per source: the processor time LoudnessMeter takes per second of audio, for
// a stereo and an 8-channel 48 kHz source in frames of 40 ms, beside the peak
// meter that thread already runs on the same frames.
#include "BenchReport.h"
#include "Subcommands.h"

#include "ndi/AudioMeter.h"
#include "ndi/LoudnessMeter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kFrame = 1920; // 40 ms, one frame of a 25 fps source

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// A programme-like signal: a sine on noise, a different one per channel.
std::vector<float> planarAudio(int channels)
{
    std::vector<float> samples(size_t(channels) * kFrame);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    for (int c = 0; c < channels; ++c) {
        for (int s = 0; s < kFrame; ++s)
            samples[size_t(c) * kFrame + s] =
                0.2f * float(std::sin(2 * M_PI * (440.0 + 110.0 * c) * s / kRate)) + noise(random);
    }
    return samples;
}

ndi::AudioFrame frameOf(std::vector<float> &samples, int channels)
{
    ndi::AudioFrame f{};
    f.sample_rate = kRate;
    f.no_channels = channels;
    f.no_samples = kFrame;
    f.FourCC = ndi::FourCC_FLTP;
    f.p_data = reinterpret_cast<uint8_t *>(samples.data());
    f.channel_stride_in_bytes = kFrame * 4;
    return f;
}

// Processor seconds `measure` takes for `seconds` of audio, with a reading
// taken every other frame (80 ms, as the receiver posts them).
template<typename Add, typename Take>
double cost(double seconds, Add add, Take take)
{
    const int frames = int(seconds * kRate / kFrame);
    const double start = threadCpuSeconds();
    for (int i = 0; i < frames; ++i) {
        add();
        if (i % 2 == 1)
            take();
    }
    return threadCpuSeconds() - start;
}

} // namespace

int runLoudnessBench(int argc, char **argv)
{
    double seconds = 120.0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::max(1.0, std::atof(argv[++i]));
    }
    BenchReport report;
    for (const int channels : {2, 8, 16}) {
        std::vector<float> samples = planarAudio(channels);
        const ndi::AudioFrame frame = frameOf(samples, channels);
        const std::string name = "loudness." + std::to_string(channels) + "ch.";

        AudioMeter peaks;
        const auto now = AudioMeter::Clock::now();
        const double peakCost = cost(
            seconds, [&] { peaks.add(frame, now); }, [&] { (void)peaks.take(now); });
        LoudnessMeter loudness;
        volatile double sink = 0;
        const double loudnessCost = cost(
            seconds, [&] { loudness.add(frame); }, [&] { sink = sink + loudness.take().shortTerm; });

        // Processor time per second of audio, in per cent of one core.
        const double percent = 100.0 * loudnessCost / seconds;
        report.figure(name + "core_percent", percent, "%");
        report.figure(name + "peak_meter_core_percent", 100.0 * peakCost / seconds, "%");
        report.figure(name + "vs_peak_meter", peakCost > 0 ? loudnessCost / peakCost : 0.0, "x");
        if (channels == 2)
            report.target("loudness.2ch.core_percent < 2", percent < 2.0);
    }
    return report.finish();
}
