#pragma once

#include <QList>
#include <QVariantMap>

class CommandInterpreter;
class Tile;

// The remote command "audio": what each tile measures of its source's sound,
// the lip sync of a test pattern among it. Read only; apart from the router's
// state document, which it leaves as it is.
namespace audiocommands {

/// Adds the command to `interpreter`; the tiles outlive it.
void install(CommandInterpreter &interpreter, const QList<Tile *> &tiles);

/// The "audio" reply: "tiles", one entry per tile in order; "av_offset_ms"
/// (sound against picture, positive when late) is null while not known.
QVariantMap report(const QList<Tile *> &tiles);

} // namespace audiocommands
