// halvaro-bench settings: what one settings write costs the thread that makes
// it (the GUI thread, for every switch and slider), in a store the size of a
// full wall and router (16 tiles, 16 outputs, scenes), beside the cost of
// rewriting the file on that thread (a QSettings per write, as the store did
// before it had a writer thread of its own), and of appending the same change
// to a file with one write(), the least a write that survives the process
// being killed must do.
#include "BenchReport.h"
#include "Subcommands.h"

#include "settings/ApplicationIdentity.h"
#include "settings/SettingsTable.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size() - 1) + 0.5))];
}

// A store as a full show leaves it: every tile and output written once.
void fillStore()
{
    namespace st = settingstable;
    for (int i = 0; i < 16; ++i) {
        const QString n = QString::number(i);
        st::tile::source.write(QStringLiteral("REGIE (Caméra %1)").arg(i + 1), n);
        st::tile::alias.write(QStringLiteral("Cam %1").arg(i + 1), n);
        st::tile::clock.write(i % 3 == 0, n);
        st::tile::overlays.write(i % 31, n);
        st::tile::tslIndex.write(i + 1, n);
        st::tile::alarmLost.write(true, n);
        st::output::name.write(QStringLiteral("Sortie %1").arg(i + 1), n);
        st::output::source.write(QStringLiteral("REGIE (Caméra %1)").arg(16 - i), n);
        st::output::on.write(true, n);
        st::output::fbMode.write(QStringLiteral("bars"), n);
    }
    st::router::scenes.write(QByteArray(4000, 'x'));
    st::grid::cols.write(4);
    st::grid::rows.write(4);
}

struct Cost
{
    double medianMs;
    double p95Ms;
    double cpuMs;
};

template<typename Write>
Cost measure(int writes, Write write)
{
    std::vector<double> wall;
    wall.reserve(size_t(writes));
    const double cpu0 = threadCpuMs();
    for (int i = 0; i < writes; ++i) {
        const auto t0 = Clock::now();
        write(i);
        wall.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return {percentile(wall, 0.5), percentile(wall, 0.95), (threadCpuMs() - cpu0) / writes};
}

} // namespace

int runSettingsBench(int argc, char **argv)
{
    int writes = 400;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--writes") == 0 && i + 1 < argc)
            writes = std::max(10, std::atoi(argv[++i]));
    }
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
    int qtArgc = 1;
    QCoreApplication app(qtArgc, argv);
    applyApplicationIdentity();
    BenchReport report;
    fillStore();
    SettingsStore::flush();
    std::printf("# store %s, %lld bytes\n", qPrintable(SettingsStore::fileName()),
                static_cast<long long>(QFile(SettingsStore::fileName()).size()));

    // A slider dragged over a tile's clock: one key, a new value each time.
    const Cost store = measure(writes, [](int i) {
        settingstable::tile::clockScale.write(0.2 + 0.001 * (i % 500), QStringLiteral("3"));
    });

    // The same change written by QSettings on the calling thread.
    SettingsStore::flush();
    const Cost direct = measure(writes, [](int i) {
        QSettings().setValue(QStringLiteral("slots/3/clockScale"), 0.2 + 0.001 * (i % 500));
    });
    SettingsStore::flush();

    // The same change as one record appended to a file.
    const QByteArray journal = QFile::encodeName(dir.filePath(QStringLiteral("journal")));
    const int fd = ::open(journal.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("journal");
        return 1;
    }
    size_t sink = 0;
    const Cost append = measure(writes, [fd, &sink](int i) {
        QByteArray record;
        QDataStream out(&record, QIODevice::WriteOnly);
        out << quint8(1) << QStringLiteral("slots/3/clockScale") << QVariant(0.2 + 0.001 * (i % 500));
        sink += size_t(::write(fd, record.constData(), size_t(record.size())));
    });
    ::close(fd);

    report.figure("settings.writes", writes, "writes");
    report.figure("settings.store_write.median", store.medianMs, "ms");
    report.figure("settings.store_write.p95", store.p95Ms, "ms");
    report.figure("settings.store_write.cpu", store.cpuMs, "ms");
    report.figure("settings.qsettings_write.median", direct.medianMs, "ms");
    report.figure("settings.qsettings_write.p95", direct.p95Ms, "ms");
    report.figure("settings.qsettings_write.cpu", direct.cpuMs, "ms");
    report.figure("settings.journal_append.median", append.medianMs, "ms");
    report.figure("settings.journal_append.p95", append.p95Ms, "ms");
    report.figure("settings.journal_append.cpu", append.cpuMs, "ms");
    report.figure("settings.store_to_append.median", append.medianMs > 0 ? store.medianMs / append.medianMs : 0,
                  "ratio");
    report.figure("settings.store_to_qsettings.median", direct.medianMs > 0 ? store.medianMs / direct.medianMs : 0,
                  "ratio");
    report.figure("settings.store_to_qsettings.p95", direct.p95Ms > 0 ? store.p95Ms / direct.p95Ms : 0, "ratio");
    report.figure("settings.store_to_append.cpu", append.cpuMs > 0 ? store.cpuMs / append.cpuMs : 0, "ratio");
    std::fprintf(stderr, "(%zu)\n", sink & 1);
    return report.finish();
}
