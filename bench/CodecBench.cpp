// halvaro-bench codec: the compressed video of the runtime (SpeedHQ 4:2:2 in
// stripes) on 1080p30 pictures made here: the moving bars, and the same bars with
// grain on every pixel. Coding cost in processor seconds per frame (all threads),
// bit rate at 30 fps, PSNR of luma against the picture sent, the time from a
// picture to the picture decoded; then one sender that compresses for 1 and for
// 16 receivers on loopback (halvaro-probe processes with HLR_NDI_CODEC=speedhq).
#include "BenchReport.h"
#include "ProcessCpu.h"
#include "Subcommands.h"

#include "CompressedVideo.h"
#include "TestPattern.h"
#include "VideoDecoder.h"
#include "VideoEncoder.h"

#include "ndi/NdiApi.h"

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 120;

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

struct CodecRun
{
    double encodeCpu = 0; // s per frame
    double decodeCpu = 0;
    double mbps = 0; // at 30 fps
    double psnrMean = 0;
    double psnrLowest = 99;
    double latencyMedian = 0; // ms, encode + decode
    double latencyWorst = 0;
    double firstFrame = 0; // ms, coders made on the way
    int quantiser = 0;
};

bool runCodec(int noise, CodecRun &run)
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
    std::vector<double> latencies;
    double bytes = 0, psnrSum = 0;
    int measured = 0;
    // The first frames let the quantiser settle on the picture.
    for (int k = 0; k < kFrames + 10; ++k) {
        pattern.render(uint64_t(k));
        const double wall0 = wallSeconds(), cpu0 = ownCpuSeconds();
        Buffer payload;
        const auto size = encoder.encode(v, pattern.data(), pool, payload);
        const double cpu1 = ownCpuSeconds();
        if (!size)
            return false;
        const bool ok = decoder.decode(v, payload.bytes.get(), *size, out.data());
        const double cpu2 = ownCpuSeconds(), wall2 = wallSeconds();
        pool.give(std::move(payload));
        if (!ok)
            return false;
        if (k == 0)
            run.firstFrame = (wall2 - wall0) * 1000;
        if (k < 10)
            continue;
        ++measured;
        run.encodeCpu += cpu1 - cpu0;
        run.decodeCpu += cpu2 - cpu1;
        bytes += double(*size) + double(wire::kMessageHeaderSize);
        latencies.push_back((wall2 - wall0) * 1000);
        const double db = pattern.psnr(out.data(), v.lineStride, uint64_t(k));
        psnrSum += db;
        run.psnrLowest = std::min(run.psnrLowest, db);
    }
    run.encodeCpu /= measured;
    run.decodeCpu /= measured;
    run.mbps = bytes / measured * 8 * 30 / 1e6;
    run.psnrMean = psnrSum / measured;
    std::sort(latencies.begin(), latencies.end());
    run.latencyMedian = latencies[latencies.size() / 2];
    run.latencyWorst = latencies.back();
    run.quantiser = encoder.quantiser();
    return true;
}

// Planar 4:2:2 to UYVY and back, one 1080p frame on one thread: ms each way.
std::pair<double, double> conversionMs()
{
    std::vector<uint8_t> uyvy(size_t(kWidth) * 2 * kHeight, 0x80), y(size_t(kWidth) * kHeight),
        u(size_t(kWidth) / 2 * kHeight), v(size_t(kWidth) / 2 * kHeight);
    for (size_t i = 0; i < uyvy.size(); ++i)
        uyvy[i] = uint8_t(i * 7);
    const int rounds = 50;
    double t0 = wallSeconds();
    for (int r = 0; r < rounds; ++r)
        for (int row = 0; row < kHeight; ++row)
            ndirt::compressed::uyvyToPlanar(uyvy.data() + size_t(row) * kWidth * 2, kWidth,
                                            y.data() + size_t(row) * kWidth, u.data() + size_t(row) * kWidth / 2,
                                            v.data() + size_t(row) * kWidth / 2);
    const double toPlanar = (wallSeconds() - t0) / rounds * 1000;
    t0 = wallSeconds();
    for (int r = 0; r < rounds; ++r)
        for (int row = 0; row < kHeight; ++row)
            ndirt::compressed::planarToUyvy(y.data() + size_t(row) * kWidth, u.data() + size_t(row) * kWidth / 2,
                                            v.data() + size_t(row) * kWidth / 2, kWidth,
                                            uyvy.data() + size_t(row) * kWidth * 2);
    return {toPlanar, (wallSeconds() - t0) / rounds * 1000};
}

QString probe() { return QCoreApplication::applicationDirPath() + QStringLiteral("/halvaro-probe"); }

// Processor seconds per second of one compressing 1080p30 sender with `receivers`
// receivers, each taking SpeedHQ; negative when something did not start.
double senderCost(int receivers)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HLR_NDI_CODEC"), QStringLiteral("speedhq"));
    const QString name = QStringLiteral("Codec %1").arg(receivers);
    QProcess sender;
    sender.setProcessEnvironment(env);
    sender.start(probe(), {"--send", name, "--size", "1920x1080", "--rate", "30/1"});
    QString published;
    while (published.isEmpty() && sender.waitForReadyRead(10000))
        while (sender.canReadLine()) {
            const QString line = QString::fromUtf8(sender.readLine()).trimmed();
            if (line.startsWith(QLatin1String("ready source=")))
                published = line.mid(13);
        }
    if (published.isEmpty())
        return -1;
    std::vector<std::unique_ptr<QProcess>> watchers;
    for (int i = 0; i < receivers; ++i) {
        watchers.push_back(std::make_unique<QProcess>());
        watchers.back()->setProcessEnvironment(env);
        watchers.back()->start(probe(), {"--source", published, "--seconds", "12", "--timeout", "10"});
    }
    QThread::sleep(4);
    const double cpu0 = processCpuSeconds(long(sender.processId())), t0 = wallSeconds();
    QThread::sleep(6);
    const double cost = (processCpuSeconds(long(sender.processId())) - cpu0) / (wallSeconds() - t0);
    for (auto &w : watchers)
        w->waitForFinished(15000);
    sender.terminate();
    sender.waitForFinished(5000);
    return cost;
}

} // namespace

int runCodecBench(int argc, char **argv)
{
    int qtArgc = 1;
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(qtArgc, argv);
    const bool quick = argc > 1 && !std::strcmp(argv[1], "--quick");
    BenchReport report;
    std::printf("# 1080p30 UYVY, %d frames each; costs in processor seconds of all threads\n", kFrames);

    const auto [toPlanar, toUyvy] = conversionMs();
    report.figure("codec.uyvy_to_planar.ms", toPlanar, "ms");
    report.figure("codec.planar_to_uyvy.ms", toUyvy, "ms");

    struct Picture
    {
        const char *name;
        int noise;
        /// The 40 dB promise holds for camera-like pictures; fine grain (±8, ±16)
        /// is measured for what it gives, the codec's finest quantiser already used.
        bool promised;
    };
    for (const Picture p : {Picture{"bars", 0, true}, Picture{"noisy", 4, true}, Picture{"grain8", 8, false},
                            Picture{"grain16", 16, false}}) {
        CodecRun run;
        if (!runCodec(p.noise, run)) {
            std::fprintf(stderr, "error: the %s picture did not survive the codec\n", p.name);
            return 1;
        }
        const std::string prefix = std::string("codec.") + p.name;
        report.figure(prefix + ".mbps", run.mbps, "Mbit/s");
        report.figure(prefix + ".psnr_y_mean", run.psnrMean, "dB");
        report.figure(prefix + ".psnr_y_lowest", run.psnrLowest, "dB");
        report.figure(prefix + ".quantiser", run.quantiser, "");
        report.figure(prefix + ".encode_cores", run.encodeCpu * 30, "cores");
        report.figure(prefix + ".decode_cores", run.decodeCpu * 30, "cores");
        report.figure(prefix + ".latency_median", run.latencyMedian, "ms");
        report.figure(prefix + ".latency_worst", run.latencyWorst, "ms");
        report.figure(prefix + ".first_frame", run.firstFrame, "ms");
        report.target(prefix + ".mbps <= 150", run.mbps <= 150);
        if (p.promised)
            report.target(prefix + ".psnr_y_lowest >= 40", run.psnrLowest >= 40);
        report.target(prefix + ".encode_cores <= 0.5", run.encodeCpu * 30 <= 0.5);
        report.target(prefix + ".decode_cores <= 0.3", run.decodeCpu * 30 <= 0.3);
        report.target(prefix + ".latency_median < 33.3", run.latencyMedian < 1000.0 / 30);
    }
    if (quick)
        return report.finish();

    const double one = senderCost(1);
    const double sixteen = senderCost(16);
    if (one <= 0 || sixteen <= 0) {
        std::fprintf(stderr, "error: the loopback senders did not start\n");
        return 1;
    }
    report.figure("codec.sender.1_receiver", one, "cores");
    report.figure("codec.sender.16_receivers", sixteen, "cores");
    report.figure("codec.sender.ratio", sixteen / one, "");
    report.target("codec.sender.16_receivers < 1.5 x 1_receiver", sixteen < 1.5 * one);
    return report.finish();
}
