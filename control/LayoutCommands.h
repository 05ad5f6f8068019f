#pragma once

#include <QVariantMap>

class CommandInterpreter;
class NamedLayouts;

// The remote commands of the multiviewer's named layouts: "layouts" lists
// them, "layout" recalls one by its number (from 1) or its name, as "scene"
// does for the router's scenes.
namespace layoutcommands {

/// Adds both commands to `interpreter`; the layouts outlive it.
void install(CommandInterpreter &interpreter, NamedLayouts &layouts);

/// The "layouts" reply: "layouts", each with its "index" and "name".
QVariantMap list(const NamedLayouts &layouts);

} // namespace layoutcommands
