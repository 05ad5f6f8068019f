#pragma once

#include <QList>
#include <QVariantMap>

class CommandInterpreter;
class LoudnessTarget;
class NdiReceiver;
class Tile;

// The remote commands on the tiles' loudness: "loudness" reads each tile's
// measures and the target, "loudness/reset" starts the integrated loudness
// and the highest true peak again, of one tile or of every tile.
namespace loudnesscommands {

/// Adds the commands to `interpreter`; the tiles and the target outlive it.
void install(CommandInterpreter &interpreter, const QList<Tile *> &tiles, const LoudnessTarget *target);

/// The "loudness" reply: the tiles with a source, each measure null while there is none.
QVariantMap report(const QList<Tile *> &tiles, const LoudnessTarget &target);

/// One receiver's measures as the replies give them: "channels",
/// "momentary_lufs", "short_term_lufs", "integrated_lufs", "true_peak_dbtp".
QVariantMap measures(const NdiReceiver &receiver);

} // namespace loudnesscommands
