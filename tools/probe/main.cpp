// halvaro-probe: lists NDI sources, watches one, or sends a test pattern.
// Output is line-oriented, `key=value` pairs separated by spaces; a value that
// may hold spaces (a source name) always comes last on its line.
#include "FrameDump.h"
#include "TestPattern.h"

#include "ndi/NdiApi.h"
#include "ndi/NetworkScope.h"
#include "ndi/SyncMeter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<bool> g_stop{false};

void onSignal(int) { g_stop = true; }

struct Options
{
    enum class Mode {
        None,
        Runtime,
        List,
        Watch,
        Send
    } mode = Mode::None;
    std::string name;
    std::string url;
    bool lowest = false;
    double seconds = 0;
    double timeout = 5;
    std::string dumpPpm;
    std::string dumpRaw;
    int width = 1280;
    int height = 720;
    int rateN = 30;
    int rateD = 1;
    uint32_t fourcc = ndi::FourCC_UYVY;
    bool clock = true;
    bool audio = false;
    bool synthTimecode = false;
    bool check = false;
    // --sync: watch for the pattern's marks and print the lip-sync offset.
    bool sync = false;
    // --marks for a sent pattern: flash and beep once a second, the sound
    // shifted by audioDelayMs (positive: later).
    bool marks = false;
    double audioDelayMs = 0;
    // --tally for a watched source: 0 none, 1 programme, 2 preview.
    int tally = 0;
    bool follow = false;
    int noise = 0;
    // NDI groups of the finder and the sender; empty: the runtime's default.
    std::string groups;
};

// A compressed picture passes --check at this PSNR or more.
constexpr double kMinPsnr = 40.0;

const char kUsage[] = "Usage:\n"
                      "  halvaro-probe --runtime\n"
                      "  halvaro-probe --list [--timeout S] [--follow] [--groups G]\n"
                      "  halvaro-probe --source NAME [--lowest] [--seconds N] [--timeout S]\n"
                      "                [--dump FILE.ppm] [--dump-raw FILE] [--url A.B.C.D:PORT] [--check]\n"
                      "                [--tally program|preview|none] [--noise N] [--groups G]\n"
                      "  halvaro-probe --sync NAME [--seconds N] [--timeout S] [--url A.B.C.D:PORT] [--groups G]\n"
                      "  halvaro-probe --send NAME [--size WxH] [--rate N/D] [--fourcc UYVY|BGRX|BGRA]\n"
                      "                [--seconds N] [--no-clock] [--audio] [--synth-timecode] [--noise N]\n"
                      "                [--marks [--audio-delay MS]] [--groups G]\n"
                      "\n"
                      "--runtime prints the NDI runtime in use, `runtime=own` or\n"
                      "`runtime=vendor path=PATH version=TEXT` (HLR_NDI_RUNTIME chooses: own,\n"
                      "vendor or auto).\n"
                      "--list prints one line `source=NAME` per source found within the time-out\n"
                      "(default 2 s), then `count=N`; with --follow it prints instead, as they\n"
                      "happen, `added t=SECONDS source=NAME` and `removed t=SECONDS source=NAME`\n"
                      "until the time-out (0: until interrupted).\n"
                      "--source receives NAME (full name, \"MACHINE (Source)\") at the highest\n"
                      "bandwidth, or the lowest with --lowest, and prints once a second what it\n"
                      "measured, ending with how the video travelled (`encoding=raw` or\n"
                      "`encoding=speedhq`, compressed between hosts) and the bit rate read from the\n"
                      "network (`mbps=`); `dropped=` counts the video frames lost in that second,\n"
                      "`queued=` those waiting to be captured (n/a when the runtime does not say),\n"
                      "`unreachable=1` that the source's list entry reads unreachable (its\n"
                      "connections refused or timed out for a while; n/a likewise).\n"
                      "--seconds 0 (default) runs until interrupted. It exits with code 2\n"
                      "when the source is not listed, 3 when it cannot connect, within --timeout\n"
                      "(default 5 s). --dump writes the last picture received as PPM (RGB),\n"
                      "--dump-raw its bytes as received. --check compares every picture with the\n"
                      "pattern that --send makes for the frame its metadata names, at the size\n"
                      "received: bit for bit when it travelled raw, by its PSNR (at least 40 dB) and\n"
                      "its alpha (bit for bit) when compressed; the summary then counts them and\n"
                      "gives the lowest and mean PSNR of the compressed ones, and any mismatch exits\n"
                      "with code 5.\n"
                      "--sync receives NAME like --source and prints instead, once a second,\n"
                      "`t=N av_offset_ms=MS` (or `av_offset_ms=n/a`): how late the sound comes\n"
                      "against the picture (negative: early), averaged over 5 s, read from a test\n"
                      "pattern's white flash and 2 kHz beep once a second.\n"
                      "--tally tells the source it is on programme or preview while it is watched.\n"
                      "path= says how the frames come: shm (shared memory with a source of this\n"
                      "host), tcp, or n/a when the runtime does not say.\n"
                      "--send publishes a moving-bars pattern (default 1280x720, 30/1, UYVY, clocked)\n"
                      "with, on request, a 1 kHz tone at -20 dBFS and grain of up to ±N levels on\n"
                      "every pixel (--noise N; give --check the same N), and prints\n"
                      "`tally program=0|1 preview=0|1` whenever its receivers' tally changes.\n"
                      "--marks adds the lip-sync marks: a white square near the bottom-right corner\n"
                      "on the first frame of each second and a 2 kHz beep with it (audio implied),\n"
                      "the sound shifted by --audio-delay MS (negative: ahead of the picture).\n"
                      "--groups names the NDI groups (comma-separated) looked at or published in\n"
                      "(default: public).\n";

bool parseOptions(int argc, char **argv, Options &o, std::string &error)
{
    auto value = [&](int &i) -> const char * {
        if (i + 1 >= argc) {
            error = std::string("missing value after ") + argv[i];
            return nullptr;
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char *v = nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == "--runtime") {
            o.mode = Options::Mode::Runtime;
        } else if (a == "--list") {
            o.mode = Options::Mode::List;
        } else if (a == "--follow") {
            o.follow = true;
        } else if (a == "--source" || a == "--send" || a == "--sync") {
            if (!(v = value(i)))
                return false;
            o.mode = a == "--send" ? Options::Mode::Send : Options::Mode::Watch;
            o.sync = a == "--sync";
            o.name = v;
        } else if (a == "--marks") {
            o.marks = true;
            o.audio = true;
        } else if (a == "--audio-delay") {
            if (!(v = value(i)))
                return false;
            char *end = nullptr;
            const double d = std::strtod(v, &end);
            if (!end || *end || !(d >= -5000 && d <= 5000)) {
                error = "invalid audio delay: " + std::string(v);
                return false;
            }
            o.audioDelayMs = d;
        } else if (a == "--groups") {
            if (!(v = value(i)))
                return false;
            o.groups = v;
        } else if (a == "--url") {
            if (!(v = value(i)))
                return false;
            o.url = v;
        } else if (a == "--lowest") {
            o.lowest = true;
        } else if (a == "--seconds" || a == "--timeout") {
            if (!(v = value(i)))
                return false;
            char *end = nullptr;
            const double d = std::strtod(v, &end);
            if (!end || *end || !(d >= 0) || d > 1e6) {
                error = "invalid number of seconds: " + std::string(v);
                return false;
            }
            (a == "--seconds" ? o.seconds : o.timeout) = d;
        } else if (a == "--dump" || a == "--dump-raw") {
            if (!(v = value(i)))
                return false;
            (a == "--dump" ? o.dumpPpm : o.dumpRaw) = v;
        } else if (a == "--size") {
            if (!(v = value(i)))
                return false;
            if (std::sscanf(v, "%dx%d", &o.width, &o.height) != 2 || o.width < 2 || o.height < 1 || o.width > 8192
                || o.height > 8192) {
                error = "invalid size: " + std::string(v);
                return false;
            }
        } else if (a == "--rate") {
            if (!(v = value(i)))
                return false;
            if (std::sscanf(v, "%d/%d", &o.rateN, &o.rateD) != 2 || o.rateN <= 0 || o.rateD <= 0) {
                error = "invalid rate: " + std::string(v);
                return false;
            }
        } else if (a == "--fourcc") {
            if (!(v = value(i)))
                return false;
            const std::string f = v;
            if (f == "UYVY")
                o.fourcc = ndi::FourCC_UYVY;
            else if (f == "BGRX")
                o.fourcc = ndi::FourCC_BGRX;
            else if (f == "BGRA")
                o.fourcc = ndi::FourCC_BGRA;
            else {
                error = "unknown FourCC: " + f;
                return false;
            }
        } else if (a == "--no-clock") {
            o.clock = false;
        } else if (a == "--audio") {
            o.audio = true;
        } else if (a == "--synth-timecode") {
            o.synthTimecode = true;
        } else if (a == "--check") {
            o.check = true;
        } else if (a == "--noise") {
            if (!(v = value(i)))
                return false;
            if (std::sscanf(v, "%d", &o.noise) != 1 || o.noise < 0 || o.noise > 64) {
                error = "invalid noise: " + std::string(v);
                return false;
            }
        } else if (a == "--tally") {
            if (!(v = value(i)))
                return false;
            const std::string t = v;
            if (t == "program" || t == "programme")
                o.tally = 1;
            else if (t == "preview")
                o.tally = 2;
            else if (t == "none")
                o.tally = 0;
            else {
                error = "unknown tally: " + t;
                return false;
            }
        } else {
            error = "unknown option: " + a;
            return false;
        }
    }
    if (o.mode == Options::Mode::None) {
        error = "choose one of --runtime, --list, --source NAME, --send NAME";
        return false;
    }
    return true;
}

const char *pathText(const std::optional<ndi::RecvStats> &stats)
{
    if (!stats)
        return "n/a";
    return stats->shared_memory ? "shm" : "tcp";
}

std::string fourccText(uint32_t fourcc)
{
    std::string s;
    for (int i = 0; i < 4; ++i)
        s += char((fourcc >> (8 * i)) & 0xff);
    return s;
}

int64_t nowIn100ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::vector<std::string> currentNames(ndi::FindInstance finder)
{
    uint32_t count = 0;
    const ndi::Source *sources = ndi::api().find_get_current_sources(finder, &count);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i)
        if (sources[i].p_ndi_name)
            names.emplace_back(sources[i].p_ndi_name);
    return names;
}

const char *groupsOf(const Options &o) { return o.groups.empty() ? nullptr : o.groups.c_str(); }

int listSources(const Options &o)
{
    ndi::FindSettings settings{true, groupsOf(o), nullptr};
    ndi::FindInstance finder = ndi::api().find_create_v2(&settings);
    if (!finder) {
        std::fprintf(stderr, "error: cannot start discovery\n");
        return 1;
    }
    const auto start = Clock::now();
    if (o.follow) {
        std::vector<std::string> known;
        while (!g_stop && (o.timeout <= 0 || secondsSince(start) < o.timeout)) {
            const auto names = currentNames(finder);
            for (const auto &n : names)
                if (std::find(known.begin(), known.end(), n) == known.end())
                    std::printf("added t=%.3f source=%s\n", secondsSince(start), n.c_str());
            for (const auto &n : known)
                if (std::find(names.begin(), names.end(), n) == names.end())
                    std::printf("removed t=%.3f source=%s\n", secondsSince(start), n.c_str());
            std::fflush(stdout);
            known = names;
            ndi::api().find_wait_for_sources(finder, 100);
        }
        ndi::api().find_destroy(finder);
        return 0;
    }
    const double timeout = o.timeout > 0 ? o.timeout : 2.0;
    while (!g_stop && secondsSince(start) < timeout)
        ndi::api().find_wait_for_sources(finder, 100);
    const auto names = currentNames(finder);
    for (const auto &n : names)
        std::printf("source=%s\n", n.c_str());
    std::printf("count=%zu\n", names.size());
    ndi::api().find_destroy(finder);
    return 0;
}

bool waitForSource(const Options &o, const std::string &name, double timeout)
{
    ndi::FindSettings settings{true, groupsOf(o), nullptr};
    ndi::FindInstance finder = ndi::api().find_create_v2(&settings);
    if (!finder)
        return false;
    const auto start = Clock::now();
    bool found = false;
    while (!g_stop && !found) {
        const auto names = currentNames(finder);
        found = std::find(names.begin(), names.end(), name) != names.end();
        if (found || secondsSince(start) >= timeout)
            break;
        ndi::api().find_wait_for_sources(finder, 100);
    }
    ndi::api().find_destroy(finder);
    return found;
}

struct SecondStats
{
    int frames = 0;
    std::vector<double> latencies;
    float peak = 0;
    int audioFrames = 0;
};

float audioPeak(const ndi::AudioFrame &a)
{
    float peak = 0;
    if (a.FourCC != ndi::FourCC_FLTP || !a.p_data)
        return 0;
    for (int c = 0; c < a.no_channels; ++c) {
        const auto *s = reinterpret_cast<const float *>(a.p_data + size_t(c) * size_t(a.channel_stride_in_bytes));
        for (int i = 0; i < a.no_samples; ++i)
            peak = std::max(peak, std::fabs(s[i]));
    }
    return peak;
}

int watchSource(const Options &o)
{
    if (o.url.empty() && !waitForSource(o, o.name, o.timeout)) {
        std::fprintf(stderr, "error: source \"%s\" not found within %g s\n", o.name.c_str(), o.timeout);
        return 2;
    }
    ndi::RecvSettings settings{};
    settings.source_to_connect_to.p_ndi_name = o.name.c_str();
    settings.source_to_connect_to.p_url_address = o.url.empty() ? nullptr : o.url.c_str();
    settings.color_format = ndi::ColorUYVY_BGRA;
    settings.bandwidth = o.lowest ? ndi::BandwidthLowest : ndi::BandwidthHighest;
    ndi::RecvInstance recv = ndi::api().recv_create_v3(&settings);
    if (!recv) {
        std::fprintf(stderr, "error: cannot receive \"%s\"\n", o.name.c_str());
        return 1;
    }
    const ndi::Tally tally{o.tally == 1, o.tally == 2};
    ndi::api().recv_set_tally(recv, &tally);
    // Whether the source's list entry reads unreachable, each second.
    ndi::FindSettings findSettings{true, groupsOf(o), nullptr};
    ndi::FindInstance finder = ndi::api().find_create_v2(&findSettings);
    const auto start = Clock::now();
    while (!g_stop && ndi::api().recv_get_no_connections(recv) == 0 && secondsSince(start) < o.timeout)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ndi::api().recv_get_no_connections(recv) == 0) {
        ndi::api().recv_destroy(recv);
        if (finder)
            ndi::api().find_destroy(finder);
        if (g_stop)
            return 0;
        std::fprintf(stderr, "error: cannot connect to \"%s\" within %g s\n", o.name.c_str(), o.timeout);
        return 3;
    }
    std::printf("connected source=%s\n", o.name.c_str());
    std::fflush(stdout);

    FrameDump dump;
    const bool wantDump = !o.dumpPpm.empty() || !o.dumpRaw.empty();
    SecondStats second;
    int64_t totalFrames = 0;
    int64_t totalAudio = 0;
    int lastWidth = 0, lastHeight = 0;
    uint32_t lastFourcc = 0;
    int lastRateN = 0, lastRateD = 0;
    std::optional<ndi::RecvStats> previous = ndi::recvStats(recv);
    std::optional<ndi::RecvCounts> previousCounts = ndi::recvCounts(recv);
    const auto runStart = Clock::now();
    auto secondStart = runStart;
    int tick = 0;
    std::unique_ptr<TestPattern> pattern;
    int64_t checked = 0;
    int64_t mismatched = 0;
    int64_t compressedChecked = 0;
    double psnrSum = 0;
    double psnrLowest = 99;
    SyncMeter sync;
    while (!g_stop && (o.seconds <= 0 || secondsSince(runStart) < o.seconds)) {
        ndi::VideoFrame video{};
        ndi::AudioFrame audio{};
        const auto type = ndi::api().recv_capture_v3(recv, &video, &audio, nullptr, 100);
        if (type == ndi::FrameVideo) {
            second.latencies.push_back(double(nowIn100ns() - video.timestamp) / 10000.0);
            ++second.frames;
            ++totalFrames;
            lastWidth = video.xres;
            lastHeight = video.yres;
            lastFourcc = uint32_t(video.FourCC);
            lastRateN = video.frame_rate_N;
            lastRateD = video.frame_rate_D;
            if (o.sync)
                sync.addVideo(video);
            if (wantDump)
                dump.capture(video.p_data, video.xres, video.yres, video.line_stride_in_bytes, lastFourcc);
            if (o.check) {
                if (!pattern || pattern->width() != video.xres || pattern->height() != video.yres
                    || pattern->fourcc() != lastFourcc) {
                    pattern = std::make_unique<TestPattern>(video.xres, video.yres, lastFourcc);
                    pattern->setNoise(o.noise);
                }
                uint64_t k = 0;
                ++checked;
                // The frame being the latest one that arrived, mostly: a raw frame
                // matches exactly anyway, so only a changed encoding can blur this.
                const auto now = ndi::recvStats(recv);
                const bool compressed = now && now->video_encoding != 0;
                if (!TestPattern::frameFromMetadata(video.p_metadata, k)) {
                    ++mismatched;
                } else if (!pattern->matches(video.p_data, video.line_stride_in_bytes, k)) {
                    if (!compressed) {
                        ++mismatched;
                    } else {
                        const double db = pattern->psnr(video.p_data, video.line_stride_in_bytes, k);
                        ++compressedChecked;
                        psnrSum += db;
                        psnrLowest = std::min(psnrLowest, db);
                        const bool alpha = pattern->alphaMatches(video.p_data, video.line_stride_in_bytes, k);
                        mismatched += db < kMinPsnr || !alpha ? 1 : 0;
                    }
                } else if (compressed) {
                    ++compressedChecked;
                    psnrSum += 99;
                }
            }
            ndi::api().recv_free_video_v2(recv, &video);
        } else if (type == ndi::FrameAudio) {
            second.peak = std::max(second.peak, audioPeak(audio));
            if (o.sync)
                sync.addAudio(audio);
            ++second.audioFrames;
            ++totalAudio;
            ndi::api().recv_free_audio_v3(recv, &audio);
        }
        const double elapsed = secondsSince(secondStart);
        if (elapsed >= 1.0 && o.sync) {
            char offset[32] = "n/a";
            if (const std::optional<double> ms = sync.offsetMs())
                std::snprintf(offset, sizeof offset, "%.1f", *ms);
            std::printf("t=%d av_offset_ms=%s\n", ++tick, offset);
            std::fflush(stdout);
            second = SecondStats{};
            secondStart = Clock::now();
        } else if (elapsed >= 1.0) {
            const auto stats = ndi::recvStats(recv);
            const auto counts = ndi::recvCounts(recv);
            auto &l = second.latencies;
            std::sort(l.begin(), l.end());
            const double median = l.empty() ? 0 : l[l.size() / 2];
            const double worst = l.empty() ? 0 : l.back();
            const double db = second.peak > 0.00003f ? 20.0 * std::log10(second.peak) : -90.0;
            const std::string dropped =
                counts && previousCounts ? std::to_string(counts->dropped.video_frames - previousCounts->dropped.video_frames)
                                         : "n/a";
            const std::string queued = counts ? std::to_string(counts->queued.video_frames) : "n/a";
            const char *encoding = !stats || !lastFourcc ? "n/a" : stats->video_encoding == 1 ? "speedhq" : "raw";
            if (finder)
                ndi::api().find_get_current_sources(finder, nullptr);
            const auto unreachable = ndi::sourceUnreachable(finder, o.name.c_str());
            char mbps[32] = "n/a";
            if (stats && previous)
                std::snprintf(mbps, sizeof mbps, "%.1f", double(stats->bytes - previous->bytes) * 8 / 1e6 / elapsed);
            std::printf("t=%d connected=%d width=%d height=%d fourcc=%s fps=%.2f frames=%d dropped=%s queued=%s "
                        "latency_median_ms=%.3f latency_max_ms=%.3f audio_frames=%d audio_peak_db=%.1f rate=%d/%d "
                        "unreachable=%s encoding=%s mbps=%s path=%s\n",
                        ++tick, ndi::api().recv_get_no_connections(recv), lastWidth, lastHeight,
                        lastFourcc ? fourccText(lastFourcc).c_str() : "none", second.frames / elapsed, second.frames,
                        dropped.c_str(), queued.c_str(), median, worst, second.audioFrames, db, lastRateN, lastRateD,
                        !unreachable ? "n/a" : *unreachable ? "1" : "0", encoding, mbps, pathText(stats));
            std::fflush(stdout);
            previous = stats;
            previousCounts = counts;
            second = SecondStats{};
            secondStart = Clock::now();
        }
    }
    const auto stats = ndi::recvStats(recv);
    const auto counts = ndi::recvCounts(recv);
    std::printf("summary seconds=%.2f frames=%lld dropped=%s audio_frames=%lld connections=%s", secondsSince(runStart),
                static_cast<long long>(totalFrames),
                counts ? std::to_string(counts->dropped.video_frames).c_str() : "n/a",
                static_cast<long long>(totalAudio), stats ? std::to_string(stats->connections).c_str() : "n/a");
    if (o.check && compressedChecked > 0)
        std::printf(" compressed=%lld psnr_min_db=%.2f psnr_mean_db=%.2f", static_cast<long long>(compressedChecked),
                    psnrLowest, psnrSum / double(compressedChecked));
    if (o.check)
        std::printf(" checked=%lld mismatched=%lld", static_cast<long long>(checked),
                    static_cast<long long>(mismatched));
    std::printf(" path=%s\n", pathText(stats));
    ndi::api().recv_destroy(recv);
    if (finder)
        ndi::api().find_destroy(finder);
    int rc = 0;
    if (wantDump) {
        if (dump.empty()) {
            std::fprintf(stderr, "error: no picture received to dump\n");
            rc = 4;
        }
        if (rc == 0 && !o.dumpPpm.empty()) {
            if (dump.writePpm(o.dumpPpm)) {
                std::printf("dump format=ppm %s file=%s\n", dump.describe().c_str(), o.dumpPpm.c_str());
            } else {
                std::fprintf(stderr, "error: cannot write %s\n", o.dumpPpm.c_str());
                rc = 4;
            }
        }
        if (rc == 0 && !o.dumpRaw.empty()) {
            if (dump.writeRaw(o.dumpRaw)) {
                std::printf("dump format=raw %s file=%s\n", dump.describe().c_str(), o.dumpRaw.c_str());
            } else {
                std::fprintf(stderr, "error: cannot write %s\n", o.dumpRaw.c_str());
                rc = 4;
            }
        }
    }
    std::fflush(stdout);
    if (rc == 0 && mismatched > 0)
        rc = 5;
    return rc;
}

int sendPattern(const Options &o)
{
    ndi::SendSettings settings{o.name.c_str(), groupsOf(o), o.clock, false};
    ndi::SendInstance sender = ndi::api().send_create(&settings);
    if (!sender) {
        std::fprintf(stderr, "error: cannot publish \"%s\"\n", o.name.c_str());
        return 1;
    }
    const std::string published = ndi::publishedName(sender, o.name, 5000);
    std::printf("ready source=%s\n", published.empty() ? "n/a" : published.c_str());
    std::fflush(stdout);

    TestPattern pattern(o.width, o.height, o.fourcc);
    pattern.setNoise(o.noise);
    ndi::VideoFrame video{};
    video.xres = o.width;
    video.yres = o.height;
    video.FourCC = ndi::VideoFourCC(o.fourcc);
    video.frame_rate_N = o.rateN;
    video.frame_rate_D = o.rateD;
    video.picture_aspect_ratio = float(o.width) / float(o.height);
    video.frame_format_type = ndi::Progressive;
    video.p_data = pattern.data();
    video.line_stride_in_bytes = pattern.lineStride();

    std::vector<float> samples;
    double sampleAccumulator = 0;
    double phase = 0;
    // The marks: where the generator paints its flash, and the beep's frames.
    const int markEvery = std::max(1, int(std::lround(double(o.rateN) / o.rateD)));
    const int side = std::max(2, o.height / 8) & ~1;
    const int squareX = std::max(0, o.width - side - 20) & ~1;
    const int squareY = std::max(0, o.height - side - 20);
    const auto paintSquare = [&](bool white) {
        const bool uyvy = o.fourcc == ndi::FourCC_UYVY;
        for (int y = squareY; y < std::min(o.height, squareY + side); ++y) {
            uint8_t *row = pattern.data() + size_t(y) * size_t(pattern.lineStride());
            for (int x = squareX; x < std::min(o.width, squareX + side); ++x) {
                if (uyvy) {
                    row[2 * x] = 128;
                    row[2 * x + 1] = white ? 235 : 16;
                } else {
                    row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = white ? 255 : 0;
                    row[4 * x + 3] = 255;
                }
            }
        }
    };
    const int64_t shift = std::llround(o.audioDelayMs * 48.0);
    int64_t sentSamples = 0;
    const auto start = Clock::now();
    auto secondStart = start;
    int64_t sentThisSecond = 0;
    int tick = 0;
    for (uint64_t k = 0; !g_stop && (o.seconds <= 0 || secondsSince(start) < o.seconds); ++k) {
        pattern.render(k);
        if (o.marks)
            paintSquare(k % uint64_t(markEvery) == 0);
        const auto metadata = TestPattern::metadataFor(k);
        video.p_metadata = metadata.data();
        video.timecode = o.synthTimecode ? ndi::TimecodeSynthesize : int64_t(k) * 10000000LL * o.rateD / o.rateN;
        ndi::api().send_send_video_v2(sender, &video);
        ndi::Tally tally{};
        if (ndi::api().send_get_tally(sender, &tally, 0)) {
            std::printf("tally program=%d preview=%d\n", int(tally.on_program), int(tally.on_preview));
            std::fflush(stdout);
        }
        if (o.audio) {
            sampleAccumulator += 48000.0 * o.rateD / o.rateN;
            const int n = int(sampleAccumulator);
            sampleAccumulator -= n;
            samples.assign(size_t(n) * 2, 0.0f);
            for (int i = 0; i < n; ++i) {
                phase += 2.0 * M_PI * 1000.0 / 48000.0;
                if (phase > 2.0 * M_PI)
                    phase -= 2.0 * M_PI;
                float value = float(std::sin(phase) * 0.1);
                // The beep sounds through the marked frame, shifted.
                const int64_t at = sentSamples + i - shift;
                if (o.marks && at >= 0 && (at * o.rateN / (48000LL * o.rateD)) % markEvery == 0)
                    value = float(std::sin(2.0 * M_PI * 2000.0 * double(sentSamples + i) / 48000.0) * 0.316);
                samples[size_t(i)] = samples[size_t(n + i)] = value;
            }
            ndi::AudioFrame audio{};
            audio.sample_rate = 48000;
            audio.no_channels = 2;
            audio.no_samples = n;
            // With the marks, the sound's time runs with the pictures'.
            audio.timecode = o.marks && !o.synthTimecode ? sentSamples * 10000000LL / 48000 : ndi::TimecodeSynthesize;
            sentSamples += n;
            audio.FourCC = ndi::FourCC_FLTP;
            audio.p_data = reinterpret_cast<uint8_t *>(samples.data());
            audio.channel_stride_in_bytes = n * 4;
            if (n > 0)
                ndi::api().send_send_audio_v3(sender, &audio);
        }
        ++sentThisSecond;
        if (secondsSince(secondStart) >= 1.0) {
            const auto connections = ndi::senderConnections(sender);
            std::printf("t=%d sent=%lld connections=%s\n", ++tick, static_cast<long long>(sentThisSecond),
                        connections ? std::to_string(*connections).c_str() : "n/a");
            std::fflush(stdout);
            sentThisSecond = 0;
            secondStart = Clock::now();
        }
    }
    ndi::api().send_destroy(sender);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "error: %s\n\n%s", error.c_str(), kUsage);
        return 64;
    }
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    if (!ndi::initialize()) {
        std::fprintf(stderr, "error: %s\n", ndi::runtimeInfo().error.c_str());
        return 1;
    }
    // The sender's own name is looked for in its groups when the runtime does not tell it.
    ndi::setNetworkScope({options.groups, {}});
    switch (options.mode) {
        case Options::Mode::Runtime: std::printf("runtime=%s\n", ndi::runtimeInfo().describe().c_str()); return 0;
        case Options::Mode::List: return listSources(options);
        case Options::Mode::Watch: return watchSource(options);
        case Options::Mode::Send: return sendPattern(options);
        case Options::Mode::None: break;
    }
    return 64;
}
