#pragma once

class CommandInterpreter;
class ShowApplier;

// The remote command of show files: GET "show" answers the current show (the
// document itself, with "ok"), POST "show" with a document as its body loads
// it and answers the list of changes. No OSC form: a show is too large.
namespace showcommands {

/// Adds the command to `interpreter`; `shows` outlives it.
void install(CommandInterpreter &interpreter, ShowApplier &shows);

} // namespace showcommands
