/*
 * Answers the "wall" command with the state of the tiles at the moment of the request. install()
 * gives the interpreter a handler that calls report(); report() cuts the tile list to the places
 * the layout shows and has entry() turn each remaining tile into one map. Nothing is cached
 * between requests.
 */
#include "WallCommands.h"

#include "control/CommandInterpreter.h"
#include "multiviewer/Tile.h"
#include "multiviewer/TileAlarms.h"
#include "multiviewer/WallLayout.h"

#include <QColor>

namespace wallcommands {

namespace {

// "#rrggbb", or "" for a lamp that is off.
QString lamp(const QColor &colour) { return colour.alpha() == 0 ? QString() : colour.name(QColor::HexRgb); }

QVariantMap entry(Tile *tile)
{
    const TallyState tally = tile->tally();
    QStringList raised;
    QString alarmText;
    // A tile may have no alarms object; its list and text then stay empty, but both keys are still
    // in the reply.
    if (const TileAlarms *alarms = tile->alarms()) {
        for (int k = 0; k < TileAlarms::KindCount; ++k) {
            if (alarms->isRaised(TileAlarms::Kind(k)))
                raised.append(TileAlarms::id(TileAlarms::Kind(k)));
        }
        alarmText = alarms->text();
    }
    return {{QStringLiteral("tile"), tile->index() + 1},
            {QStringLiteral("name"), tile->wallLabel()},
            {QStringLiteral("source"), tile->sourceName()},
            {QStringLiteral("connected"), tile->receiver()->connected()},
            {QStringLiteral("program"), tally.program()},
            {QStringLiteral("preview"), tally.preview()},
            {QStringLiteral("tally_left"), lamp(tile->tallyLeft())},
            {QStringLiteral("tally_right"), lamp(tile->tallyRight())},
            {QStringLiteral("alarms"), raised},
            {QStringLiteral("alarm_text"), alarmText}};
}

} // namespace

QVariantMap report(const WallLayout &layout, const QList<Tile *> &tiles)
{
    QVariantList list;
    // The smaller count wins, which keeps tiles.at(i) in range: 9 visible places and 16 tiles give
    // the first 9, 16 places and 9 tiles give 9.
    const int shown = std::min(layout.visibleCount(), int(tiles.size()));
    for (int i = 0; i < shown; ++i)
        list.append(entry(tiles.at(i)));
    return CommandInterpreter::success({{QStringLiteral("cols"), layout.cols()},
                                        {QStringLiteral("rows"), layout.rows()},
                                        {QStringLiteral("tiles"), list}});
}

// The handler keeps the layout's pointer but its own copy of the tile list: a layout change shows
// in the next reply, a later change to the caller's list does not.
void install(CommandInterpreter &interpreter, const WallLayout *layout, const QList<Tile *> &tiles)
{
    interpreter.addCommand(
        {.name = QStringLiteral("wall"),
         .help = QStringLiteral("les tuiles du mur à leur place : nom, source, réception, tally et alarmes"),
         .effect = CommandInterpreter::Effect::Reads,
         .handler = [layout, tiles](const CommandInterpreter::Arguments &) { return report(*layout, tiles); }});
}

} // namespace wallcommands
