/*
 * Answers one command with a page of measurements in the Prometheus text format. page() fills a
 * fresh MetricsText from the wall's tiles, then from the router if the interpreter has one, then
 * from the process itself, and returns its text. In each part a family must be declared before its
 * samples are added, because MetricsText drops a sample whose family it does not know. The values
 * are read when the page is asked for; only the start time is kept between calls.
 */
#include "MetricsCommands.h"

#include "control/CommandInterpreter.h"
#include "control/MetricsText.h"
#include "multiviewer/Tile.h"
#include "multiviewer/TileAlarms.h"
#include "ndi/NdiApi.h"
#include "ndi/NdiReceiver.h"
#include "router/RouterEngine.h"
#include "router/RouterOutput.h"

#include <QFile>

#include <chrono>
#include <cmath>
#include <iterator>
#include <utility>
#include <unistd.h>

namespace metricscommands {

namespace {

using Type = MetricsText::Type;
using Labels = MetricsText::Labels;

// The process's start, near enough: when the program's static data is set up.
const std::chrono::steady_clock::time_point kStarted = std::chrono::steady_clock::now();

// One receiver's families under `prefix` ("halvaro_tile"): a missing receiver
// is not connected and counts nothing.
void declareReception(MetricsText &m, const QByteArray &prefix, const QString &what)
{
    // The suffixes here and in reception() must stay the same, and both must be called with the
    // same prefix: a name that differs makes its samples vanish without an error.
    m.family(prefix + "_connected", Type::Gauge, what + QStringLiteral(" : connecté à sa source (1) ou non (0)"));
    m.family(prefix + "_frames_received_total", Type::Counter, what + QStringLiteral(" : images reçues"));
    m.family(prefix + "_frames_dropped_total", Type::Counter, what + QStringLiteral(" : images perdues"));
    m.family(prefix + "_frame_rate", Type::Gauge, what + QStringLiteral(" : images par seconde reçues"));
    m.family(prefix + "_received_bytes_total", Type::Counter,
             what + QStringLiteral(" : octets reçus du réseau, quand le runtime le dit"));
}

void reception(MetricsText &m, const QByteArray &prefix, const Labels &labels, const NdiReceiver *receiver)
{
    // Without a receiver the samples are still written, so the series does not break off when a
    // source goes away; it reads 0 instead.
    const NdiReceiver::Counts counts = receiver ? receiver->counts() : NdiReceiver::Counts{};
    m.sample(prefix + "_connected", labels, receiver && receiver->connected() ? 1 : 0);
    m.sample(prefix + "_frames_received_total", labels, double(counts.framesReceived));
    m.sample(prefix + "_frames_dropped_total", labels, double(counts.framesDropped));
    m.sample(prefix + "_frame_rate", labels, receiver ? receiver->fps() : 0.0);
    // A negative count stands for "not known". Leaving the sample out keeps that apart from a true
    // count of 0 bytes.
    if (counts.bytes >= 0)
        m.sample(prefix + "_received_bytes_total", labels, double(counts.bytes));
}

// A field of /proc/self/status in its first unit ("VmRSS:" in kB), or -1.
qint64 procStatus(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A few kilobytes, of a size the file does not tell: read to its end, bounded.
    const QByteArray text = status.read(64 * 1024);
    // For "VmRSS:" the line "VmRSS:   51200 kB" is cut to "51200 kB", then to "51200", and gives
    // 51200. The colon belongs in `field`, so that a longer name with the same beginning does not
    // match.
    for (const QByteArray &line : text.split('\n')) {
        if (line.startsWith(field)) {
            bool ok = false;
            const qint64 value = line.mid(field.size()).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? value : -1;
        }
    }
    return -1;
}

void tilesPage(MetricsText &m, const QList<Tile *> &tiles)
{
    // Leaves before any declaration, so a page without a wall does not show empty tile families.
    if (tiles.isEmpty())
        return;
    declareReception(m, "halvaro_tile", QStringLiteral("Tuile du mur"));
    m.family("halvaro_tile_alarm", Type::Gauge,
             QStringLiteral("Tuile du mur : alarme levée (1) ou non (0), par sorte"));
    // Loudness: a sample only while there is a measure (none below the gate).
    const std::pair<const char *, QString> loudness[] = {
        {"halvaro_tile_loudness_momentary_lufs", QStringLiteral("Tuile du mur : sonie momentanée (400 ms), LUFS")},
        {"halvaro_tile_loudness_short_term_lufs", QStringLiteral("Tuile du mur : sonie à court terme (3 s), LUFS")},
        {"halvaro_tile_loudness_integrated_lufs",
         QStringLiteral("Tuile du mur : sonie intégrée depuis la remise à zéro, LUFS")},
        {"halvaro_tile_true_peak_dbtp", QStringLiteral("Tuile du mur : crête vraie depuis la remise à zéro, dBTP")}};
    // Declared once here, ahead of the loop, and even if no tile has a measure at the moment.
    for (const auto &[name, help] : loudness)
        m.family(name, Type::Gauge, help);
    m.family("halvaro_tile_av_offset_ms", Type::Gauge,
             QStringLiteral("Tuile du mur : retard du son sur l'image d'une mire, en ms (négatif : en avance), "
                            "quand la tuile le mesure"));
    for (Tile *tile : tiles) {
        // Prometheus tells series apart by their labels, so a tile that changes source starts a
        // new series rather than continuing the old one.
        const Labels labels{{"tile", QString::number(tile->index() + 1)}, {"source", tile->sourceName()}};
        reception(m, "halvaro_tile", labels, tile->receiver());
        // No sample while the offset is unknown: a 0 would read as sound and picture in perfect
        // step.
        if (const NdiReceiver *receiver = tile->receiver(); receiver && receiver->syncKnown())
            m.sample("halvaro_tile_av_offset_ms", labels, receiver->avOffsetMs());
        const TileAlarms *alarms = tile->alarms();
        // Each kind gets a sample even when it is not raised, so an alarm shows as a change from 0
        // to 1 and not as a series that appears. A tile without alarms reads 0 for every kind.
        for (int k = 0; k < TileAlarms::KindCount; ++k) {
            // A fresh copy for each kind; appending to `labels` itself would pile up one "kind"
            // after another and spoil the samples that follow.
            Labels kind = labels;
            kind.append({"kind", TileAlarms::id(TileAlarms::Kind(k))});
            m.sample("halvaro_tile_alarm", kind, alarms && alarms->isRaised(TileAlarms::Kind(k)) ? 1 : 0);
        }
        const LoudnessMeter::Reading &r = tile->receiver()->loudness();
        // Same order as `loudness` above: the index alone ties a value to its family, so a measure
        // added or moved in one must be added or moved in the other.
        const double values[] = {r.momentary, r.shortTerm, r.integrated, r.truePeak};
        for (size_t i = 0; i < std::size(values); ++i) {
            if (std::isfinite(values[i]))
                m.sample(loudness[i].first, labels, values[i]);
        }
    }
}

void routerPage(MetricsText &m, const RouterEngine &router)
{
    declareReception(m, "halvaro_input", QStringLiteral("Entrée du routeur"));
    // Inputs have no number; the source name is their only label and tells them apart.
    for (const QString &input : router.inputs())
        reception(m, "halvaro_input", {{"source", input}}, router.receiverFor(input));

    declareReception(m, "halvaro_output", QStringLiteral("Sortie du routeur, réception de sa source"));
    m.family("halvaro_output_enabled", Type::Gauge, QStringLiteral("Sortie du routeur : activée (1) ou non (0)"));
    m.family("halvaro_output_live", Type::Gauge,
             QStringLiteral("Sortie du routeur : publie les images de sa source (1) ou non (0)"));
    m.family("halvaro_output_fallback", Type::Gauge,
             QStringLiteral("Sortie du routeur : publie son image de secours (1) ou non (0)"));
    m.family("halvaro_output_receivers", Type::Gauge, QStringLiteral("Sortie du routeur : récepteurs connectés"));
    for (int i = 0; i < router.outputCount(); ++i) {
        const RouterOutput *output = router.outputAt(i);
        if (!output)
            continue;
        // The number comes from the position and not from a count of what was written: if the
        // second output is missing, the third is still labelled "3".
        const Labels labels{{"output", QString::number(i + 1)}, {"name", output->name()}, {"source", output->source()}};
        reception(m, "halvaro_output", labels, output->receiver());
        m.sample("halvaro_output_enabled", labels, output->enabled() ? 1 : 0);
        m.sample("halvaro_output_live", labels, output->live() ? 1 : 0);
        m.sample("halvaro_output_fallback", labels, output->inFallback() ? 1 : 0);
        // A number of receivers that is not known is written as 0, so here 0 can mean either none
        // or unknown.
        m.sample("halvaro_output_receivers", labels, output->receiverConnections().value_or(0));
    }
}

void processPage(MetricsText &m)
{
    // The steady clock does not follow changes of the system time, so the uptime cannot jump or
    // run backwards.
    const std::chrono::duration<double> up = std::chrono::steady_clock::now() - kStarted;
    m.family("halvaro_uptime_seconds", Type::Gauge, QStringLiteral("Secondes depuis le démarrage du programme"));
    m.sample("halvaro_uptime_seconds", {}, up.count());
    const ndi::RuntimeInfo &runtime = ndi::runtimeInfo();
    m.family("halvaro_ndi_runtime_info", Type::Gauge,
             QStringLiteral("Runtime NDI en service : le sien (own) ou celui du fabricant (vendor)"));
    // The value is a constant 1; the information is in the labels, as is usual for Prometheus
    // "info" metrics.
    m.sample("halvaro_ndi_runtime_info",
             {{"runtime", runtime.vendor ? QStringLiteral("vendor") : QStringLiteral("own")},
              {"version", QString::fromStdString(runtime.version)}},
             1);
    // The kernel's kB is 1024 bytes: 51200 becomes 52428800. When the field cannot be read the
    // whole family is left out, declaration included.
    if (const qint64 rss = procStatus("VmRSS:"); rss >= 0) {
        m.family("halvaro_resident_memory_bytes", Type::Gauge, QStringLiteral("Mémoire résidente du programme"));
        m.sample("halvaro_resident_memory_bytes", {}, double(rss) * 1024.0);
    }
    // This line of the status is a bare count, so nothing is converted.
    if (const qint64 threads = procStatus("Threads:"); threads >= 0) {
        m.family("halvaro_threads", Type::Gauge, QStringLiteral("Fils d'exécution du programme"));
        m.sample("halvaro_threads", {}, double(threads));
    }
}

} // namespace

QByteArray page(const CommandInterpreter &interpreter, const QList<Tile *> &tiles)
{
    MetricsText m;
    tilesPage(m, tiles);
    // Asked for at each page, so a router handed to the interpreter after install() appears from
    // the next page on.
    if (interpreter.router())
        routerPage(m, *interpreter.router());
    processPage(m);
    return m.text();
}

void install(CommandInterpreter &interpreter, const QList<Tile *> &tiles)
{
    // The handler calls back into the interpreter through this pointer, so the interpreter must
    // stay alive, and at the same address, for as long as the command can run.
    const CommandInterpreter *self = &interpreter;
    interpreter.addCommand(
        {.name = QStringLiteral("metrics"),
         .help = QStringLiteral("l'état des tuiles, des entrées et sorties du routeur et du programme, au format "
                                "texte de Prometheus (aussi en GET /metrics)"),
         .effect = CommandInterpreter::Effect::Reads,
         .handler = [self, tiles](const CommandInterpreter::Arguments &) {
             return CommandInterpreter::document(MetricsText::contentType(), page(*self, tiles));
         }});
}

} // namespace metricscommands
