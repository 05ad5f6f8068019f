// halvaro-bench network: the own runtime between two hosts (network namespaces
// joined by a bridge, each with its own avahi-daemon). Host A publishes 8 clocked
// 1080p30 UYVY sources (halvaro-probe --send); host B finds them through DNS-SD
// and receives each at full quality and twice as a proxy (halvaro-probe --source).
// Then host A's link is held to 1 Gbit/s (a token-bucket queueing discipline on
// its veth) and 8 new sources are received at full quality in B: compressed (as
// between hosts by default), compressed with grain on every pixel, and raw.
//
// With --wall, host A publishes 64 sources from one process and host B shows them
// on an 8 x 8 wall at the reduced quality such a wall asks for, over the 1 Gbit/s
// link: each tile's frame rate, B's processor time, the link's bit rate.
//
// With --three-hosts, three hosts instead: A publishes, B runs the headless router
// (`halvaro --headless`, driven over HTTP) with A's source on its output 1, C
// receives. Measured in C: how soon a new source of A is listed, how soon it goes
// after a clean stop and after kill -9, A's compressed picture received directly
// (bit rate, frame rate, PSNR), and what the relay through B adds to the latency
// from A's send.
#include "BenchReport.h"
#include "ProcessCpu.h"
#include "Subcommands.h"

#include "NetworkLab.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr int kSources = 8;
// Two for each source: receivers i and i + 8 ask for the same one.
constexpr int kProxies = 16;
// Left out of all figures. It is used twice, as a sleep before the counters are read and as the
// lower bound for the receivers' per-second lines, so both views cover about the same stretch.
constexpr int kWarmupSeconds = 4;
constexpr int kMeasureSeconds = 10;

QString probe() { return QCoreApplication::applicationDirPath() + QStringLiteral("/halvaro-probe"); }
QString binary(const char *name) { return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(name); }

// Totals since each process started; callers subtract two readings. They are looked up by process
// id, so the processes have to be running at both.
double cpuSeconds(const std::vector<QProcess *> &processes)
{
    double total = 0;
    for (QProcess *p : processes)
        total += processCpuSeconds(long(p->processId()));
    return total;
}

// The kernel's counter for the host's own interface, read inside that host. It only ever grows, so
// a rate needs two readings; empty output converts to 0.
qint64 rxBytes(NetworkLab &lab, int host)
{
    QByteArray out;
    lab.run(host, "cat", {QStringLiteral("/sys/class/net/%1/statistics/rx_bytes").arg(lab.device(host))}, &out, 5000);
    return out.trimmed().toLongLong();
}

// What the measured window (after the warm-up) cost each side, and what host
// B's link carried, per second.
struct Window
{
    // Processor seconds per second of real time, summed over the processes: 2.0 is two cores kept
    // busy.
    double cpuA = 0; // cores
    double cpuB = 0;
    // Bytes per second received by host B. For example 125,000,000 here is 1000 Mbit/s.
    double linkBytes = 0;
};

// Waits out the warm-up of processes just started, then measures for kMeasureSeconds.
Window measureWindow(NetworkLab &lab, const std::vector<QProcess *> &senders, const std::vector<QProcess *> &receivers)
{
    // The receivers must outlast this sleep and the next one, which is why callers run them one
    // second longer than both together.
    QThread::sleep(kWarmupSeconds);
    const double cpuA0 = cpuSeconds(senders), cpuB0 = cpuSeconds(receivers);
    const qint64 rx0 = rxBytes(lab, 1);
    QElapsedTimer window;
    window.start();
    QThread::sleep(kMeasureSeconds);
    // Read once, before the closing counters, and used for all three rates. The real time is used
    // because a sleep may overrun.
    const double elapsed = double(window.elapsed()) / 1000.0;
    return {(cpuSeconds(senders) - cpuA0) / elapsed, (cpuSeconds(receivers) - cpuB0) / elapsed,
            double(rxBytes(lab, 1) - rx0) / elapsed};
}

// The per-second lines of a `--source` run within the measured window.
struct Reception
{
    // Starts above any real rate so that the first minimum replaces it. A receiver with too few
    // lines sets it to 0, which then also pulls a combined result down to 0.
    double lowestFps = 1e9;
    qint64 dropped = 0;
    // How many lines fell inside the window; it is the divisor for the mean bit rate and the test
    // for completeness.
    int seconds = 0;
    double mbps = 0; // mean over the measured seconds
    QString encoding;

    // Several receivers together: the lowest rate, every drop.
    void add(const Reception &one)
    {
        // Bit rate, encoding and the count of seconds are not merged here. A caller that wants
        // them for the group has to combine them itself, as runLinkCase does.
        lowestFps = std::min(lowestFps, one.lowestFps);
        dropped += one.dropped;
    }
};

Reception readReceptionText(const QByteArray &output)
{
    Reception r;
    // Only lines with connected=1 match, for example "t=5 connected=1 … fps=30.0 frames=150
    // dropped=0". A second spent unconnected is therefore missing from the count rather than
    // entered as a zero.
    static const QRegularExpression line(
        QStringLiteral("^t=(\\d+) connected=1 .* fps=([0-9.]+) frames=\\d+ dropped=(\\d+)"));
    // Kept apart from the expression above because these fields are optional: a line without them
    // still counts for frame rate and drops.
    static const QRegularExpression rate(QStringLiteral(" encoding=(\\w+) mbps=([0-9.]+)"));
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray &text : lines) {
        const auto m = line.match(QString::fromUtf8(text));
        if (!m.hasMatch())
            continue;
        const int t = m.captured(1).toInt();
        // With 4 s of warm-up and 10 s measured this keeps t = 5 to t = 14, ten lines.
        if (t <= kWarmupSeconds || t > kWarmupSeconds + kMeasureSeconds)
            continue;
        r.lowestFps = std::min(r.lowestFps, m.captured(2).toDouble());
        // Added line by line, so each line's number is taken as the drops of that second, unlike a
        // running total.
        r.dropped += m.captured(3).toLongLong();
        ++r.seconds;
        const auto b = rate.match(QString::fromUtf8(text));
        if (b.hasMatch()) {
            r.mbps += b.captured(2).toDouble();
            r.encoding = b.captured(1);
        }
    }
    // The sum becomes a mean over the lines kept; without any line it stays 0 and nothing is
    // divided.
    if (r.seconds > 0)
        r.mbps /= r.seconds;
    if (r.seconds < kMeasureSeconds)
        r.lowestFps = 0; // a second without a connected line counts as nothing received
    return r;
}

// Reading empties the process's output, so this works once per receiver, and only after it has
// finished; earlier, the last seconds would be missing and the rate would come out as 0.
Reception readReception(QProcess *watcher) { return readReceptionText(watcher->readAllStandardOutput()); }

// Starts a 1080p30 sender in host A and returns once it has printed its ready line, or null if it
// has not. The limit of 10 s applies to each wait for new output, not to the whole start.
QProcess *startSender(NetworkLab &lab, const QString &name, const QProcessEnvironment &env, const QStringList &extra)
{
    QProcess *s =
        lab.start(0, probe(), QStringList{"--send", name, "--size", "1920x1080", "--rate", "30/1"} + extra, env);
    bool ready = false;
    while (!ready && s->waitForReadyRead(10000))
        while (s->canReadLine())
            ready |= s->readLine().startsWith("ready source=");
    return ready ? s : nullptr;
}

// 8 sources of host A received at full quality in host B over the limited link.
bool runLinkCase(NetworkLab &lab, BenchReport &report, const QString &label, const QString &codec, int noise)
{
    // Only the senders get the codec setting; the receivers run with the lab's defaults and report
    // which encoding arrived.
    QProcessEnvironment env = lab.environment(0);
    env.insert(QStringLiteral("HLR_NDI_CODEC"), codec);
    const QStringList extra = noise > 0 ? QStringList{"--noise", QString::number(noise)} : QStringList{};
    std::vector<QProcess *> senders, receivers;
    QStringList names;
    for (int i = 0; i < kSources; ++i) {
        // The label is part of the source name, so each case publishes new names and its receivers
        // cannot pick up a source of the case before.
        const QString name = QStringLiteral("%1 %2").arg(label).arg(i + 1);
        QProcess *s = startSender(lab, name, env, extra);
        if (!s) {
            std::fprintf(stderr, "error: sender %s did not start\n", qPrintable(name));
            return false;
        }
        senders.push_back(s);
        // The full name as host B sees it, the machine first: "HOSTA (Grain 3)".
        names << QStringLiteral("HOSTA (%1)").arg(name);
    }
    // 15 s: the warm-up, the window and one second more, so that the receivers are still at work
    // when the closing counters are read.
    const QString seconds = QString::number(kWarmupSeconds + kMeasureSeconds + 1);
    for (int i = 0; i < kSources; ++i)
        receivers.push_back(lab.start(1, probe(), {"--source", names[i], "--seconds", seconds, "--timeout", "15"}));
    const Window window = measureWindow(lab, senders, receivers);
    Reception all;
    double mbpsHighest = 0;
    for (QProcess *r : receivers) {
        r->waitForFinished(30000);
        const Reception one = readReception(r);
        all.add(one);
        // Each of the eight receivers adds an eighth of its rate: eight streams of 100 Mbit/s add
        // 12.5 each and give a mean of 100.
        all.mbps += one.mbps / kSources;
        mbpsHighest = std::max(mbpsHighest, one.mbps);
        // A receiver that reported no encoding leaves the name found so far in place.
        if (!one.encoding.isEmpty())
            all.encoding = one.encoding;
    }
    // Quality alone, on one source, once the others are done: the check costs processor time.
    QByteArray checked;
    QStringList check{"--source", names[0], "--seconds", "3", "--timeout", "10", "--check"};
    // The checking receiver is given the same noise value as the sender, so that both sides work
    // from one setting.
    if (noise > 0)
        check << "--noise" << QString::number(noise);
    lab.run(1, probe(), check, &checked, 30000, lab.environment(1));
    // Without this line in the output the two figures are left out, and the PSNR target below
    // fails rather than passing on no data.
    const auto psnr = QRegularExpression(QStringLiteral("psnr_min_db=([0-9.]+) psnr_mean_db=([0-9.]+)"))
                          .match(QString::fromUtf8(checked));
    // The senders are kept until here because the check still receives the first of them. Waiting
    // for each to end keeps their load out of the next case.
    for (QProcess *s : senders) {
        s->terminate();
        s->waitForFinished(5000);
    }
    const std::string p = "network.link1g." + label.toLower().toStdString();
    std::printf("# %s: encoding %s\n", p.c_str(), all.encoding.isEmpty() ? "n/a" : qPrintable(all.encoding));
    report.figure(p + ".lowest_fps", all.lowestFps, "fps");
    report.figure(p + ".dropped", double(all.dropped), "frames");
    report.figure(p + ".mbps_per_stream", all.mbps, "Mbit/s");
    report.figure(p + ".mbps_per_stream_highest", mbpsHighest, "Mbit/s");
    // What host B's interface counted for all streams together, protocol overhead included,
    // whereas the per-stream figures come from the receivers' own lines.
    report.figure(p + ".link_mbps", window.linkBytes * 8 / 1e6, "Mbit/s");
    if (psnr.hasMatch()) {
        report.figure(p + ".psnr_y_lowest", psnr.captured(1).toDouble(), "dB");
        report.figure(p + ".psnr_y_mean", psnr.captured(2).toDouble(), "dB");
    }
    report.figure(p + ".cpu.host_a", window.cpuA, "cores");
    report.figure(p + ".cpu.host_b", window.cpuB, "cores");
    // Raw is reported but not judged: one 1080p30 UYVY stream is 1920 × 1080 × 2 × 30 bytes, about
    // 995 Mbit/s, so eight of them cannot pass a 1 Gbit/s link.
    if (codec != QLatin1String("raw")) {
        report.target(p + ".lowest_fps >= 29.5", all.lowestFps >= 29.5);
        report.target(p + ".dropped == 0", all.dropped == 0);
        report.target(p + ".mbps_per_stream_highest <= 150", mbpsHighest <= 150);
        report.target(p + ".psnr_y_lowest >= 40", psnr.hasMatch() && psnr.captured(1).toDouble() >= 40);
    }
    return true;
}

// --- Three hosts: A publishes, B relays with the headless router, C receives ---

constexpr int kRouterPort = 8686;
// Has to be the path where the application in host B looks for its settings; with another path the
// router would start without the HTTP port this bench drives it through.
const QString kSettingsInHost = QStringLiteral("/tmp/config/Halvaro/NDI Multiviewer.conf");

// The time on `clock` when the `--list --follow` process printed `event` for
// `name` ("added" or "removed"), in seconds, or -1 after `timeoutMs`.
double waitForEvent(QProcess *follower, const QString &event, const QString &name, const QElapsedTimer &clock,
                    int timeoutMs)
{
    // The deadline is set on the caller's clock, so the result counts from the moment the caller
    // started it: called at 1.2 s with 20,000 ms, the wait runs until 21.2 s.
    const qint64 deadline = clock.elapsed() + timeoutMs;
    const QString tail = QStringLiteral(" source=") + name;
    while (clock.elapsed() < deadline) {
        while (follower->canReadLine()) {
            const QString l = QString::fromUtf8(follower->readLine()).trimmed();
            // The end of the line is compared with the full name, closing bracket included, so
            // "Apparition" does not match "Apparition 9". Lines that do not match are dropped, so
            // events have to be awaited in the order in which they happen.
            if (l.startsWith(event + QLatin1Char(' ')) && l.endsWith(tail))
                return double(clock.elapsed()) / 1000.0;
        }
        // Returns as soon as data arrives; the 20 ms only bound how late the deadline is noticed.
        follower->waitForReadyRead(20);
    }
    return -1;
}

// A new source of host A as a finder of host C sees it come, then go after
// SIGTERM (the sender withdraws itself) and after SIGKILL (it cannot).
bool runAppearanceCase(NetworkLab &lab, BenchReport &report)
{
    // One finder serves both rounds, so its own start is not part of any figure.
    QProcess *follower = lab.start(2, probe(), {"--list", "--follow", "--timeout", "0"});
    QThread::sleep(2); // the finder's first browse settles
    // Throws away what was listed so far, leaving only events caused by the rounds below.
    follower->readAllStandardOutput();
    struct Round
    {
        const char *key;
        const char *label;
        bool kill;
    };
    // Each round uses its own name, so a late event about the first source cannot be taken for one
    // about the second.
    for (const Round &round : {Round{"sigterm", "Apparition", false}, Round{"sigkill", "Apparition 9", true}}) {
        const QString label = QString::fromLatin1(round.label);
        const QString name = QStringLiteral("HOSTA (%1)").arg(label);
        QElapsedTimer clock;
        // Started before the launch, so the time to start the process is part of
        // discovery_from_launch; the sender's ready time is subtracted for the other figure.
        clock.start();
        QProcess *s = startSender(lab, label, lab.environment(0), {});
        if (!s) {
            std::fprintf(stderr, "error: sender %s did not start\n", qPrintable(label));
            return false;
        }
        const double ready = double(clock.elapsed()) / 1000.0;
        // The follower's output is read only once the sender has reported ready. If the finder
        // listed the source earlier, the time noted is still not below `ready`, and the difference
        // cannot be negative.
        const double added = waitForEvent(follower, QStringLiteral("added"), name, clock, 20000);
        if (added < 0) {
            std::fprintf(stderr, "error: host C did not list %s\n", qPrintable(name));
            return false;
        }
        QThread::sleep(2);
        QElapsedTimer gone;
        // A second clock, started just before the signal, so that the withdrawal does not include
        // the start or the pause.
        gone.start();
        if (round.kill)
            s->kill();
        else
            s->terminate();
        const double removed = waitForEvent(follower, QStringLiteral("removed"), name, gone, 30000);
        s->waitForFinished(5000);
        const std::string p = std::string("network.three_hosts.") + round.key;
        report.figure(p + ".sender_ready", ready, "s");
        report.figure(p + ".discovery_from_launch", added, "s");
        report.figure(p + ".discovery_from_ready", added - ready, "s");
        report.figure(p + ".withdrawal", removed, "s");
        // Discovery is judged in the clean round only, while the withdrawal is judged in both.
        if (!round.kill)
            report.target(p + ".discovery_from_launch <= 3", added <= 3.0);
        // A source that never went gives -1, which is below 5, hence the extra test for a negative
        // value.
        report.target(p + ".withdrawal <= 5", removed >= 0 && removed <= 5.0);
    }
    follower->kill();
    return true;
}

// One HTTP request inside host B, to the headless router.
QJsonObject routerGet(NetworkLab &lab, const QString &path)
{
    QByteArray out;
    // curl runs inside host B because the address is that host's loopback. It gives up after 3 s,
    // before the 5 s limit of the surrounding call.
    lab.run(1, "curl", {"-s", "-m", "3", QStringLiteral("http://127.0.0.1:%1%2").arg(kRouterPort).arg(path)}, &out,
            5000);
    // No answer or broken JSON gives an empty object. Values looked up in it come back empty, so
    // callers treat a router that is not up yet like one that lacks the source.
    return QJsonDocument::fromJson(out).object();
}

// A `--source --check` run in host C: its per-second lines and its summary.
void receiveChecked(NetworkLab &lab, BenchReport &report, const QString &name, const std::string &key)
{
    const QString seconds = QString::number(kWarmupSeconds + kMeasureSeconds + 1);
    QProcess *r = lab.start(2, probe(), {"--source", name, "--seconds", seconds, "--timeout", "15", "--check"});
    // Allows for the 15 s to connect and the 15 s of reception, with time to spare for the
    // summary.
    r->waitForFinished(60000);
    // Kept in a variable because three different expressions are matched against the same text,
    // and the process hands it out only once.
    const QByteArray all = r->readAllStandardOutput();
    const Reception one = readReceptionText(all);
    const auto psnr = QRegularExpression(QStringLiteral("psnr_min_db=([0-9.]+) psnr_mean_db=([0-9.]+)"))
                          .match(QString::fromUtf8(all));
    const auto checked = QRegularExpression(QStringLiteral("compressed=(\\d+) .*checked=(\\d+) mismatched=(\\d+)"))
                             .match(QString::fromUtf8(all));
    std::printf("# %s: encoding %s\n", key.c_str(), one.encoding.isEmpty() ? "n/a" : qPrintable(one.encoding));
    report.figure(key + ".lowest_fps", one.lowestFps, "fps");
    report.figure(key + ".dropped", double(one.dropped), "frames");
    report.figure(key + ".mbps", one.mbps, "Mbit/s");
    if (psnr.hasMatch()) {
        report.figure(key + ".psnr_y_lowest", psnr.captured(1).toDouble(), "dB");
        report.figure(key + ".psnr_y_mean", psnr.captured(2).toDouble(), "dB");
    }
    if (checked.hasMatch()) {
        report.figure(key + ".checked", checked.captured(2).toDouble(), "frames");
        report.figure(key + ".mismatched", checked.captured(3).toDouble(), "frames");
    }
    report.target(key + ".lowest_fps >= 29.5", one.lowestFps >= 29.5);
    // A missing PSNR line fails this target, so a run that compared no picture cannot pass.
    report.target(key + ".psnr_y_lowest >= 40", psnr.hasMatch() && psnr.captured(1).toDouble() >= 40);
}

// The latencies printed by `halvaro-bench router --serve-probe`, from the source's send.
std::vector<double> probeTotals(QProcess *p, double *fps)
{
    // The output holds up to three kinds of line. "window 100 110", "frames 300" and "total 12.1
    // 12.4" give 30 fps and two latencies; other lines are ignored, and without a window the rate
    // is 0.
    p->waitForFinished(60000);
    std::vector<double> totals;
    double start = 0, end = 0;
    int frames = 0;
    for (const QByteArray &line : p->readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        // value(0) yields an empty word for an empty list, and the size is checked before the
        // words are indexed directly.
        if (words.value(0) == "window" && words.size() == 3) {
            start = words[1].toDouble();
            end = words[2].toDouble();
        } else if (words.value(0) == "frames") {
            frames = words.value(1).toInt();
        } else if (words.value(0) == "total") {
            for (int i = 1; i < words.size(); ++i)
                totals.push_back(words[i].toDouble());
        }
    }
    *fps = end > start ? frames / (end - start) : 0;
    return totals;
}

// Takes a copy, so the caller's order is kept. With an even number of values it returns the upper
// of the two in the middle: 1, 2, 3, 4 gives 3. An empty list gives 0, which callers must tell
// apart from a measured 0.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A's compressed source received in C directly, and through B's headless router.
bool runRelayCase(NetworkLab &lab, BenchReport &report)
{
    // B's settings: HTTP control on a port, output 1 on without a fallback picture.
    QTemporaryDir scratch;
    {
        QSettings s(scratch.filePath(QStringLiteral("b.conf")), QSettings::IniFormat);
        s.setValue(QStringLiteral("ctl/httpOn"), true);
        s.setValue(QStringLiteral("ctl/httpPort"), kRouterPort);
        // Outputs are counted from 0 in the settings and from 1 in the HTTP request and the source
        // name.
        s.setValue(QStringLiteral("router/0/on"), true);
        s.setValue(QStringLiteral("router/0/fbMode"), QStringLiteral("none"));
        // The file has to be complete on disk before it is read back below and copied into host B.
        s.sync();
    }
    QFile conf(scratch.filePath(QStringLiteral("b.conf")));
    if (!conf.open(QIODevice::ReadOnly) || !lab.writeFile(1, kSettingsInHost, conf.readAll())) {
        std::fprintf(stderr, "error: cannot write host B's settings\n");
        return false;
    }
    QProcessEnvironment envB = lab.environment(1);
    // Removes what the caller's desktop session may have set, so that the router has to start
    // without a display.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        envB.remove(QLatin1String(name));
    QProcess *router = lab.start(1, binary("halvaro"), {"--headless"}, envB);

    // A's source carries its send time as timecode, which the router keeps.
    QProcess *source = startSender(lab, QStringLiteral("Relais"), lab.environment(0), {"--synth-timecode"});
    if (!source) {
        std::fprintf(stderr, "error: the source did not start\n");
        return false;
    }
    const QString sourceName = QStringLiteral("HOSTA (Relais)");
    // The settings above give output 1 no name, so this is the one it has by default.
    const QString output = QStringLiteral("HOSTB (HLR Out 1)");
    bool listed = false;
    // Up to 100 tries with 200 ms between them, so at least 20 s, and longer when requests time
    // out. A router that has exited ends the loop at once.
    for (int i = 0; i < 100 && !listed && router->state() == QProcess::Running; ++i) {
        listed = routerGet(lab, QStringLiteral("/api/sources"))
                     .value(QStringLiteral("sources"))
                     .toArray()
                     .contains(sourceName);
        if (!listed)
            QThread::msleep(200);
    }
    // In the query a plus sign stands for the space in the source name. The answer names the
    // source now on the output, and that is what proves the route below.
    const QJsonObject routed = routerGet(lab, QStringLiteral("/api/route?out=1&source=HOSTA+(Relais)"));
    if (!listed || routed.value(QStringLiteral("source")).toString() != sourceName) {
        std::fprintf(stderr, "error: the headless router in host B did not route %s: %s\n", qPrintable(sourceName),
                     router->readAllStandardError().constData());
        return false;
    }
    std::printf("# host B's headless router: output 1 carries %s\n", qPrintable(sourceName));

    // The two runs follow one another, so the checking of one does not take processor time from
    // the other. Their figures have the same names under different keys.
    receiveChecked(lab, report, sourceName, "network.three_hosts.direct");
    receiveChecked(lab, report, output, "network.three_hosts.relay");

    // Latency from A's send: C receiving B's output against C receiving A, side by side.
    const QString window = QString::number(kMeasureSeconds);
    const QString warmup = QString::number(kWarmupSeconds);
    // Both probes are started together with the same warm-up and window, so they meet the same
    // load and their medians can be subtracted.
    QProcess *viaB = lab.start(2, binary("halvaro-bench"), {"router", "--serve-probe", output, warmup, window});
    QProcess *direct = lab.start(2, binary("halvaro-bench"), {"router", "--serve-probe", sourceName, warmup, window});
    double viaFps = 0, directFps = 0;
    // While this waits for the first probe the second goes on measuring; its output is collected
    // afterwards.
    const std::vector<double> viaTotals = probeTotals(viaB, &viaFps);
    const std::vector<double> directTotals = probeTotals(direct, &directFps);
    const double via = median(viaTotals), straight = median(directTotals);
    report.figure("network.three_hosts.latency.via_router_fps", viaFps, "fps");
    report.figure("network.three_hosts.latency.direct_fps", directFps, "fps");
    report.figure("network.three_hosts.latency.via_router_median", via, "ms");
    report.figure("network.three_hosts.latency.direct_median", straight, "ms");
    // The difference of the two medians: 25 ms through B and 10 ms directly give 15 ms for the
    // relay. Medians keep a few late frames from shifting it.
    report.figure("network.three_hosts.latency.added_median", via - straight, "ms");
    // A probe without latencies has a median of 0, which would look like a result; this target
    // fails in that case.
    report.target("network.three_hosts.latency measured", !viaTotals.empty() && !directTotals.empty());

    source->terminate();
    source->waitForFinished(5000);
    ::kill(pid_t(router->processId()), SIGTERM);
    // The router has to end by itself within 15 s and with exit code 0; ending by the signal's
    // default action would not count.
    const bool stopped = router->waitForFinished(15000);
    report.target("network.three_hosts.router stops on SIGTERM", stopped && router->exitCode() == 0);
    return true;
}

// Hosts 0, 1 and 2 are A, B and C throughout. Each needs its avahi-daemon running before the first
// source is published, or the names would not reach the others.
int runThreeHosts()
{
    NetworkLab lab(3);
    if (!lab.ready() || !lab.startAvahi(0) || !lab.startAvahi(1) || !lab.startAvahi(2)) {
        std::fprintf(stderr, "error: %s\n", qPrintable(lab.error()));
        return 1;
    }
    BenchReport report;
    std::printf("# three hosts: A publishes clocked 1080p30 bars, B runs the headless router, C receives; "
                "%d s measured after %d s\n",
                kMeasureSeconds, kWarmupSeconds);
    // A case that returns false could not be set up, so the run ends with 1 and without a finished
    // report; a missed target returns true and is left to the report.
    if (!runAppearanceCase(lab, report) || !runRelayCase(lab, report))
        return 1;
    return report.finish();
}



// --- A wall of remote sources: A publishes 64, B shows them on an 8 x 8 wall ---

constexpr int kWallSources = 64;

// The environment of a bench process inside a host: the lab's network, not loopback.
QProcessEnvironment benchEnvironment(NetworkLab &lab, int host)
{
    QProcessEnvironment env = lab.environment(host);
    env.insert("HLR_BENCH_LAB", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// The senders and the wall are themselves bench processes inside the hosts. This function limits
// the link, waits for both to report, measures from outside while the wall runs, then takes over
// the figures the wall printed.
int runWall(int sources)
{
    NetworkLab lab(2);
    if (!lab.ready() || !lab.startAvahi(0) || !lab.startAvahi(1)) {
        std::fprintf(stderr, "error: %s\n", qPrintable(lab.error()));
        return 1;
    }
    BenchReport report;
    std::printf("# %d clocked 1080p30 UYVY sources in host A (one process), host A's link held to 1 Gbit/s; "
                "host B shows them on an 8 x 8 wall (halvaro-bench tiles --remote), %d s measured\n",
                sources, kMeasureSeconds);
    QByteArray tcOut;
    // The discipline sits on host A's own device and so shapes what A sends, which is the
    // direction the video takes.
    const int tc = lab.run(
        0, "tc",
        {"qdisc", "add", "dev", lab.device(0), "root", "tbf", "rate", "1gbit", "burst", "1mb", "latency", "50ms"},
        &tcOut, 10000);
    // The run goes on even if the limit could not be set; this figure then reads 0 and tells that
    // the link was open.
    report.figure("network.wall.link_limited_1g", tc == 0 ? 1.0 : 0.0, "");

    QProcess *senders = lab.start(0, binary("halvaro-bench"),
                                  {"transport", "--serve-senders", QString::number(sources), "Mur", "clocked"},
                                  benchEnvironment(lab, 0));
    // The process prints one ready line for each source. The loop ends early when 20 s pass
    // without output or the process exits.
    int ready = 0;
    while (ready < sources && senders->waitForReadyRead(20000))
        while (senders->canReadLine())
            ready += senders->readLine().startsWith("ready ") ? 1 : 0;
    if (ready < sources) {
        std::fprintf(stderr, "error: %d of %d senders started in host A\n", ready, sources);
        return 1;
    }

    // The %1 is left in place on purpose: the wall process receives the pattern and the number of
    // sources and has to form the single names from them.
    const QString pattern = lab.machine(0) + QStringLiteral(" (Mur %1)");
    QProcess *wall = lab.start(1, binary("halvaro-bench"),
                               {"tiles", "--remote", pattern, QString::number(sources), "--seconds",
                                QString::number(kMeasureSeconds)},
                               benchEnvironment(lab, 1), QProcess::ForwardedErrorChannel);
    QByteArray wallOutput;
    bool measuring = false;
    // The wall prints a line starting with "measuring" once it is ready. Lines before it are kept,
    // both for the error message and for the search for figures further down.
    while (!measuring && wall->waitForReadyRead(90000)) {
        while (wall->canReadLine()) {
            const QByteArray line = wall->readLine();
            wallOutput += line;
            measuring = measuring || line.startsWith("measuring");
        }
    }
    if (!measuring) {
        std::fprintf(stderr, "error: the wall in host B did not connect\n%s", wallOutput.constData());
        return 1;
    }
    // Read as soon as the wall announces its measurement, so connecting 64 sources is not in the
    // figures.
    const double cpuA0 = processCpuSeconds(long(senders->processId()));
    const qint64 rx0 = rxBytes(lab, 1);
    QElapsedTimer window;
    window.start();
    // The window closes when the wall exits, so it is slightly longer than the 10 s measured
    // there. The limit is 40 s, and the rates below divide by the time that passed.
    wall->waitForFinished((kMeasureSeconds + 30) * 1000);
    const double elapsed = double(window.elapsed()) / 1000.0;
    const double linkBytes = double(rxBytes(lab, 1) - rx0) / elapsed;
    // Has to come before the senders are terminated, as the figure is read from the running
    // process.
    const double cpuA = (processCpuSeconds(long(senders->processId())) - cpuA0) / elapsed;
    wallOutput += wall->readAllStandardOutput();
    senders->terminate();
    senders->waitForFinished(5000);

    // The wall's own figures, under this bench's names.
    double minFps = 0, cpuB = 1e9;
    for (const QByteArray &line : wallOutput.split('\n')) {
        if (!line.startsWith("tiles.remote."))
            continue;
        // "tiles.remote.min_fps 29.9 fps" becomes network.wall.min_fps with the value 29.9 and the
        // unit fps. Lines with fewer than three words are skipped.
        const QList<QByteArray> parts = line.mid(int(std::strlen("tiles.remote."))).split(' ');
        if (parts.size() < 3)
            continue;
        const double value = parts[1].toDouble();
        report.figure("network.wall." + parts[0].toStdString(), value, parts[2].toStdString());
        if (parts[0] == "min_fps")
            minFps = value;
        else if (parts[0] == "cpu")
            cpuB = value;
    }
    report.figure("network.wall.link_mbit_per_second", linkBytes * 8 / 1e6, "Mbit/s");
    report.figure("network.wall.cpu_host_a", cpuA, "cores");
    report.target("network.wall.min_fps >= 29.5", minFps >= 29.5);
    report.target("network.wall.cpu < 4 cores", cpuB < 4.0);
    // Half of the link's limit, compared with all that host B received, not only the pictures.
    report.target("network.wall.link < 500 Mbit/s", linkBytes * 8 / 1e6 < 500.0);
    return report.finish();
}

} // namespace

int runNetworkBench(int argc, char **argv)
{
    int qtArgc = 1;
    std::unique_ptr<QCoreApplication> app;
    // Qt allows one application object per process, so one is made only if the caller has none. It
    // is held here until the bench returns.
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(qtArgc, argv);
    const bool threeHosts = argc >= 2 && !std::strcmp(argv[1], "--three-hosts");
    const bool wall = argc >= 2 && !std::strcmp(argv[1], "--wall");
    // atoi gives 0 for text that is not a number, and the range check below then turns it away.
    const int wallSources = wall && argc >= 3 ? std::atoi(argv[2]) : kWallSources;
    // The plain run and --three-hosts take nothing further; --wall takes one optional number from
    // 1 to 64.
    if ((argc >= 2 && !threeHosts && !wall) || argc > (wall ? 3 : 2) || wallSources < 1 || wallSources > 64) {
        std::fprintf(stderr, "Usage: halvaro-bench network [--three-hosts | --wall [SOURCES]]\n");
        return 64;
    }

    // Asked before a lab is built; an empty text means that namespaces can be used here.
    const QString reason = NetworkLab::unavailableReason();
    if (!reason.isEmpty()) {
        std::fprintf(stderr, "error: hosts in network namespaces: %s\n", qPrintable(reason));
        return 1;
    }
    if (threeHosts)
        return runThreeHosts();
    if (wall)
        return runWall(wallSources);
    // The plain run has two phases that must keep this order: first the open link, then the
    // limited one. The limit is set on host A's device and is not taken off again.
    NetworkLab lab(2);
    if (!lab.ready() || !lab.startAvahi(0) || !lab.startAvahi(1)) {
        std::fprintf(stderr, "error: %s\n", qPrintable(lab.error()));
        return 1;
    }
    BenchReport report;
    std::printf("# %d clocked 1080p30 UYVY sources in host A; host B receives each at full quality, "
                "%d proxies; %d s measured after %d s\n",
                kSources, kProxies, kMeasureSeconds, kWarmupSeconds);

    std::vector<QProcess *> senders;
    QStringList names;
    for (int i = 0; i < kSources; ++i) {
        QProcess *s = startSender(lab, QStringLiteral("Banc %1").arg(i + 1), lab.environment(0), {});
        if (!s) {
            std::fprintf(stderr, "error: sender %d did not start\n", i + 1);
            return 1;
        }
        senders.push_back(s);
        names << QStringLiteral("HOSTA (Banc %1)").arg(i + 1);
    }

    // Discovery: a fresh finder in host B until it lists all of them.
    QElapsedTimer discovery;
    // Started when all eight senders are ready, so the figure covers a new finder's start and
    // search but not the launch of the sources.
    discovery.start();
    QProcess *follower = lab.start(1, probe(), {"--list", "--follow", "--timeout", "20"});
    QStringList found;
    while (found.size() < kSources && follower->waitForReadyRead(20000))
        while (follower->canReadLine()) {
            const QString l = QString::fromUtf8(follower->readLine()).trimmed();
            // 8 is the length of " source=", so what remains is the full name, such as "HOSTA
            // (Banc 3)". A line without that text gives a string that is not among the expected
            // names.
            const QString name = l.mid(l.indexOf(QStringLiteral(" source=")) + 8);
            // Sources from elsewhere are ignored, and a source announced twice counts once;
            // otherwise the loop could end before all eight were seen.
            if (l.startsWith(QLatin1String("added ")) && names.contains(name) && !found.contains(name))
                found << name;
        }
    const double discoverySeconds = double(discovery.elapsed()) / 1000.0;
    follower->kill();
    report.figure("network.discovery.sources", double(found.size()), "sources");
    report.figure("network.discovery.seconds", discoverySeconds, "s");
    if (found.size() < kSources) {
        std::fprintf(stderr, "error: host B found %lld of %d sources\n", qlonglong(found.size()), kSources);
        return 1;
    }

    const QString seconds = QString::number(kWarmupSeconds + kMeasureSeconds + 1);
    std::vector<QProcess *> full, proxies, receivers;
    for (int i = 0; i < kSources; ++i)
        full.push_back(lab.start(1, probe(), {"--source", names[i], "--seconds", seconds, "--timeout", "10"}));
    for (int i = 0; i < kProxies; ++i)
        proxies.push_back(lab.start(
            1, probe(), {"--source", names[i % kSources], "--lowest", "--seconds", seconds, "--timeout", "10"}));
    // The joined list serves the processor time and the waiting; the separate lists keep the
    // results of the two qualities apart.
    receivers = full;
    receivers.insert(receivers.end(), proxies.begin(), proxies.end());

    const Window window = measureWindow(lab, senders, receivers);
    for (QProcess *r : receivers)
        r->waitForFinished(20000);

    // Each result holds the slowest receiver and the sum of all drops of its group, so a single
    // weak stream is enough to miss a target.
    Reception fullResult, proxyResult;
    for (QProcess *r : full)
        fullResult.add(readReception(r));
    for (QProcess *r : proxies)
        proxyResult.add(readReception(r));
    report.figure("network.full.lowest_fps", fullResult.lowestFps, "fps");
    report.figure("network.full.dropped", double(fullResult.dropped), "frames");
    report.figure("network.proxy.lowest_fps", proxyResult.lowestFps, "fps");
    report.figure("network.proxy.dropped", double(proxyResult.dropped), "frames");
    report.figure("network.link.bytes_per_second", window.linkBytes, "B/s");
    report.figure("network.link.gbit_per_second", window.linkBytes * 8 / 1e9, "Gbit/s");
    report.figure("network.cpu.host_a", window.cpuA, "cores");
    report.figure("network.cpu.host_b", window.cpuB, "cores");
    report.target("network.discovery.seconds <= 3", discoverySeconds <= 3.0);
    report.target("network.full.lowest_fps >= 29.5", fullResult.lowestFps >= 29.5);
    report.target("network.proxy.lowest_fps >= 29.5", proxyResult.lowestFps >= 29.5);
    // Drops are judged at full quality only; for the proxies they are just reported.
    report.target("network.full.dropped == 0", fullResult.dropped == 0);
    // The next phase publishes eight sources of its own for each case, and these would otherwise
    // still take processor time in host A.
    for (QProcess *s : senders) {
        s->terminate();
        s->waitForFinished(5000);
    }

    // Host A's link held to 1 Gbit/s; a kernel without the discipline gets the link as it is.
    QByteArray tcOut;
    const int tc = lab.run(
        0, "tc",
        {"qdisc", "add", "dev", lab.device(0), "root", "tbf", "rate", "1gbit", "burst", "1mb", "latency", "50ms"},
        &tcOut, 10000);
    if (tc != 0)
        std::printf("# no token-bucket discipline here (tc: %s): the link is not limited, see link_mbps\n",
                    tcOut.trimmed().constData());
    else
        std::printf("# host A's link limited to 1 Gbit/s (tbf, burst 1 MB, latency 50 ms)\n");
    report.figure("network.link1g.limited", tc == 0 ? 1.0 : 0.0, "");
    // The label, in lower case, becomes part of the figure names, so it has to differ from case to
    // case. The chain stops at the first case whose senders do not start.
    if (!runLinkCase(lab, report, QStringLiteral("Compressed"), QStringLiteral("auto"), 0)
        || !runLinkCase(lab, report, QStringLiteral("Grain"), QStringLiteral("auto"), 4)
        || !runLinkCase(lab, report, QStringLiteral("Raw"), QStringLiteral("raw"), 0))
        return 1;
    return report.finish();
}
