/*
 * Registers one remote command whose read form returns the current set-up and whose body form
 * loads a new one, both by way of the ShowApplier.
 */
#include "ShowCommands.h"

#include "control/CommandInterpreter.h"
#include "show/ShowApplier.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace showcommands {

void install(CommandInterpreter &interpreter, ShowApplier &shows)
{
    interpreter.addCommand(
        {.name = QStringLiteral("show"),
         .help = QStringLiteral("le spectacle entier (sans la clé d'accès) ; en POST, charge celui du corps"),
         .effect = CommandInterpreter::Effect::Reads,
         .handler =
             [&shows](const CommandInterpreter::Arguments &) {
                 // Parsing the bytes back puts the document's own members at the top level of the
                 // answer, instead of one long text.
                 return CommandInterpreter::success(
                     QJsonDocument::fromJson(shows.capture().toJson()).object().toVariantMap());
             },
         .bodyHandler =
             [&shows](const CommandInterpreter::Arguments &args) {
                 QString error;
                 const std::optional<QStringList> changes = shows.load(args.body(), &error);
                 // Only an empty optional is a refusal; an empty list means that the show was
                 // loaded and changed nothing.
                 if (!changes)
                     return CommandInterpreter::failure(QStringLiteral("spectacle refusé : ") + error);
                 return CommandInterpreter::success({{QStringLiteral("changes"), *changes}});
             },
         .bodyHelp = QStringLiteral("(corps : le document)")});
}

} // namespace showcommands
