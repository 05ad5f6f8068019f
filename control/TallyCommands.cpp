#include "TallyCommands.h"

#include "control/CommandInterpreter.h"
#include "multiviewer/Tile.h"
#include "tally/TslParser.h"

#include <optional>

namespace tallycommands {

namespace {

const QStringList kColourNames{QStringLiteral("off"), QStringLiteral("red"), QStringLiteral("green"),
                               QStringLiteral("amber")};

QString name(tally::Colour colour) { return kColourNames.value(int(colour)); }

QVariantMap entry(const Tile *tile)
{
    const TallyState t = tile->tally();
    return {{QStringLiteral("tile"), tile->index() + 1},   {QStringLiteral("tsl_index"), tile->tslIndex()},
            {QStringLiteral("label"), tile->label()},      {QStringLiteral("umd"), tile->umdText()},
            {QStringLiteral("left"), name(t.lit(t.left))}, {QStringLiteral("right"), name(t.lit(t.right))},
            {QStringLiteral("text"), name(t.lit(t.text))}, {QStringLiteral("brightness"), t.brightness},
            {QStringLiteral("program"), t.program()},      {QStringLiteral("preview"), t.preview()}};
}

// A yes/no parameter as the other commands read one.
bool yes(const QString &word)
{
    return word == QLatin1String("1") || word == QLatin1String("true") || word == QLatin1String("on")
           || word == QLatin1String("yes");
}

QVariantMap set(const CommandInterpreter::Arguments &args, const QList<Tile *> &tiles)
{
    const std::optional<int> number = args.integer("tile");
    if (!number || *number < 1 || *number > tiles.size())
        return CommandInterpreter::failure(QStringLiteral("tuile invalide (1–%1)").arg(tiles.size()));
    Tile *tile = tiles.at(*number - 1);

    const char *const lamps[] = {"left", "right", "text"};
    bool statesTally = args.has("program") || args.has("preview") || args.has("brightness");
    for (const char *lamp : lamps)
        statesTally = statesTally || args.has(lamp);
    TallyState t = tile->tally();
    if (statesTally) {
        // The command gives the whole tally: what it leaves out is off.
        t = TallyState();
        const bool program = yes(args.word("program"));
        const bool preview = yes(args.word("preview"));
        t.left = program ? tally::Colour::Red : preview ? tally::Colour::Green : tally::Colour::Off;
        t.right = preview ? tally::Colour::Green : t.left;
        tally::Colour *targets[] = {&t.left, &t.right, &t.text};
        for (int i = 0; i < 3; ++i) {
            if (!args.has(lamps[i]))
                continue;
            const qsizetype colour = kColourNames.indexOf(args.word(lamps[i]));
            if (colour < 0)
                return CommandInterpreter::failure(QStringLiteral("couleur : off | red | green | amber"));
            *targets[i] = tally::Colour(colour);
        }
        if (args.has("brightness")) {
            const std::optional<int> level = args.integer("brightness");
            if (!level || *level < 0 || *level > tally::MaxBrightness)
                return CommandInterpreter::failure(QStringLiteral("luminosité : 0 à 3"));
            t.brightness = *level;
        }
    }
    // Present but empty gives the tile its own label back; absent leaves the label.
    std::optional<QString> umd;
    if (args.has("umd"))
        umd = tsl::cleanText(args.text("umd"));
    tile->setTally(t, umd);
    QVariantMap reply = CommandInterpreter::success();
    reply.insert(QStringLiteral("tile"), entry(tile));
    return reply;
}

} // namespace

QVariantMap report(const QList<Tile *> &tiles)
{
    QVariantList list;
    for (const Tile *tile : tiles)
        list.append(entry(tile));
    QVariantMap reply = CommandInterpreter::success();
    reply.insert(QStringLiteral("tiles"), list);
    return reply;
}

void install(CommandInterpreter &interpreter, const QList<Tile *> &tiles)
{
    interpreter.addCommand({.name = QStringLiteral("tally"),
                            .help = QStringLiteral("le tally et le nom de chaque tuile"),
                            .effect = CommandInterpreter::Effect::Reads,
                            .handler = [tiles](const CommandInterpreter::Arguments &) { return report(tiles); }});
    interpreter.addCommand(
        {.name = QStringLiteral("tally/set"),
         .parameters = QStringLiteral(
             "tile=1[&program=1][&preview=1][&left|right|text=off|red|green|amber][&brightness=0-3][&umd=TEXTE]"),
         .help = QStringLiteral("règle à la main le tally et le nom d'une tuile"),
         .oscForms = {QStringLiteral(" <tuile> [programme 0|1] [aperçu 0|1] [umd]"),
                      QStringLiteral("/<tuile> [programme 0|1] [aperçu 0|1] [umd]")},
         .oscReading = osc::readings::tally,
         .handler = [tiles](const CommandInterpreter::Arguments &args) { return set(args, tiles); }});
}

} // namespace tallycommands
