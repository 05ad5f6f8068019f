/*
 * Offers the tiles' loudness as two commands, one that reads it and one that resets it. Reading
 * goes from report() through entry() to measures(), which takes the receiver's current reading and
 * passes each level through measure() for rounding. Resetting takes a tile number, from 1, or
 * covers all tiles when none is given. The handlers keep their own copy of the tile list but share
 * the tiles and the target with the rest of the program.
 */
#include "LoudnessCommands.h"

#include "control/CommandInterpreter.h"
#include "multiviewer/LoudnessTarget.h"
#include "multiviewer/Tile.h"

#include <cmath>

namespace loudnesscommands {

namespace {

// To a tenth, null for none (JSON has no infinity).
QVariant measure(double value)
{
    if (!std::isfinite(value))
        return QVariant::fromValue(nullptr);
    // -23.04 becomes -230.4, then -230, then -23.0. Halves go away from zero: -23.25 gives -23.3.
    return std::round(value * 10.0) / 10.0;
}

QVariantMap entry(Tile *tile)
{
    QVariantMap e = measures(*tile->receiver());
    e.insert({{QStringLiteral("tile"), tile->index() + 1},
              {QStringLiteral("name"), tile->label()},
              {QStringLiteral("source"), tile->sourceName()}});
    return e;
}

// "tile" from `/<tile>` or a first argument; none for every tile.
osc::OscParams tileReading(const QStringList &pieces, const QList<osc::OscArgument> &args)
{
    // A piece of the address wins over an argument: with piece "3" and argument "5" the tile is
    // "3". The value stays text here; reset() checks it.
    osc::OscParams p;
    if (!pieces.isEmpty())
        p[QStringLiteral("tile")] = pieces.at(0);
    else if (!args.isEmpty())
        p[QStringLiteral("tile")] = args.at(0).text;
    return p;
}

QVariantMap reset(const CommandInterpreter::Arguments &args, const QList<Tile *> &tiles)
{
    // The count in this reply covers every tile, those without a source included, unlike the list
    // in report().
    if (!args.has("tile") || args.word("tile") == QLatin1String("all")) {
        for (Tile *tile : tiles)
            tile->receiver()->resetLoudness();
        return CommandInterpreter::success({{QStringLiteral("tiles"), int(tiles.size())}});
    }
    const std::optional<int> number = args.integer("tile");
    // Checked before the access below, since at() needs a position inside the list: tile=3 resets
    // position 2, and tile=0 is refused.
    if (!number || *number < 1 || *number > tiles.size())
        return CommandInterpreter::failure(QStringLiteral("tuile invalide (1–%1)").arg(tiles.size()));
    tiles.at(*number - 1)->receiver()->resetLoudness();
    return CommandInterpreter::success({{QStringLiteral("tile"), *number}});
}

} // namespace

QVariantMap measures(const NdiReceiver &receiver)
{
    const LoudnessMeter::Reading &r = receiver.loudness();
    return {{QStringLiteral("channels"), r.channels},
            {QStringLiteral("momentary_lufs"), measure(r.momentary)},
            {QStringLiteral("short_term_lufs"), measure(r.shortTerm)},
            {QStringLiteral("integrated_lufs"), measure(r.integrated)},
            {QStringLiteral("true_peak_dbtp"), measure(r.truePeak)}};
}

QVariantMap report(const QList<Tile *> &tiles, const LoudnessTarget &target)
{
    QVariantList list;
    for (Tile *tile : tiles) {
        // Tiles without a source are left out, so a position in the reply is not a tile number:
        // with sources on tiles 1 and 3 only, the second entry carries "tile" 3.
        if (!tile->sourceName().isEmpty())
            list.append(entry(tile));
    }
    return CommandInterpreter::success({{QStringLiteral("target_lufs"), target.target()},
                                        {QStringLiteral("tolerance_lu"), target.tolerance()},
                                        {QStringLiteral("tiles"), list}});
}

void install(CommandInterpreter &interpreter, const QList<Tile *> &tiles, const LoudnessTarget *target)
{
    // The list is captured by value, so tiles added to the caller's list afterwards are not seen.
    // `target` is captured as a pointer and read at each call: it must not be null, and a changed
    // target shows in the next reply.
    interpreter.addCommand({.name = QStringLiteral("loudness"),
                            .help = QStringLiteral("la sonie de chaque tuile (LUFS, dBTP) et la cible"),
                            .effect = CommandInterpreter::Effect::Reads,
                            .handler = [tiles, target](const CommandInterpreter::Arguments &) {
                                return report(tiles, *target);
                            }});
    interpreter.addCommand(
        {.name = QStringLiteral("loudness/reset"),
         .parameters = QStringLiteral("[tile=1|all]"),
         .help = QStringLiteral("remet à zéro la sonie intégrée et la crête d'une tuile, ou de toutes"),
         .oscForms = {QStringLiteral(" [tuile]"), QStringLiteral("/<tuile>")},
         .oscReading = tileReading,
         .handler = [tiles](const CommandInterpreter::Arguments &args) { return reset(args, tiles); }});
}

} // namespace loudnesscommands
