#pragma once

#include <QList>
#include <QVariantMap>

class CommandInterpreter;
class Tile;

// The remote commands of the tiles' tally: "tally" reports each tile's tally
// and label, "tally/set" sets one tile's by hand, for switchers without TSL.
// Apart from the router's state document, which they leave as it is.
namespace tallycommands {

/// Adds both commands to `interpreter`; the tiles outlive it.
void install(CommandInterpreter &interpreter, const QList<Tile *> &tiles);

/// The "tally" reply: "tiles", one entry per tile in order.
QVariantMap report(const QList<Tile *> &tiles);

} // namespace tallycommands
