#include "LayoutCommands.h"

#include "control/CommandInterpreter.h"
#include "multiviewer/NamedLayouts.h"

namespace layoutcommands {

namespace {

// A valid number wins over a name; then the name, whole (case aside), then
// contained; then a name that is a number in range.
int find(const CommandInterpreter::Arguments &args, const NamedLayouts &layouts)
{
    const QStringList names = layouts.names();
    const auto inRange = [&names](std::optional<int> n) { return n && *n >= 1 && *n <= names.size(); };
    if (const auto index = args.integer("index"); inRange(index))
        return *index - 1;
    if (!args.has("name"))
        return -1;
    const QString wanted = args.text("name").trimmed();
    if (wanted.isEmpty())
        return -1;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).compare(wanted, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names.at(i).contains(wanted, Qt::CaseInsensitive))
            return int(i);
    }
    if (const auto number = CommandInterpreter::parseInt(wanted); inRange(number))
        return *number - 1;
    return -1;
}

} // namespace

QVariantMap list(const NamedLayouts &layouts)
{
    QVariantList entries;
    const QStringList names = layouts.names();
    for (qsizetype i = 0; i < names.size(); ++i)
        entries.append(QVariantMap{{QStringLiteral("index"), int(i) + 1}, {QStringLiteral("name"), names.at(i)}});
    return CommandInterpreter::success({{QStringLiteral("layouts"), entries}});
}

void install(CommandInterpreter &interpreter, NamedLayouts &layouts)
{
    interpreter.addCommand({.name = QStringLiteral("layouts"),
                            .help = QStringLiteral("les dispositions nommées du mur"),
                            .effect = CommandInterpreter::Effect::Reads,
                            .handler = [&layouts](const CommandInterpreter::Arguments &) { return list(layouts); }});
    interpreter.addCommand({.name = QStringLiteral("layout"),
                            .parameters = QStringLiteral("name=NOM ou ?index=1"),
                            .help = QStringLiteral("rappelle une disposition du mur"),
                            .oscForms = {QStringLiteral(" <nom|n°>"), QStringLiteral("/<n°>")},
                            .oscReading = osc::readings::indexOrName,
                            .handler = [&layouts](const CommandInterpreter::Arguments &args) {
                                const int target = find(args, layouts);
                                if (target < 0)
                                    return CommandInterpreter::failure(QStringLiteral("disposition introuvable"));
                                const QString name = layouts.names().at(target);
                                layouts.recall(target);
                                return CommandInterpreter::success(
                                    {{QStringLiteral("layout"), name}, {QStringLiteral("index"), target + 1}});
                            }});
}

} // namespace layoutcommands
