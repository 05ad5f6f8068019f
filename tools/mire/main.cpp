// halvaro-mire: publishes one test pattern as an NDI source, without any
// window, using the application's own generator.
#include "app/PlainLog.h"
#include "generators/PatternGenerator.h"
#include "ndi/NdiApi.h"
#include "picture/Formats.h"
#include "picture/Patterns.h"
#include "settings/ApplicationIdentity.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QTimer>

#include <cmath>
#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void onSignal(int) { g_interrupted = 1; }

const char *const kPatternKeys[patterns::KindCount] = {"bars", "grid", "ramp", "white", "grey", "black", "clock"};

// An index into a table given as one of its names or as its position. The names
// win: a rate is named by a number ("25") that is also a possible position.
int lookup(const QString &text, const QStringList &names)
{
    if (const int named = int(names.indexOf(text)); named >= 0)
        return named;
    bool isNumber = false;
    const int index = text.toInt(&isNumber);
    if (isNumber)
        return index >= 0 && index < names.size() ? index : -1;
    return -1;
}

// A rate as listed, as its value ("25.0", "59.940") or as a fraction ("30000/1001").
int rateIndex(const QString &text, const QStringList &names)
{
    const int listed = lookup(text, names);
    if (listed >= 0)
        return listed;
    const QStringList parts = text.split(QLatin1Char('/'));
    bool ok = parts.size() <= 2;
    double value = ok ? parts.first().toDouble(&ok) : 0.0;
    if (ok && parts.size() == 2) {
        const double denominator = parts.last().toDouble(&ok);
        ok = ok && denominator > 0;
        value = ok ? value / denominator : 0.0;
    }
    if (!ok)
        return -1;
    for (size_t i = 0; i < formats::rateTable.size(); ++i) {
        const formats::Rate &r = formats::rateTable[i];
        if (std::abs(value - double(r.numerator) / r.denominator) < 0.005)
            return int(i);
    }
    return -1;
}

QStringList patternKeys()
{
    QStringList keys;
    for (const char *key : kPatternKeys)
        keys.append(QLatin1String(key));
    return keys;
}

QStringList resolutionKeys()
{
    QStringList keys;
    for (const formats::Resolution &r : formats::resolutionTable)
        keys.append(QStringLiteral("%1x%2").arg(r.width).arg(r.height));
    return keys;
}

QStringList rateKeys()
{
    QStringList keys;
    for (const formats::Rate &r : formats::rateTable)
        keys.append(r.denominator == 1 ? QString::number(r.numerator)
                                       : QString::number(double(r.numerator) / r.denominator, 'f', 2));
    return keys;
}

int fail(const QString &message)
{
    std::fprintf(stderr, "halvaro-mire: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Always headless: painting needs a GUI application, not a display, and a
    // windowing platform such as xcb takes --name for itself.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    plainlog::install();
    QGuiApplication app(argc, argv);
    applyApplicationIdentity();

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Publishes one test pattern as an NDI source until interrupted or for --seconds.\n"
                       "Prints `running name=...` once started, `tally program=0|1 preview=0|1` when its\n"
                       "receivers' tally changes (a red or green corner in the picture), `frames=N` at the end."));
    parser.addHelpOption();
    const QCommandLineOption name({"n", "name"}, "Source name (default \"Mire 1\").", "text", "Mire 1");
    const QCommandLineOption pattern(
        {"p", "pattern"}, "Pattern: " + patternKeys().join(", ") + ", or its index (default bars).", "pattern", "bars");
    const QCommandLineOption resolution(
        {"r", "resolution"}, "Picture size: " + resolutionKeys().join(", ") + ", or its index (default 1920x1080).",
        "size", "1920x1080");
    const QCommandLineOption rate({"f", "rate"},
                                  "Frame rate: " + rateKeys().join(", ")
                                      + ", as a fraction (30000/1001), or its index (default 30).",
                                  "rate", "30");
    const QCommandLineOption noTone("no-tone", "Silence instead of the 1 kHz tone and the beeps.");
    const QCommandLineOption seconds({"s", "seconds"}, "Stop after this many seconds (0: run until interrupted).",
                                     "seconds", "0");
    parser.addOptions({name, pattern, resolution, rate, noTone, seconds});
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: ") + parser.positionalArguments().first());

    const int patternIndex = lookup(parser.value(pattern), patternKeys());
    if (patternIndex < 0)
        return fail(QStringLiteral("unknown pattern: ") + parser.value(pattern));
    QString size = parser.value(resolution);
    size.replace(QChar(0x00D7), QLatin1Char('x'));
    const int resolutionIndex = lookup(size, resolutionKeys());
    if (resolutionIndex < 0)
        return fail(QStringLiteral("unknown resolution: ") + parser.value(resolution));
    const int rateChoice = rateIndex(parser.value(rate), rateKeys());
    if (rateChoice < 0)
        return fail(QStringLiteral("unknown rate: ") + parser.value(rate));
    bool ok = false;
    const double duration = parser.value(seconds).toDouble(&ok);
    if (!ok || !(duration >= 0) || duration > 1e6)
        return fail(QStringLiteral("invalid number of seconds: ") + parser.value(seconds));
    if (parser.value(name).isEmpty())
        return fail(QStringLiteral("the name is empty"));

    if (!ndi::initialize())
        return fail(QString::fromStdString(ndi::runtimeInfo().error));

    PatternGenerator generator(parser.value(name));
    generator.setPattern(patternIndex);
    generator.setResolution(resolutionIndex);
    generator.setRate(rateChoice);
    generator.setTone(!parser.isSet(noTone));
    generator.start(QImage(), QImage());
    std::printf("running pattern=%s resolution=%s rate=%s name=%s\n", kPatternKeys[patternIndex],
                qPrintable(resolutionKeys().at(resolutionIndex)), qPrintable(rateKeys().at(rateChoice)),
                generator.name().toUtf8().constData());
    std::fflush(stdout);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QTimer poll;
    int shownTally = 0;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (g_interrupted)
            app.quit();
        const int tally = (generator.onProgram() ? 1 : 0) | (generator.onPreview() ? 2 : 0);
        if (tally != shownTally) {
            shownTally = tally;
            std::printf("tally program=%d preview=%d\n", tally & 1, (tally >> 1) & 1);
            std::fflush(stdout);
        }
    });
    poll.start(50);
    if (duration > 0)
        QTimer::singleShot(int(duration * 1000), &app, &QCoreApplication::quit);
    app.exec();

    generator.stop();
    std::printf("frames=%lld\n", static_cast<long long>(generator.framesSent()));
    return 0;
}
