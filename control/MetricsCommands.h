#pragma once

#include <QByteArray>
#include <QList>

class CommandInterpreter;
class Tile;

// The remote command "metrics", also at GET /metrics: the health of every wall
// tile, router input and router output, and of the process, as a Prometheus
// scrape reads it. Read only.
namespace metricscommands {

/// Adds (or replaces) the command; `tiles` are the wall's, none for the
/// router without a window.
void install(CommandInterpreter &interpreter, const QList<Tile *> &tiles = {});

/// The page the command answers.
QByteArray page(const CommandInterpreter &interpreter, const QList<Tile *> &tiles);

} // namespace metricscommands
