#pragma once

#include <QList>
#include <QVariantMap>

class CommandInterpreter;
class Tile;
class WallLayout;

// The remote command "wall": the tiles on the wall now, in their places, each
// with its name, its source, whether it receives, its tally and its raised
// alarms; what the web panel draws its grid of pictures from. Read only.
namespace wallcommands {

/// Adds the command; the layout and the tiles outlive the interpreter.
void install(CommandInterpreter &interpreter, const WallLayout *layout, const QList<Tile *> &tiles);

/// The "wall" reply.
QVariantMap report(const WallLayout &layout, const QList<Tile *> &tiles);

} // namespace wallcommands
