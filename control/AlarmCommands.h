#pragma once

#include <QVariantMap>

class AlarmLog;
class CommandInterpreter;

// The remote command "alarms": the tiles' alarm events, newest first, and
// what each tile watches for and has raised now. Read only; apart from the
// router's state document, which it leaves as it is.
namespace alarmcommands {

/// Adds the command to `interpreter`; the log outlives it.
void install(CommandInterpreter &interpreter, const AlarmLog *log);

/// The "alarms" reply.
QVariantMap report(const AlarmLog &log);

} // namespace alarmcommands
