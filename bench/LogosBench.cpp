// halvaro-bench logos: what making a 6000 × 4000 logo's white background
// transparent costs, step by step, against one plain pass over the same pixels,
// and how long the GUI thread's event loop then goes without running.
#include "BenchReport.h"
#include "Subcommands.h"

#include "branding/Logos.h"
#include "branding/TransparentLogos.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Each call of `step` is timed by itself and the middle of the sorted times is returned, so one
// slow run does not shift the figure. With an even number of runs it is the upper of the two
// middle values: for 4 runs, index 2, the third smallest. `runs` must be at least 1, since an
// empty vector has no element 0 to return.
double medianMs(int runs, const std::function<void()> &step)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        step();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// A dark ring with white inside on a white page, light grain in the background:
// nearly every pixel is a candidate and the fill visits 23 million of them.
QImage bigLogo(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(20, 40, 90), h / 20));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(w * 0.3, h * 0.2, w * 0.4, h * 0.6));
    // Painting ends before the pixels are written directly: scanLine() may detach the image, which
    // must not happen under an active painter.
    p.end();
    // Every 7th row gets a grain pixel in every 11th column, and the first column shifts with the
    // row: 0 for y = 0, 91 % 11 = 3 for y = 7, 182 % 11 = 6 for y = 14. The test on red leaves the
    // ring's dark pixels as painted.
    for (int y = 0; y < h; y += 7) {
        QRgb *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = (y * 13) % 11; x < w; x += 11) {
            if (qRed(line[x]) == 255)
                line[x] = qRgb(235, 240, 250);
        }
    }
    return image;
}

// The longest time the event loop went without running a 1 ms timer from the
// moment `begin` is called until `done` holds (and the tick after it), in ms.
double longestStall(const std::function<void()> &begin, const std::function<bool()> &done)
{
    QEventLoop loop;
    QTimer tick;
    tick.setInterval(1);
    auto last = Clock::now();
    double longest = 0;
    // The gap is updated before `done` is asked, so the tick that ends the loop counts too. There
    // is no time limit: `done` has to come true at some tick or the call does not return.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        if (done())
            loop.quit();
    });
    // `begin` runs from inside the loop, with the timer started and `last` just set. If it blocks,
    // the first tick comes after it returns and sees its whole duration as one gap.
    QTimer::singleShot(0, &loop, [&] {
        tick.start();
        last = Clock::now();
        begin();
    });
    loop.exec();
    return longest;
}

// Takes a copy, so the caller's samples keep their order. Like medianMs, it needs at least one
// value and returns the upper middle for an even count.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int runLogosBench(int argc, char **argv)
{
    // Qt is shown the program name alone; the run count in argv[1] is read below.
    int qtArgc = 1;
    // The platform plugin is chosen when the application object is built, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(qtArgc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Halvaro-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("logos"));
    // Text that is not a number gives 0 from atoi and is raised to 1, which keeps both median
    // functions off an empty vector.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    QTemporaryDir dir;
    // Set before logos::directory() is first called, so that data and settings paths taken from
    // these variables fall inside the temporary directory.
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());

    BenchReport report;
    const int w = 6000;
    const int h = 4000;
    const QImage source = bigLogo(w, h);
    const QString path = dir.filePath(QStringLiteral("logo.png"));
    source.save(path);

    // Reference: one read of every pixel through its scan line.
    quint64 sink = 0;
    // The results of the timed steps go into `sink`, which is printed at the end, so that the
    // compiler cannot drop the loops as unused.
    const double pass = medianMs(runs, [&] {
        for (int y = 0; y < h; ++y) {
            const QRgb *line = reinterpret_cast<const QRgb *>(source.constScanLine(y));
            for (int x = 0; x < w; ++x)
                sink += unsigned(std::min({qRed(line[x]), qGreen(line[x]), qBlue(line[x])}));
        }
    });
    const double decode = medianMs(runs, [&] { sink += logos::readImage(path).width(); });
    QImage filled;
    // The fill works in place, so each run needs a fresh copy that still has its white background.
    // The copy's own cost is timed next and subtracted later. `filled` keeps the last result for
    // the two encoding steps.
    const double fill = medianMs(runs, [&] {
        filled = source.copy();
        logos::clearBorderBackground(filled);
    });
    const double copy = medianMs(runs, [&] { sink += source.copy().width(); });
    const double encode = medianMs(runs, [&] {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        QImageWriter writer(&out, "png");
        // For Qt's PNG writer a higher quality means less compression, so 80 trades file size for
        // speed. Writing to a QBuffer keeps the disk out of the figure.
        writer.setQuality(80);
        writer.write(filled);
        sink += out.size();
    });
    const double encodeDefault = medianMs(1, [&] {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        filled.save(&out, "png");
        sink += out.size();
    });
    const QUrl url = QUrl::fromLocalFile(path);
    const QString output = QDir(logos::directory()).filePath(QStringLiteral("company_transparent.png"));
    // QSaveFile does not create missing directories.
    QDir().mkpath(logos::directory());
    const std::atomic<bool> never{false};
    // What the window waited for when the copy was made on the GUI thread.
    const double whole = medianMs(runs, [&] {
        QSaveFile file(output);
        file.open(QIODevice::WriteOnly);
        // commit() is reached when the writing succeeded; otherwise the QSaveFile is discarded and
        // an existing file at `output` stays as it was.
        sink += logos::writeTransparent(path, file, never) && file.commit();
    });

    // The event loop's longest pause: idle, with the copy made on the GUI thread,
    // and with the copy made on a worker until the transparent URL is shown.
    std::vector<double> idle;
    std::vector<double> blocking;
    std::vector<double> worker;
    std::vector<double> shownAfter;
    TransparentLogos shown;
    bool ready = false;
    QObject::connect(&shown, &TransparentLogos::treated, [&ready] { ready = true; });
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        // The baseline: nothing is started and the loop runs for half a second, which shows the
        // timer's own irregularity.
        idle.push_back(longestStall([] {}, [&] { return Clock::now() - t0 > std::chrono::milliseconds(500); }));
        // `done` holds at the first tick, so the result is the time from the start of the writing
        // to that tick.
        blocking.push_back(longestStall(
            [&] {
                QSaveFile file(output);
                file.open(QIODevice::WriteOnly);
                sink += logos::writeTransparent(path, file, never) && file.commit();
            },
            [] { return true; }));
        // The direct write above has just left a copy in place. Without removing it, displayLogo
        // could reuse it and no worker would be timed. `ready` is still true from the previous
        // round and would end the loop at once.
        QFile::remove(output);
        ready = false;
        Clock::time_point asked;
        worker.push_back(longestStall(
            [&] {
                asked = Clock::now();
                sink += shown.displayLogo(url, true, QStringLiteral("company")).query().size();
            },
            [&ready] { return ready; }));
        // Includes the wait for the tick that notices `ready`, so it can exceed the signal's own
        // delay by about a timer interval.
        shownAfter.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    }
    // Depends on the loop above: the last round waited for `treated`, so the same request now
    // finds its copy already made.
    const double cached =
        medianMs(runs, [&] { sink += shown.displayLogo(url, true, QStringLiteral("company")).query().size(); });

    // The largest logo still made at once, on the GUI thread.
    const int side = 500;
    const QString smallPath = dir.filePath(QStringLiteral("small.png"));
    bigLogo(side, side).save(smallPath);
    const QUrl smallUrl = QUrl::fromLocalFile(smallPath);
    const double immediate = medianMs(runs, [&] {
        // Removed inside the timed step so that each run makes the copy again; the removal is part
        // of the figure.
        QFile::remove(QDir(logos::directory()).filePath(QStringLiteral("client_transparent.png")));
        sink += shown.displayLogo(smallUrl, true, QStringLiteral("client")).query().size();
    });
    // A difference of two medians: with 60 ms for copy and fill together and 10 ms for the copy,
    // the fill is given 50 ms.
    const double fillOnly = fill - copy;

    report.figure("logos.pixels", double(w) * h, "pixels");
    report.figure("logos.reference.pixel_pass", pass, "ms");
    report.figure("logos.decode_png", decode, "ms");
    report.figure("logos.flood_fill", fillOnly, "ms");
    report.figure("logos.encode_png_fast", encode, "ms");
    report.figure("logos.encode_png_default", encodeDefault, "ms");
    report.figure("logos.regeneration", whole, "ms");
    report.figure("logos.display_logo_current", cached, "ms");
    report.figure("logos.gui_stall.idle", median(idle), "ms");
    report.figure("logos.gui_stall.on_gui_thread", median(blocking), "ms");
    report.figure("logos.gui_stall.on_worker", median(worker), "ms");
    report.figure("logos.worker.shown_after", median(shownAfter), "ms");
    report.figure("logos.immediate_500x500", immediate, "ms");
    report.figure("logos.flood_fill_to_pixel_pass", pass > 0 ? fillOnly / pass : 0, "ratio");
    report.figure("logos.flood_fill_to_decode", decode > 0 ? fillOnly / decode : 0, "ratio");
    report.target("flood fill costs less than decoding the logo", fillOnly < decode);
    report.target("current copy reused in < 1 % of a regeneration", cached < whole / 100);
    // 2 % as a division: a regeneration of 800 ms allows a median pause below 16 ms.
    report.target("GUI thread pauses < 2 % of a regeneration while a worker makes the copy",
                  median(worker) < whole / 50);
    std::fprintf(stderr, "(%llu)\n", static_cast<unsigned long long>(sink & 1));
    return report.finish();
}
