// halvaro-bench transport: the runtime's frame transport between two processes
// on loopback. This process receives; a child process (this executable again)
// sends, or writes raw TCP for the reference throughput.
#include "BenchFrames.h"
#include "BenchReport.h"
#include "ChildProcess.h"
#include "ProcessCpu.h"
#include "Subcommands.h"

#include "ndi/NdiApi.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 2;

std::atomic<bool> g_stop{false};
void onSignal(int) { g_stop = true; }

int64_t nowIn100ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
}

// How a child's senders make each frame: stamped in place and copied by the
// send call (the least a sender does), or drawn whole first (here a copy of a
// picture): into a buffer of the sender's own, which the send call copies, or
// into memory the runtime lends, which it sends as it is.
enum class Drawing { Stamp, DrawAndCopy, DrawIntoLoan };

Drawing drawingNamed(const char *word)
{
    if (!std::strcmp(word, "copy"))
        return Drawing::DrawAndCopy;
    if (!std::strcmp(word, "lend"))
        return Drawing::DrawIntoLoan;
    return Drawing::Stamp;
}

// Child side: `count` 1080p UYVY senders named "<prefix> <i>", clocked at 30 fps or flat out.
int serveSenders(int count, const std::string &prefix, bool clocked, Drawing drawing = Drawing::Stamp)
{
    std::signal(SIGTERM, onSignal);
    std::vector<ndi::SendInstance> senders;
    for (int i = 0; i < count; ++i) {
        const std::string name = prefix + ' ' + std::to_string(i + 1);
        ndi::SendSettings settings{name.c_str(), nullptr, clocked, false};
        senders.push_back(ndi::api().send_create(&settings));
        if (!senders.back())
            return 1;
        std::printf("ready %s\n", ndi::publishedName(senders.back(), name, 5000).c_str());
    }
    std::fflush(stdout);
    std::vector<std::thread> threads;
    for (auto sender : senders) {
        threads.emplace_back([sender, drawing] {
            std::vector<uint8_t> pixels(kFrameBytes);
            for (size_t i = 0; i < pixels.size(); i += 4) {
                pixels[i] = 128;
                pixels[i + 1] = uint8_t(16 + (i / 4) % 200);
                pixels[i + 2] = 128;
                pixels[i + 3] = uint8_t(16 + (i / 4) % 200);
            }
            ndi::VideoFrame frame = benchUyvyFrame(kWidth, kHeight, pixels.data());
            std::vector<uint8_t> drawn(drawing == Drawing::DrawAndCopy ? kFrameBytes : 0);
            ndi::VideoFrame own = benchUyvyFrame(kWidth, kHeight, drawn.data());
            for (uint32_t k = 0; !g_stop; ++k) {
                if (drawing == Drawing::Stamp) {
                    std::memcpy(pixels.data(), &k, sizeof k);
                    ndi::api().send_send_video_v2(sender, &frame);
                    continue;
                }
                ndi::VideoFrame target = own;
                if (drawing == Drawing::DrawIntoLoan && !ndi::lendVideo(sender, target)) {
                    std::fprintf(stderr, "error: the runtime lent no frame\n");
                    return;
                }
                std::memcpy(target.p_data, pixels.data(), kFrameBytes);
                std::memcpy(target.p_data, &k, sizeof k);
                ndi::api().send_send_video_v2(sender, &target);
            }
        });
    }
    for (auto &t : threads)
        t.join();
    for (auto s : senders)
        ndi::api().send_destroy(s);
    return 0;
}

// Child side: writes frame-sized blocks to the parent, flat out, or paced at 30 per
// second with each block first copied and stamped (what the least a sender does).
// Flat out, each send() call hands over at most `chunk` bytes.
// With `spliced`, the blocks go through a pipe without being copied (vmsplice,
// then splice into the socket), as the runtime's senders do.
int serveTcp(uint16_t port, double seconds, bool paced, size_t chunk, bool spliced)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return 1;
    std::vector<uint8_t> block(kFrameBytes, 0x55);
    std::vector<uint8_t> source(kFrameBytes, 0x66);
    int pipeFds[2] = {-1, -1};
    if (spliced) {
        if (::pipe2(pipeFds, O_CLOEXEC) != 0)
            return 1;
        ::fcntl(pipeFds[1], F_SETPIPE_SZ, int(std::min<size_t>(chunk, size_t(1) << 20)));
    }
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration<double>(seconds);
    for (int k = 0; Clock::now() < end; ++k) {
        if (paced) {
            std::this_thread::sleep_until(start + std::chrono::microseconds(33333) * k);
            const int64_t stamp = nowIn100ns();
            std::memcpy(block.data(), source.data(), block.size());
            std::memcpy(block.data(), &stamp, sizeof stamp);
        }
        size_t off = 0;
        while (off < block.size()) {
            if (spliced) {
                iovec iov{block.data() + off, std::min(chunk, block.size() - off)};
                const ssize_t taken = ::vmsplice(pipeFds[1], &iov, 1, 0);
                if (taken <= 0)
                    return 1;
                for (ssize_t left = taken; left > 0;) {
                    const ssize_t n = ::splice(pipeFds[0], nullptr, fd, nullptr, size_t(left), SPLICE_F_MOVE);
                    if (n <= 0)
                        return 1;
                    left -= n;
                }
                off += size_t(taken);
                continue;
            }
            const ssize_t n = ::send(fd, block.data() + off, std::min(chunk, block.size() - off), MSG_NOSIGNAL);
            if (n <= 0)
                return 1;
            off += size_t(n);
        }
    }
    if (spliced) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    }
    ::close(fd);
    return 0;
}

struct TcpFigures
{
    double throughput = 0;
    std::vector<double> latencies;
};

// Raw loopback TCP between two processes, for reference: throughput flat out, or
// the latency of paced frame-sized blocks. Each send() and recv() moves at most
// `chunk` bytes; the receiver reads into one frame-sized buffer, or, with
// `cached`, into a chunk-sized one that stays in the cache (what a plain socket
// benchmark does, and the most the machine's loopback can carry).
TcpFigures loopbackTcp(double seconds, bool paced, size_t chunk = kFrameBytes, bool cached = false,
                       bool spliced = false)
{
    TcpFigures figures;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(listener, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    ChildProcess child({"transport", "--serve-tcp", std::to_string(ntohs(addr.sin_port)), std::to_string(seconds),
                        paced ? "paced" : "flat", std::to_string(chunk), spliced ? "spliced" : "copied"});
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 10000) != 1) {
        ::close(listener);
        return figures;
    }
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(listener);
    std::vector<uint8_t> buffer(cached ? std::min(chunk, kFrameBytes) : kFrameBytes);
    uint64_t total = 0;
    Clock::time_point first;
    for (size_t inBlock = 0;;) {
        const size_t want = std::min(chunk, buffer.size() - inBlock);
        const ssize_t n = ::recv(fd, buffer.data() + inBlock, want, 0);
        if (n <= 0)
            break;
        if (total == 0)
            first = Clock::now();
        total += uint64_t(n);
        inBlock += size_t(n);
        if (cached) {
            inBlock = 0;
        } else if (inBlock == buffer.size()) {
            int64_t stamp;
            std::memcpy(&stamp, buffer.data(), sizeof stamp);
            if (paced)
                figures.latencies.push_back(double(nowIn100ns() - stamp) / 1e4);
            inBlock = 0;
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - first).count();
    ::close(fd);
    figures.throughput = elapsed > 0 ? double(total) / elapsed : 0;
    return figures;
}

// The best loopback TCP throughput of a few ways of writing and reading: whole
// frames into a frame buffer; 64 KiB to 1 MiB calls into a buffer that stays in
// the cache; and frames spliced without a copy (as the runtime sends them) read
// either way. The highest is the reference, so that the ratio does not flatter.
double bestLoopbackTcp(double seconds, std::string *how)
{
    double best = 0;
    const struct
    {
        size_t chunk;
        bool cached;
        bool spliced;
        const char *name;
    } ways[] = {{kFrameBytes, false, false, "4 MB frames written and read"},
                {size_t(64) << 10, true, false, "64 KiB writes, cached reads"},
                {size_t(256) << 10, true, false, "256 KiB writes, cached reads"},
                {size_t(1) << 20, true, false, "1 MiB writes, cached reads"},
                {size_t(1) << 20, false, true, "spliced frames read into a frame buffer"},
                {size_t(1) << 20, true, true, "spliced frames, cached reads"}};
    for (const auto &way : ways) {
        const double throughput = loopbackTcp(seconds, false, way.chunk, way.cached, way.spliced).throughput;
        if (throughput > best) {
            best = throughput;
            *how = way.name;
        }
    }
    return best;
}

// One receive instance with a capture thread; counts what arrives while measuring.
class Watcher
{
public:
    Watcher(const std::string &name, bool lowest)
        : m_name(name)
    {
        ndi::RecvSettings settings{};
        settings.source_to_connect_to.p_ndi_name = m_name.c_str();
        settings.color_format = ndi::ColorUYVY_BGRA;
        settings.bandwidth = lowest ? ndi::BandwidthLowest : ndi::BandwidthHighest;
        m_recv = ndi::api().recv_create_v3(&settings);
        m_thread = std::thread([this] { loop(); });
    }
    ~Watcher()
    {
        m_stop = true;
        m_thread.join();
        ndi::api().recv_destroy(m_recv);
    }
    bool connected() const { return ndi::api().recv_get_no_connections(m_recv) > 0; }
    void begin()
    {
        m_start = ndi::recvStats(m_recv);
        m_measuring = true;
    }
    void end()
    {
        m_measuring = false;
        m_end = ndi::recvStats(m_recv);
    }
    // Valid after end().
    int64_t frames() const { return m_frames; }
    /// Bytes of the frames captured while measuring (after the receive queue's drops).
    int64_t deliveredBytes() const { return m_deliveredBytes; }
    /// Frames per second of the sender's clock: frames captured while measuring,
    /// less one, over the span of their send times. A frame count over the window
    /// would move in steps of one frame per window, and gain frames that were
    /// queued before it began.
    double senderRate() const
    {
        const int64_t span = m_lastStamp - m_firstStamp;
        return m_frames > 1 && span > 0 ? double(m_frames - 1) * 1e7 / double(span) : 0.0;
    }
    // Unknown when the runtime keeps no statistics.
    std::optional<int64_t> dropped() const
    {
        if (!m_start || !m_end)
            return std::nullopt;
        return m_end->video_dropped - m_start->video_dropped;
    }
    std::optional<int64_t> bytes() const
    {
        if (!m_start || !m_end)
            return std::nullopt;
        return m_end->bytes - m_start->bytes;
    }
    std::vector<double> latencies()
    {
        std::vector<double> copy;
        {
            std::lock_guard lock(m_mutex);
            copy = m_latencies;
        }
        return copy;
    }

private:
    void loop()
    {
        while (!m_stop) {
            ndi::VideoFrame video{};
            if (ndi::api().recv_capture_v3(m_recv, &video, nullptr, nullptr, 100) != ndi::FrameVideo)
                continue;
            const double latency = double(nowIn100ns() - video.timestamp) / 1e4;
            const int64_t bytes = int64_t(video.line_stride_in_bytes) * video.yres;
            ndi::api().recv_free_video_v2(m_recv, &video);
            if (m_measuring) {
                if (m_frames == 0)
                    m_firstStamp = video.timestamp;
                m_lastStamp = video.timestamp;
                m_deliveredBytes += bytes;
                ++m_frames;
                std::lock_guard lock(m_mutex);
                m_latencies.push_back(latency);
            }
        }
    }

    std::string m_name;
    ndi::RecvInstance m_recv = nullptr;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_measuring{false};
    std::atomic<int64_t> m_frames{0};
    std::atomic<int64_t> m_deliveredBytes{0};
    std::atomic<int64_t> m_firstStamp{0};
    std::atomic<int64_t> m_lastStamp{0};
    std::mutex m_mutex;
    std::vector<double> m_latencies;
    std::optional<ndi::RecvStats> m_start;
    std::optional<ndi::RecvStats> m_end;
};

struct Run
{
    std::vector<std::unique_ptr<Watcher>> watchers;
    double seconds = 0;
    double cpu = 0;
    // Of the sending child.
    double senderCpu = 0;
};

// Starts the senders in a child, `perSender` receivers on each here, and measures.
bool measure(ChildProcess &child, int senders, int perSender, bool lowest, double seconds, Run &run)
{
    std::vector<std::string> names;
    std::string line;
    while (int(names.size()) < senders && child.waitForLine("ready ", line, 10000))
        names.push_back(line.substr(6));
    if (int(names.size()) < senders) {
        std::fprintf(stderr, "error: the senders did not start\n");
        return false;
    }
    for (const auto &name : names)
        for (int i = 0; i < perSender; ++i)
            run.watchers.push_back(std::make_unique<Watcher>(name, lowest));
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    while (!std::all_of(run.watchers.begin(), run.watchers.end(), [](const auto &w) { return w->connected(); })) {
        if (Clock::now() > deadline) {
            std::fprintf(stderr, "error: the receivers did not connect\n");
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double cpu0 = ownCpuSeconds();
    const double childCpu0 = child.cpuSeconds();
    const auto t0 = Clock::now();
    for (auto &w : run.watchers)
        w->begin();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    for (auto &w : run.watchers)
        w->end();
    run.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    run.cpu = ownCpuSeconds() - cpu0;
    run.senderCpu = child.cpuSeconds() - childCpu0;
    return true;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(double(v.size()) * p))];
}

// The lowest sender-clock rate among the receivers (see Watcher::senderRate()).
double minFps(const Run &run)
{
    double lowest = 1e9;
    for (const auto &w : run.watchers)
        lowest = std::min(lowest, w->senderRate());
    return run.watchers.empty() ? 0 : lowest;
}

// Every case runs both ways, in this order: through shared memory (receivers of
// the sender's own host, the default) and over TCP (the sender started with HLR_NDI_SHM=0).
const char *const kPaths[] = {"shm", "tcp"};

// One case on both paths: `senders` 1080p senders named "<prefix> <path> <i>"
// in a child, clocked at 30 fps or flat out, and `perSender` receivers of each
// here, measured for `seconds`; each run is handed to `use(path, run)` while its
// senders still run. False when something did not start.
template<typename Use>
bool eachPath(int senders, const char *prefix, bool clocked, int perSender, bool lowest, double seconds, Use use)
{
    for (int p = 0; p < 2; ++p) {
        ChildProcess child({"transport", "--serve-senders", std::to_string(senders),
                            std::string(prefix) + ' ' + kPaths[p], clocked ? "clocked" : "unclocked", kPaths[p]});
        Run run;
        if (!measure(child, senders, perSender, lowest, seconds, run))
            return false;
        use(p, run);
    }
    return true;
}

std::optional<double> totalDropped(const Run &run)
{
    int64_t total = 0;
    for (const auto &w : run.watchers) {
        const auto dropped = w->dropped();
        if (!dropped)
            return std::nullopt;
        total += *dropped;
    }
    return double(total);
}

// What every case of many clocked receivers prints: the lowest rate and the drops.
double reportRates(BenchReport &report, const std::string &key, const Run &run)
{
    const double fps = minFps(run);
    report.figure(key + ".min_fps", fps, "fps");
    report.figure(key + ".dropped", totalDropped(run), "frames");
    return fps;
}

// Pictures drawn whole each frame, through shared memory to 1 and 16
// receivers: drawn into the sender's own buffer and copied by the send, or
// drawn into memory the runtime lends and sent as it is; in turn in one run.
bool reportDrawn(BenchReport &report, double seconds)
{
    const char *const modes[] = {"copy", "lend"};
    for (const int receivers : {1, 16}) {
        double median[2] = {}, cpu[2] = {};
        for (int m = 0; m < 2; ++m) {
            ChildProcess child({"transport", "--serve-senders", "1", std::string("Drawn ") + modes[m], "clocked",
                                "shm", modes[m]});
            Run run;
            if (!measure(child, 1, receivers, false, seconds, run))
                return false;
            std::vector<double> all;
            for (const auto &w : run.watchers) {
                const auto l = w->latencies();
                all.insert(all.end(), l.begin(), l.end());
            }
            median[m] = percentile(all, 0.5);
            cpu[m] = run.senderCpu / run.seconds;
            const std::string key =
                "transport.drawn_1080p30.shm_" + std::to_string(receivers) + "_receivers." + modes[m];
            reportRates(report, key, run);
            report.figure(key + ".latency_median", median[m], "ms");
            report.figure(key + ".latency_p99", percentile(all, 0.99), "ms");
            report.figure(key + ".sender_cpu", cpu[m], "s/s");
        }
        const std::string key = "transport.drawn_1080p30.shm_" + std::to_string(receivers) + "_receivers";
        report.figure(key + ".lend_to_copy.latency_median", median[0] > 0 ? median[1] / median[0] : 0, "ratio");
        report.figure(key + ".lend_to_copy.sender_cpu", cpu[0] > 0 ? cpu[1] / cpu[0] : 0, "ratio");
        const double bound = receivers == 1 ? 0.1 : 0.3;
        report.target("drawn 1080p30 into lent memory, " + std::to_string(receivers)
                          + " receivers through shared memory: median latency <= " + (receivers == 1 ? "0.1" : "0.3")
                          + " ms",
                      median[1] <= bound);
    }
    return true;
}

} // namespace

int runTransportBench(int argc, char **argv)
{
    if (argc >= 5 && !std::strcmp(argv[1], "--serve-senders")) {
        // Before the runtime reads its environment: receivers here follow the senders' path.
        if (argc >= 6 && !std::strcmp(argv[5], "tcp"))
            ::setenv("HLR_NDI_SHM", "0", 1);
        return serveSenders(std::atoi(argv[2]), argv[3], !std::strcmp(argv[4], "clocked"),
                            argc >= 7 ? drawingNamed(argv[6]) : Drawing::Stamp);
    }
    if (argc >= 7 && !std::strcmp(argv[1], "--serve-tcp"))
        return serveTcp(uint16_t(std::atoi(argv[2])), std::atof(argv[3]), !std::strcmp(argv[4], "paced"),
                        std::max<size_t>(4096, size_t(std::atoll(argv[5]))), !std::strcmp(argv[6], "spliced"));
    double scale = 1.0;
    bool drawnOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quick")) {
            scale = 0.25;
        } else if (!std::strcmp(argv[i], "--drawn")) {
            drawnOnly = true;
        } else {
            std::fprintf(stderr, "Usage: halvaro-bench transport [--quick] [--drawn]\n");
            return 64;
        }
    }
    ndi::initialize();
    BenchReport report;
    const double judgedFps = 29.5;
    // A rate window of T seconds resolves about one frame in T (plus the
    // arrival jitter of its first and last frames): the judged rate windows
    // last at least 4 s even with --quick, a resolution of 0.25 fps or finer,
    // half the margin between 30 fps and the judged 29.5.
    const auto rateWindow = [scale](double seconds) { return std::max(4.0, seconds * scale); };
    if (drawnOnly)
        return reportDrawn(report, rateWindow(8)) ? report.finish() : 1;

    {
        const auto tcp = loopbackTcp(4 * scale, true);
        report.figure("transport.loopback_tcp.copy_and_send_1080p_latency_median", percentile(tcp.latencies, 0.5),
                      "ms");
    }
    {
        double median[2] = {}, p99[2] = {};
        const bool ran = eachPath(1, "Clocked", true, 1, false, rateWindow(10), [&](int p, const Run &run) {
            const auto l = run.watchers[0]->latencies();
            const double fps = minFps(run);
            const std::string key = std::string("transport.clocked_1080p30.") + kPaths[p];
            median[p] = percentile(l, 0.5);
            p99[p] = percentile(l, 0.99);
            report.figure(key + ".fps", fps, "fps");
            report.figure(key + ".dropped", totalDropped(run), "frames");
            report.figure(key + ".latency_median", median[p], "ms");
            report.figure(key + ".latency_p99", p99[p], "ms");
            const auto dropped = totalDropped(run);
            report.target(std::string("clocked 1080p30 at 30 fps without drop, ") + kPaths[p],
                          dropped ? std::optional<bool>(fps >= judgedFps && *dropped == 0) : std::nullopt);
        });
        if (!ran)
            return 1;
        report.target("clocked 1080p30 through shared memory: median latency < 1 ms", median[0] < 1.0);
        report.target("clocked 1080p30 through shared memory: 99th percentile < 3 ms", p99[0] < 3.0);
        report.target("clocked 1080p30 over TCP: median latency < 5 ms", median[1] < 5.0);
    }
    {
        std::string how;
        const double tcp = bestLoopbackTcp(std::max(1.0, 2 * scale), &how);
        std::printf("# loopback TCP reference: the best of 6 ways, %s\n", how.c_str());
        report.figure("transport.loopback_tcp.throughput", tcp / 1e6, "MB/s");
        double delivered[2] = {};
        const bool ran = eachPath(1, "Unclocked", false, 1, false, 5 * scale, [&](int p, const Run &run) {
            const Watcher &w = *run.watchers[0];
            const double fps = double(w.frames()) / run.seconds;
            const auto bytes = w.bytes();
            const auto dropped = w.dropped();
            delivered[p] = double(w.deliveredBytes()) / run.seconds;
            const std::string key = std::string("transport.unclocked_1080p.") + kPaths[p];
            report.figure(key + ".fps", fps, "fps");
            report.figure(key + ".arriving",
                          bytes ? std::optional<double>(double(*bytes) / run.seconds / 1e6) : std::nullopt, "MB/s");
            report.figure(key + ".delivered", delivered[p] / 1e6, "MB/s");
            report.figure(key + ".dropped", dropped ? std::optional<double>(double(*dropped)) : std::nullopt, "frames");
            report.figure(key + ".delivered_to_tcp", tcp > 0 ? delivered[p] / tcp : 0, "ratio");
        });
        if (!ran)
            return 1;
        report.target("unclocked through shared memory >= 3 x loopback TCP", tcp > 0 && delivered[0] / tcp >= 3.0);
        report.target("unclocked over TCP >= 50 % of loopback TCP", tcp > 0 && delivered[1] / tcp >= 0.5);
    }
    {
        double senderCpu[2] = {};
        const bool ran = eachPath(1, "Fan-out", true, 16, false, rateWindow(6), [&](int p, const Run &run) {
            const std::string key = std::string("transport.fanout16_1080p30.") + kPaths[p];
            const double fps = reportRates(report, key, run);
            senderCpu[p] = run.senderCpu / run.seconds;
            report.figure(key + ".sender_cpu", senderCpu[p], "s/s");
            report.figure(key + ".receiver_cpu", run.cpu / run.seconds, "s/s");
            report.target(std::string("16 full receivers of one 1080p30 sender each at 30 fps, ") + kPaths[p],
                          fps >= judgedFps);
        });
        if (!ran)
            return 1;
        report.target("one 1080p30 sender, 16 receivers through shared memory: sender < 0.05 core",
                      senderCpu[0] < 0.05);
    }
    {
        double receiverCpu[2] = {};
        const bool ran = eachPath(16, "Wall", true, 4, true, rateWindow(6), [&](int p, const Run &run) {
            const std::string key = std::string("transport.proxy64_16x1080p30.") + kPaths[p];
            const double fps = reportRates(report, key, run);
            receiverCpu[p] = run.cpu / run.seconds;
            report.figure(key + ".receiver_cpu", receiverCpu[p], "s/s");
            report.figure(key + ".sender_cpu", run.senderCpu / run.seconds, "s/s");
            report.target(std::string("64 lowest-bandwidth receivers each at 30 fps, ") + kPaths[p], fps >= judgedFps);
        });
        if (!ran)
            return 1;
        report.target("64 lowest-bandwidth receivers through shared memory: receiving process < 0.3 core",
                      receiverCpu[0] < 0.3);
    }
    if (!reportDrawn(report, rateWindow(8)))
        return 1;
    return report.finish();
}
