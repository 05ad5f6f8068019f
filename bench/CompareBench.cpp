// halvaro-bench compare: the runtime's costs beside what other software pays for
// the same work on this machine, in one run, as ratios. SpeedHQ coding: the
// runtime's encode and decode of 1080p UYVY pictures against libavcodec alone
// (the same stripes, contexts and quantiser, fed planar frames and packets made
// beforehand and left planar), in this process. TCP: a clocked 1080p30 UYVY
// sender of the runtime in a child process with 0, 1 and 16 receivers here,
// against gst-launch-1.0 sending a live test picture of the same format
// through tcpserversink to as many plain readers; skipped when gst-launch-1.0
// is not installed. Shared memory: the runtime's sender with 1 and 16
// receivers, against GStreamer's shmsink with as many `shmsrc ! fakesink`
// processes where that element is installed. Rounds alternate between the two
// sides; the figures are medians of the rounds.
#include "BenchReport.h"
#include "ChildProcess.h"
#include "ProcessCpu.h"
#include "Subcommands.h"

#include "CodecStripe.h"
#include "CompressedVideo.h"
#include "TestPattern.h"
#include "VideoDecoder.h"
#include "VideoEncoder.h"

#include "ndi/NdiApi.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// ---- SpeedHQ against libavcodec alone ----

// One SpeedHQ context per stripe, as the runtime's coders make them, driven directly.
struct PlainStripes
{
    std::vector<std::unique_ptr<ndirt::compressed::CodecStripe>> stripes;

    bool make(bool encoder, const ndirt::wire::VideoFields &v, int quantiser)
    {
        using namespace ndirt::compressed;
        const AVCodec *codec =
            encoder ? avcodec_find_encoder(AV_CODEC_ID_SPEEDHQ) : avcodec_find_decoder(AV_CODEC_ID_SPEEDHQ);
        return makeStripes(codec, v, stripes, [&](CodecStripe &s) {
            if (encoder) {
                s.codec->pix_fmt = AV_PIX_FMT_YUV422P;
                s.codec->time_base = {1, 30};
                s.codec->flags |= AV_CODEC_FLAG_QSCALE;
                s.codec->global_quality = quantiser * FF_QP2LAMBDA;
            } else {
                s.codec->codec_tag = MKTAG('S', 'H', 'Q', '2');
            }
            if (avcodec_open2(s.codec, codec, nullptr) < 0)
                return false;
            if (!encoder)
                return true;
            s.frame->format = AV_PIX_FMT_YUV422P;
            s.frame->width = codedWidth(v.xres);
            s.frame->height = s.rows;
            return av_frame_get_buffer(s.frame, 0) >= 0;
        });
    }
};

int64_t nowIn100ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

double threadCpu()
{
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Processor seconds process `pid` has used so far, from its CPU clock (to the
// nanosecond, where /proc counts 10 ms ticks); 0 when it cannot be read.
double processClockSeconds(pid_t pid)
{
    clockid_t clock{};
    timespec t{};
    if (pid <= 0 || ::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0)
        return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct CodecCosts
{
    std::vector<double> encode, decode, plainEncode, plainDecode; // ms of processor time per frame, per round
};

// Pictures a round cycles through, made beforehand: few enough that both sides
// find them in the last-level cache, as a sender finds the copy it just made.
constexpr int kPictures = 2;

// `rounds` rounds of `frames` pictures each, the runtime's coders and
// libavcodec alone taking turns round by round on the same pictures. For
// libavcodec alone the stripes' planar frames and packets are made beforehand,
// so that it does nothing but code.
bool measureCodec(int noise, int rounds, int frames, CodecCosts &costs)
{
    using namespace ndirt;
    TestPattern pattern(kWidth, kHeight, ndi::FourCC_UYVY);
    pattern.setNoise(noise);
    wire::VideoFields v;
    v.xres = kWidth;
    v.yres = kHeight;
    v.fourcc = ndi::FourCC_UYVY;
    v.lineStride = pattern.lineStride();
    VideoEncoder encoder;
    VideoDecoder decoder;
    BufferPool pool;
    std::vector<uint8_t> out(size_t(v.lineStride) * kHeight);
    std::vector<std::vector<uint8_t>> pictures(kPictures), payloads(kPictures);
    // The first frames let the quantiser settle on the picture.
    for (int k = 0; k < kPictures + 10; ++k) {
        pattern.render(uint64_t(k));
        Buffer payload;
        const auto size = encoder.encode(v, pattern.data(), pool, payload);
        if (!size)
            return false;
        if (k >= 10) {
            pictures[size_t(k - 10)].assign(pattern.data(), pattern.data() + size_t(v.lineStride) * kHeight);
            payloads[size_t(k - 10)].assign(payload.bytes.get(), payload.bytes.get() + *size);
        }
        pool.give(std::move(payload));
    }
    const int quantiser = encoder.quantiser();
    PlainStripes plainEncoder, plainDecoder;
    if (!plainEncoder.make(true, v, quantiser) || !plainDecoder.make(false, v, 0))
        return false;
    const size_t stripeCount = plainEncoder.stripes.size();
    std::vector<AVFrame *> planar;
    std::vector<AVPacket *> packets;
    auto release = [&] {
        for (auto *f : planar)
            av_frame_free(&f);
        for (auto *p : packets)
            av_packet_free(&p);
    };
    for (int k = 0; k < kPictures; ++k) {
        const auto parts = compressed::parse(v, payloads[size_t(k)].data(), payloads[size_t(k)].size());
        for (size_t i = 0; i < stripeCount; ++i) {
            const auto &s = *plainEncoder.stripes[i];
            AVFrame *f = av_frame_alloc();
            planar.push_back(f);
            f->format = AV_PIX_FMT_YUV422P;
            f->width = s.frame->width;
            f->height = s.rows;
            if (av_frame_get_buffer(f, 0) < 0) {
                release();
                return false;
            }
            for (int r = 0; r < s.rows; ++r)
                compressed::uyvyToPlanar(pictures[size_t(k)].data() + size_t(s.firstRow + r) * size_t(v.lineStride),
                                         v.xres, f->data[0] + r * f->linesize[0], f->data[1] + r * f->linesize[1],
                                         f->data[2] + r * f->linesize[2]);
            f->quality = quantiser * FF_QP2LAMBDA;
            f->pts = AV_NOPTS_VALUE;
            AVPacket *p = av_packet_alloc();
            packets.push_back(p);
            if (!parts || av_new_packet(p, int((*parts)[i].colourBytes)) < 0) {
                release();
                return false;
            }
            std::memcpy(p->data, (*parts)[i].colour, (*parts)[i].colourBytes);
        }
    }
    bool ok = true;
    for (int round = 0; ok && round < rounds; ++round) {
        // The runtime: conversion, stripes on its workers, the payload put together.
        double cpu0 = ownCpuSeconds();
        for (int k = 0; ok && k < frames; ++k) {
            Buffer payload;
            ok = encoder.encode(v, pictures[size_t(k % kPictures)].data(), pool, payload).has_value();
            pool.give(std::move(payload));
        }
        double cpu1 = ownCpuSeconds();
        for (int k = 0; ok && k < frames; ++k) {
            const auto &payload = payloads[size_t(k % kPictures)];
            ok = decoder.decode(v, payload.data(), payload.size(), out.data());
        }
        const double cpu2 = ownCpuSeconds();
        costs.encode.push_back((cpu1 - cpu0) * 1000 / frames);
        costs.decode.push_back((cpu2 - cpu1) * 1000 / frames);

        // libavcodec alone, stripe after stripe on this thread.
        cpu0 = threadCpu();
        for (int k = 0; ok && k < frames; ++k)
            for (size_t i = 0; ok && i < stripeCount; ++i) {
                auto &s = *plainEncoder.stripes[i];
                av_packet_unref(s.packet);
                ok = avcodec_send_frame(s.codec, planar[size_t(k % kPictures) * stripeCount + i]) >= 0
                     && avcodec_receive_packet(s.codec, s.packet) >= 0;
            }
        cpu1 = threadCpu();
        for (int k = 0; ok && k < frames; ++k)
            for (size_t i = 0; ok && i < stripeCount; ++i) {
                auto &s = *plainDecoder.stripes[i];
                ok = avcodec_send_packet(s.codec, packets[size_t(k % kPictures) * stripeCount + i]) >= 0
                     && avcodec_receive_frame(s.codec, s.frame) >= 0;
                av_frame_unref(s.frame);
            }
        const double cpu3 = threadCpu();
        costs.plainEncode.push_back((cpu1 - cpu0) * 1000 / frames);
        costs.plainDecode.push_back((cpu3 - cpu1) * 1000 / frames);
    }
    release();
    return ok;
}

bool reportCodec(BenchReport &report, int rounds, int frames)
{
    std::printf("# SpeedHQ, 1080p UYVY: processor time per frame (all threads), median of %d rounds of %d "
                "frames\n",
                rounds, frames);
    for (const auto &[name, noise] : {std::pair<const char *, int>{"bars", 0}, {"noisy", 4}}) {
        CodecCosts c;
        if (!measureCodec(noise, rounds, frames, c)) {
            std::fprintf(stderr, "error: the %s picture did not survive the codec\n", name);
            return false;
        }
        const std::string key = std::string("compare.codec.") + name;
        const double enc = median(c.encode), dec = median(c.decode);
        const double plainEnc = median(c.plainEncode), plainDec = median(c.plainDecode);
        report.figure(key + ".encode", enc, "ms");
        report.figure(key + ".encode_libavcodec", plainEnc, "ms");
        report.figure(key + ".encode_ratio", enc / plainEnc, "ratio");
        report.figure(key + ".decode", dec, "ms");
        report.figure(key + ".decode_libavcodec", plainDec, "ms");
        report.figure(key + ".decode_ratio", dec / plainDec, "ratio");
        report.target(key + ": encode within 1.05 x libavcodec alone", enc <= 1.05 * plainEnc);
        report.target(key + ": decode within 1.05 x libavcodec alone", dec <= 1.05 * plainDec);
    }
    return true;
}


// ---- TCP senders against GStreamer's tcpserversink ----

std::string findInPath(const char *program)
{
    const char *path = std::getenv("PATH");
    for (std::string rest = path ? path : ""; !rest.empty();) {
        const size_t colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        rest = colon == std::string::npos ? "" : rest.substr(colon + 1);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// A program started with its output thrown away; ended with SIGTERM (then SIGKILL) when destroyed.
class Program
{
public:
    explicit Program(const std::vector<std::string> &arguments)
    {
        std::vector<char *> argv;
        for (const auto &a : arguments)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (::waitpid(m_pid, nullptr, WNOHANG) == m_pid)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    // Until the program ends by itself; false when it is not running.
    bool wait(int &status)
    {
        if (m_pid <= 0 || ::waitpid(m_pid, &status, 0) != m_pid)
            return false;
        m_pid = -1;
        return true;
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    pid_t pid() const { return m_pid; }
    // Not ended yet; one that has ended is reaped.
    bool running()
    {
        int status = 0;
        if (m_pid > 0 && ::waitpid(m_pid, &status, WNOHANG) == m_pid)
            m_pid = -1;
        return m_pid > 0;
    }

private:
    pid_t m_pid = -1;
};

uint16_t freeLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Receivers that count what arrives, each on a thread of its own: raw TCP
// readers of a GStreamer server, or the runtime's receivers of an NDI source.
class Receivers
{
public:
    ~Receivers()
    {
        m_stop = true;
        for (auto &t : m_threads)
            t.join();
        for (int fd : m_sockets)
            ::close(fd);
        for (auto r : m_ndi)
            ndi::api().recv_destroy(r);
    }
    bool addTcp(uint16_t port)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0) {
                const timeval timeout{0, 200000};
                ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
                m_sockets.push_back(fd);
                m_threads.emplace_back([this, fd] {
                    std::vector<uint8_t> buffer(size_t(kWidth) * kHeight * 2);
                    while (!m_stop) {
                        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
                        if (n > 0)
                            m_bytes += n;
                        else if (n == 0)
                            break;
                    }
                });
                return true;
            }
            ::close(fd);
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    void addNdi(const std::string &name)
    {
        ndi::RecvSettings settings{};
        settings.source_to_connect_to.p_ndi_name = name.c_str();
        settings.color_format = ndi::ColorUYVY_BGRA;
        settings.bandwidth = ndi::BandwidthHighest;
        const ndi::RecvInstance r = ndi::api().recv_create_v3(&settings);
        m_ndi.push_back(r);
        m_threads.emplace_back([this, r] {
            while (!m_stop) {
                ndi::VideoFrame video{};
                if (ndi::api().recv_capture_v3(r, &video, nullptr, nullptr, 100) != ndi::FrameVideo)
                    continue;
                const double latency = double(nowIn100ns() - video.timestamp) / 1e4;
                m_bytes += int64_t(video.line_stride_in_bytes) * video.yres;
                ndi::api().recv_free_video_v2(r, &video);
                if (m_measuring) {
                    std::lock_guard lock(m_mutex);
                    m_latencies.push_back(latency);
                }
            }
        });
    }
    bool ndiConnected() const
    {
        return std::all_of(m_ndi.begin(), m_ndi.end(), [](auto r) { return ndi::api().recv_get_no_connections(r) > 0; });
    }
    int64_t bytes() const { return m_bytes; }
    // From the sender's time stamp to the capture here, of the frames while measuring; in ms.
    void measuring(bool on) { m_measuring = on; }
    std::vector<double> latencies()
    {
        std::lock_guard lock(m_mutex);
        return m_latencies;
    }

private:
    std::vector<std::thread> m_threads;
    std::vector<int> m_sockets;
    std::vector<ndi::RecvInstance> m_ndi;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_measuring{false};
    std::atomic<int64_t> m_bytes{0};
    std::mutex m_mutex;
    std::vector<double> m_latencies;
};

struct SenderFigures
{
    double cpu = 0; // processor seconds per second of the sending process
    double fps = 0; // frames per second each receiver got, on average
    double latency = 0; // median, ms, where the receivers can tell
};

// Processor time of the process `pid` over `seconds`, after a second of warm-up.
template<typename Cpu>
SenderFigures measureSender(Cpu cpu, Receivers &receivers, int count, double seconds)
{
    std::this_thread::sleep_for(std::chrono::seconds(1));
    receivers.measuring(true);
    const double cpu0 = cpu();
    const int64_t bytes0 = receivers.bytes();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    SenderFigures f;
    f.cpu = (cpu() - cpu0) / elapsed;
    if (count > 0)
        f.fps = double(receivers.bytes() - bytes0) / (double(kWidth) * kHeight * 2) / elapsed / count;
    receivers.measuring(false);
    f.latency = median(receivers.latencies());
    return f;
}

// The runtime: a clocked 1080p30 UYVY sender in a child (as halvaro-bench
// transport starts it), over TCP or through shared memory, `count` receivers
// here. Its processor time from /proc, or from its CPU clock when `fineClock`.
std::optional<SenderFigures> runtimeSender(const char *path, int count, double seconds, bool fineClock = false)
{
    ChildProcess child({"transport", "--serve-senders", "1", std::string("Compare ") + path, "clocked", path});
    std::string line;
    if (!child.waitForLine("ready ", line, 10000))
        return std::nullopt;
    Receivers receivers;
    for (int i = 0; i < count; ++i)
        receivers.addNdi(line.substr(6));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!receivers.ndiConnected()) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return measureSender(
        [&] { return fineClock ? processClockSeconds(child.pid()) : child.cpuSeconds(); }, receivers, count, seconds);
}

// GStreamer: a live 1080p30 UYVY test source into tcpserversink, `count` raw readers here.
std::optional<SenderFigures> gstreamerTcp(const std::string &gst, int count, double seconds)
{
    const uint16_t port = freeLoopbackPort();
    Program server({gst, "-q", "videotestsrc", "is-live=true", "!",
                    "video/x-raw,format=UYVY,width=1920,height=1080,framerate=30/1", "!", "tcpserversink",
                    "host=127.0.0.1", "port=" + std::to_string(port), "sync=false"});
    if (server.pid() <= 0)
        return std::nullopt;
    Receivers receivers;
    // A reader that connects first waits for the server to listen; without readers, the same wait.
    if (count == 0) {
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int i = 0; i < 200 && ::connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::close(probe);
    }
    for (int i = 0; i < count; ++i)
        if (!receivers.addTcp(port))
            return std::nullopt;
    const pid_t pid = server.pid();
    return measureSender([pid] { return processCpuSeconds(long(pid)); }, receivers, count, seconds);
}

bool reportTcp(BenchReport &report, int rounds, double seconds)
{
    const std::string gst = findInPath("gst-launch-1.0");
    if (gst.empty()) {
        std::printf("# TCP beside GStreamer: skipped, gst-launch-1.0 is not installed\n");
        return true;
    }
    std::printf("# TCP, 1080p30 UYVY: sender processor time (s/s), median of %d alternating rounds of %.0f s\n",
                rounds, seconds);
    const int counts[] = {0, 1, 16};
    std::vector<double> own[3], theirs[3], ownFps[3], theirFps[3], ownLatency[3];
    for (int round = 0; round < rounds; ++round)
        for (int c = 0; c < 3; ++c) {
            const auto a = runtimeSender("tcp", counts[c], seconds);
            const auto b = gstreamerTcp(gst, counts[c], seconds);
            if (!a || !b) {
                std::fprintf(stderr, "error: a TCP sender (%s) did not start\n", a ? "GStreamer" : "the runtime");
                return false;
            }
            own[c].push_back(a->cpu);
            theirs[c].push_back(b->cpu);
            ownFps[c].push_back(a->fps);
            ownLatency[c].push_back(a->latency);
            theirFps[c].push_back(b->fps);
        }
    const double ownIdle = median(own[0]), theirIdle = median(theirs[0]);
    report.figure("compare.tcp.0.sender_cpu", ownIdle, "s/s");
    report.figure("compare.tcp.0.sender_cpu_gstreamer", theirIdle, "s/s");
    for (int c = 1; c < 3; ++c) {
        const std::string key = "compare.tcp." + std::to_string(counts[c]);
        const double a = median(own[c]), b = median(theirs[c]);
        // Less what each sender spends without receivers (GStreamer draws its test picture).
        const double aNet = a - ownIdle, bNet = b - theirIdle;
        report.figure(key + ".fps", median(ownFps[c]), "fps");
        report.figure(key + ".fps_gstreamer", median(theirFps[c]), "fps");
        report.figure(key + ".latency_median", median(ownLatency[c]), "ms");
        report.figure(key + ".sender_cpu", a, "s/s");
        report.figure(key + ".sender_cpu_gstreamer", b, "s/s");
        report.figure(key + ".sender_cpu_net", aNet, "s/s");
        report.figure(key + ".sender_cpu_net_gstreamer", bNet, "s/s");
        report.figure(key + ".sender_cpu_net_ratio", bNet > 0 ? aNet / bNet : 0, "ratio");
        report.target(key + ": sender processor time (less the no-receiver run) <= GStreamer's", aNet <= bNet);
    }
    return true;
}

// Whether GStreamer has `element` (gst-inspect-1.0 --exists).
bool gstreamerElement(const char *element)
{
    const std::string inspect = findInPath("gst-inspect-1.0");
    if (inspect.empty())
        return false;
    Program probe({inspect, "--exists", element});
    int status = 0;
    return probe.pid() > 0 && probe.wait(status) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// GStreamer: a live 1080p30 UYVY test source into shmsink, which neither
// waits for readers nor holds more than a few frames, and `count` reader
// processes `shmsrc ! fakesink`. The sender's processor time (its CPU clock:
// a reader costs it less than /proc's ticks can tell); nullopt when a
// process did not start or a reader ended before the measure did.
std::optional<SenderFigures> gstreamerShm(const std::string &gst, int count, double seconds)
{
    static int serial = 0;
    const std::string socketPath =
        "/tmp/halvaro-bench-shm-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    ::unlink(socketPath.c_str());
    constexpr long kFrameBytes = long(kWidth) * kHeight * 2;
    std::optional<SenderFigures> figures;
    {
        Program server({gst, "-q", "videotestsrc", "is-live=true", "!",
                        "video/x-raw,format=UYVY,width=1920,height=1080,framerate=30/1", "!", "shmsink",
                        "socket-path=" + socketPath, "wait-for-connection=false",
                        "shm-size=" + std::to_string(4 * kFrameBytes), "sync=false"});
        if (server.pid() <= 0)
            return std::nullopt;
        for (int i = 0; i < 200 && ::access(socketPath.c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<std::unique_ptr<Program>> readers;
        for (int i = 0; i < count; ++i) {
            readers.push_back(std::make_unique<Program>(std::vector<std::string>{
                gst, "-q", "shmsrc", "socket-path=" + socketPath, "is-live=true", "!", "fakesink", "sync=false"}));
            if (readers.back()->pid() <= 0)
                break;
        }
        Receivers none; // the readers are processes of their own
        const pid_t pid = server.pid();
        const SenderFigures f = measureSender([pid] { return processClockSeconds(pid); }, none, 0, seconds);
        const bool readersRan = std::all_of(readers.begin(), readers.end(), [](auto &r) { return r->running(); });
        if (int(readers.size()) == count && readersRan && server.running())
            figures = f;
    }
    ::unlink(socketPath.c_str());
    return figures;
}

// Through shared memory: the runtime's sender with 1 and 16 receivers here,
// and beside it GStreamer's shmsink (in its "bad" plug-ins) where installed.
bool reportShm(BenchReport &report, int rounds, double seconds)
{
    std::string gst = findInPath("gst-launch-1.0");
    if (gst.empty()) {
        std::printf("# shared memory beside GStreamer: skipped, gst-launch-1.0 is not installed\n");
    } else if (!gstreamerElement("shmsink") || !gstreamerElement("shmsrc")) {
        std::printf("# shared memory beside GStreamer: skipped, its shmsink and shmsrc elements (gst-plugins-bad) "
                    "are not installed\n");
        gst.clear();
    }
    std::printf("# shared memory, 1080p30 UYVY: median latency and sender processor time, median of %d %srounds of "
                "%.0f s\n",
                rounds, gst.empty() ? "" : "alternating ", seconds);
    // The runtime's receivers are in this process; GStreamer's are processes
    // `shmsrc ! fakesink` with nothing to tell a frame's age by, so its
    // latency is not measured.
    const int counts[] = {0, 1, 16};
    std::vector<double> cpu[3], latency[3], fps[3], theirs[3];
    for (int round = 0; round < rounds; ++round)
        for (int c = 0; c < 3; ++c) {
            const auto a = runtimeSender("shm", counts[c], seconds, true);
            if (!a) {
                std::fprintf(stderr, "error: the runtime's sender did not start\n");
                return false;
            }
            cpu[c].push_back(a->cpu);
            latency[c].push_back(a->latency);
            fps[c].push_back(a->fps);
            if (gst.empty())
                continue;
            const auto b = gstreamerShm(gst, counts[c], seconds);
            if (!b) {
                std::fprintf(stderr, "error: GStreamer's shmsink or one of its %d readers did not run\n", counts[c]);
                return false;
            }
            theirs[c].push_back(b->cpu);
        }
    const double ownIdle = median(cpu[0]), theirIdle = median(theirs[0]);
    report.figure("compare.shm.0.sender_cpu", ownIdle, "s/s");
    if (!gst.empty())
        report.figure("compare.shm.0.sender_cpu_gstreamer", theirIdle, "s/s");
    for (int c = 1; c < 3; ++c) {
        const std::string key = "compare.shm." + std::to_string(counts[c]);
        const double a = median(cpu[c]);
        report.figure(key + ".fps", median(fps[c]), "fps");
        report.figure(key + ".latency_median", median(latency[c]), "ms");
        report.figure(key + ".sender_cpu", a, "s/s");
        if (gst.empty())
            continue;
        // Less what each sender spends without receivers (GStreamer draws its test picture).
        const double b = median(theirs[c]), aNet = a - ownIdle, bNet = b - theirIdle;
        report.figure(key + ".sender_cpu_gstreamer", b, "s/s");
        report.figure(key + ".sender_cpu_net", aNet, "s/s");
        report.figure(key + ".sender_cpu_net_gstreamer", bNet, "s/s");
        report.figure(key + ".sender_cpu_net_ratio", bNet > 0 ? aNet / bNet : 0, "ratio");
    }
    return true;
}

} // namespace

int runCompareBench(int argc, char **argv)
{
    bool quick = false;
    int rounds = 0;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick")) {
            quick = true;
        } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
            only = argv[++i];
        } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            std::fprintf(stderr, "error: unexpected argument %s\n", argv[i]);
            return 64;
        }
    }
    if (rounds <= 0)
        rounds = quick ? 3 : 5;
    BenchReport report;
    if ((only.empty() || only == "codec") && !reportCodec(report, rounds, quick ? 20 : 60))
        return 1;
    if ((only.empty() || only == "tcp") && !reportTcp(report, rounds, quick ? 2 : 5))
        return 1;
    if ((only.empty() || only == "shm") && !reportShm(report, rounds, quick ? 2 : 5))
        return 1;
    return report.finish();
}
