#include "CommandInterpreter.h"

#include "control/ControlLog.h"

#include "ndi/NdiReceiver.h"
#include "router/RouterEngine.h"
#include "router/RouterOutput.h"

#include <cmath>
#include <limits>

namespace {

const QString kOk = QStringLiteral("ok");
const QString kError = QStringLiteral("error");

// Nearest integer, halves away from zero.
int rounded(double value)
{
    if (!std::isfinite(value))
        return 0;
    const double r = std::round(value);
    if (r >= double(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (r <= double(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return int(r);
}

// A remote text as a log line may show it: control characters replaced, at most 120 characters.
QString printable(const QString &text)
{
    constexpr qsizetype MaxShown = 120;
    QString shown = text.left(MaxShown);
    for (QChar &c : shown) {
        if (!c.isPrint())
            c = u'?';
    }
    return text.size() > MaxShown ? shown + QStringLiteral("…") : shown;
}

bool isOneOf(const QString &word, std::initializer_list<const char *> words)
{
    for (const char *w : words) {
        if (word == QLatin1String(w))
            return true;
    }
    return false;
}

} // namespace

// ---------------------------------------------------------------- arguments

QString CommandInterpreter::Arguments::word(const char *key, const QString &fallback) const
{
    return m_params.value(QLatin1String(key), fallback).toLower();
}

std::optional<int> CommandInterpreter::Arguments::integer(const char *key) const { return parseInt(text(key)); }

RouterOutput *CommandInterpreter::Arguments::output() const
{
    const std::optional<int> n = integer("out");
    if (!n || *n < 1)
        return nullptr;
    return m_interpreter.m_router->outputAt(*n - 1);
}

std::optional<QString> CommandInterpreter::Arguments::source(const char *key) const
{
    bool ok = true;
    const QString name = m_interpreter.resolveSource(text(key), &ok);
    return ok ? std::optional<QString>(name) : std::nullopt;
}

// ---------------------------------------------------------------- table

CommandInterpreter::CommandInterpreter(RouterEngine *router)
    : m_router(router)
{
    const auto stateCommand = [this](const Arguments &) { return state(); };
    addCommand({.name = QStringLiteral("state"),
                .help = QStringLiteral("l'état du routeur : sorties, sources, scènes, visionneuse"),
                .effect = Effect::Reads,
                .handler = stateCommand});
    addCommand({.name = QStringLiteral("status"),
                .help = QStringLiteral("comme state"),
                .effect = Effect::Reads,
                .handler = stateCommand});
    addCommand({.name = QStringLiteral("sources"),
                .help = QStringLiteral("les sources du routeur"),
                .effect = Effect::Reads,
                .handler = [this](const Arguments &) {
                    return success({{QStringLiteral("sources"), m_router->inputs()}});
                }});
    addCommand({.name = QStringLiteral("scenes"),
                .help = QStringLiteral("les scènes enregistrées"),
                .effect = Effect::Reads,
                .handler = [this](const Arguments &) {
                    return success({{QStringLiteral("scenes"), sceneList()}});
                }});
    addCommand({.name = QStringLiteral("clear"),
                .help = QStringLiteral("vide les routes des sorties non verrouillées"),
                .handler = [this](const Arguments &) {
                    m_router->clearAll();
                    return success();
                }});
    addCommand({.name = QStringLiteral("route"),
                .parameters = QStringLiteral("out=1&source=NOM[&enable=0]"),
                .help = QStringLiteral("envoie une source sur une sortie (et l'allume, sauf enable=0)"),
                .oscForms = {QStringLiteral(" <sortie> <source|n°>"), QStringLiteral("/<sortie>/<n°>")},
                .oscReading = osc::readings::route,
                .handler = [this](const Arguments &a) { return route(a); }});
    addCommand({.name = QStringLiteral("enable"),
                .parameters = QStringLiteral("out=1&on=1|0|toggle"),
                .help = QStringLiteral("allume, coupe ou bascule une sortie"),
                .oscForms = {QStringLiteral(" <sortie> <0|1>"), QStringLiteral("/<sortie> (bascule)")},
                .oscReading = osc::readings::enable,
                .handler = [this](const Arguments &a) { return enable(a); }});
    addCommand({.name = QStringLiteral("scene"),
                .parameters = QStringLiteral("name=NOM ou ?index=1"),
                .help = QStringLiteral("rappelle une scène"),
                .oscForms = {QStringLiteral(" <nom|n°>"), QStringLiteral("/<n°>")},
                .oscReading = osc::readings::indexOrName,
                .handler = [this](const Arguments &a) { return scene(a); }});
    addCommand({.name = QStringLiteral("fallback"),
                .parameters = QStringLiteral("out=1&mode=black|bars|source|none[&source=NOM]"),
                .help = QStringLiteral("choisit le repli d'une sortie"),
                .oscForms = {QStringLiteral(" <sortie> <none|black|bars|source> [source]"),
                             QStringLiteral("/<sortie> <none|black|bars|source> [source]")},
                .oscReading = osc::readings::fallback,
                .handler = [this](const Arguments &a) { return fallback(a); }});
    addCommand({.name = QStringLiteral("view"),
                .parameters = QStringLiteral("out=1 ou ?source=NOM"),
                .help = QStringLiteral("montre une sortie ou une source dans la visionneuse, rien la ferme"),
                .oscForms = {QStringLiteral("/in <source|n°>"), QStringLiteral("/out <sortie>"), QString()},
                .oscReading = osc::readings::view,
                .handler = [this](const Arguments &a) { return view(a); }});
}

void CommandInterpreter::addCommand(Command command)
{
    m_oscVocabulary.insert(command.name, command.oscReading);
    for (Command &existing : m_commands) {
        if (existing.name == command.name) {
            existing = std::move(command);
            return;
        }
    }
    m_commands.append(std::move(command));
}

const CommandInterpreter::Command *CommandInterpreter::find(const QString &name) const
{
    for (const Command &command : m_commands) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

QVariantMap CommandInterpreter::execute(const QString &command, const Params &params, const QString &caller,
                                        const QByteArray &body) const
{
    const Command *found = find(command.toLower());
    if (!found)
        return failure(QStringLiteral("commande inconnue : ") + command);
    if (!body.isEmpty() && !found->bodyHandler)
        return failure(QStringLiteral("cette commande ne prend pas de corps : ") + found->name);
    const QVariantMap reply = body.isEmpty() ? found->handler(Arguments(*this, params))
                                             : found->bodyHandler(Arguments(*this, params, body));
    if (found->effect == Effect::Changes || !body.isEmpty()) {
        QString what = found->name;
        if (!body.isEmpty())
            what += QStringLiteral(" (corps de %1 octets)").arg(body.size());
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            what += QLatin1Char(' ') + printable(it.key()) + QLatin1Char('=') + printable(it.value());
        const QString result =
            reply.value(kOk).toBool() ? QStringLiteral("OK") : printable(reply.value(kError).toString());
        qCInfo(lcControl).noquote() << (caller.isEmpty() ? QStringLiteral("local") : caller) + QStringLiteral(" : ")
                                           + what + QStringLiteral(" → ") + result;
    }
    return reply;
}

bool CommandInterpreter::takesBody(const QString &name) const
{
    const Command *command = find(name.toLower());
    return command && command->bodyHandler;
}

bool CommandInterpreter::onlyReads(const QString &name) const
{
    const Command *command = find(name.toLower());
    return command && command->effect == Effect::Reads;
}

std::optional<osc::OscCommand> CommandInterpreter::oscCommand(const osc::OscMessage &message) const
{
    return osc::toCommand(message, m_oscVocabulary);
}

QVariantMap CommandInterpreter::help() const
{
    QStringList httpForms;
    QVariantList entries;
    for (const Command &command : m_commands) {
        const QString http = QStringLiteral("/api/") + command.name
                             + (command.parameters.isEmpty() ? QString() : QLatin1Char('?') + command.parameters);
        QStringList oscForms;
        const QString address = QStringLiteral("/hlr/") + command.name;
        for (const QString &form : command.oscForms)
            oscForms.append(address + form);
        if (oscForms.isEmpty())
            oscForms.append(address);
        httpForms.append(http);
        QString httpShown = http;
        if (command.bodyHandler)
            httpShown += QStringLiteral(" · POST /api/") + command.name + QLatin1Char(' ') + command.bodyHelp;
        entries.append(QVariantMap{{QStringLiteral("http"), httpShown},
                                   {QStringLiteral("osc"), oscForms.join(QStringLiteral(" · "))},
                                   {QStringLiteral("help"), command.help}});
    }
    return success({{QStringLiteral("api"), QStringLiteral("GET ") + httpForms.join(QStringLiteral(" · "))},
                    {QStringLiteral("commands"), entries}});
}

QVariantMap CommandInterpreter::success(QVariantMap members)
{
    members.insert(kOk, true);
    return members;
}

QVariantMap CommandInterpreter::document(const QByteArray &contentType, const QByteArray &body)
{
    return {
        {QStringLiteral("ok"), true}, {QStringLiteral("contentType"), contentType}, {QStringLiteral("document"), body}};
}

QVariantMap CommandInterpreter::failure(const QString &text) { return {{kOk, false}, {kError, text}}; }

std::optional<int> CommandInterpreter::parseInt(const QString &text)
{
    qsizetype i = text.startsWith(u'+') || text.startsWith(u'-') ? 1 : 0;
    if (i == text.size())
        return std::nullopt;
    for (; i < text.size(); ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// ---------------------------------------------------------------- commands

QVariantMap CommandInterpreter::rangeError() const
{
    return failure(QStringLiteral("sortie invalide (1–%1)").arg(m_router->outputCount()));
}

QVariantMap CommandInterpreter::lockedError(const RouterOutput *output)
{
    return failure(QStringLiteral("sortie %1 verrouillée").arg(output->index() + 1));
}

QVariantMap CommandInterpreter::route(const Arguments &args) const
{
    RouterOutput *output = args.output();
    if (!output)
        return rangeError();
    if (output->locked())
        return lockedError(output);
    const std::optional<QString> source = args.source("source");
    if (!source)
        return failure(QStringLiteral("source inconnue : ") + args.text("source"));
    output->setSource(*source);
    // "enable" may keep an output off, never switch one off.
    if (!source->isEmpty() && !isOneOf(args.word("enable"), {"0", "false", "off"}))
        output->setEnabled(true);
    return success({{QStringLiteral("out"), output->index() + 1},
                    {QStringLiteral("source"), output->source()},
                    {QStringLiteral("enabled"), output->enabled()}});
}

QVariantMap CommandInterpreter::enable(const Arguments &args) const
{
    RouterOutput *output = args.output();
    if (!output)
        return rangeError();
    if (output->locked())
        return lockedError(output);
    const QString on = args.word("on", QStringLiteral("toggle"));
    output->setEnabled(on == QLatin1String("toggle") ? !output->enabled() : isOneOf(on, {"1", "true", "on", "yes"}));
    return success({{QStringLiteral("out"), output->index() + 1}, {QStringLiteral("enabled"), output->enabled()}});
}

QVariantMap CommandInterpreter::scene(const Arguments &args) const
{
    const QVariantList scenes = m_router->scenes();
    const auto inRange = [&scenes](std::optional<int> n) { return n && *n >= 1 && *n <= scenes.size(); };
    const auto nameAt = [&scenes](qsizetype i) {
        return scenes.at(i).toMap().value(QStringLiteral("name")).toString();
    };
    int target = -1;
    // A valid index wins over a name; an invalid one falls through to it.
    if (const auto index = args.integer("index"); inRange(index)) {
        target = *index - 1;
    } else if (args.has("name")) {
        const QString wanted = args.text("name");
        for (qsizetype i = 0; target < 0 && i < scenes.size(); ++i) {
            if (nameAt(i).compare(wanted, Qt::CaseInsensitive) == 0)
                target = int(i);
        }
        for (qsizetype i = 0; target < 0 && i < scenes.size(); ++i) {
            if (nameAt(i).contains(wanted, Qt::CaseInsensitive))
                target = int(i);
        }
        if (const auto number = parseInt(wanted); target < 0 && inRange(number))
            target = *number - 1;
    }
    if (target < 0)
        return failure(QStringLiteral("scène introuvable"));
    m_router->recallScene(target);
    return success({{QStringLiteral("scene"), nameAt(target)}});
}

QVariantMap CommandInterpreter::fallback(const Arguments &args) const
{
    RouterOutput *output = args.output();
    if (!output)
        return rangeError();
    if (output->locked())
        return lockedError(output);
    const QString mode = args.word("mode");
    const std::optional<RouterOutput::FallbackMode> fallback = RouterOutput::fallbackModeFromWord(mode);
    if (!fallback)
        return failure(QStringLiteral("mode : none | black | bars | source"));
    if (*fallback == RouterOutput::SourceFallback) {
        const std::optional<QString> source = args.source("source");
        if (!source || source->isEmpty())
            return failure(QStringLiteral("source de repli inconnue"));
        output->setFallbackSource(*source);
    }
    output->setFallback(*fallback);
    return success({{QStringLiteral("out"), output->index() + 1}, {QStringLiteral("mode"), mode}});
}

QVariantMap CommandInterpreter::view(const Arguments &args) const
{
    if (!args.text("out").isEmpty()) {
        RouterOutput *output = args.output();
        if (!output)
            return rangeError();
        m_router->viewOutput(output->index());
    } else if (args.has("source")) {
        const std::optional<QString> source = args.source("source");
        if (!source)
            return failure(QStringLiteral("source inconnue : ") + args.text("source"));
        if (source->isEmpty())
            m_router->closeViewer();
        else
            m_router->viewInput(*source);
    } else {
        m_router->closeViewer();
    }
    return success({{QStringLiteral("viewer"), viewerState()}});
}

QString CommandInterpreter::resolveSource(const QString &text, bool *ok) const
{
    *ok = true;
    const QString wanted = text.trimmed();
    if (wanted.isEmpty() || isOneOf(wanted.toLower(), {"none", "off", "-", "aucune"}))
        return {};
    const QStringList inputs = m_router->inputs();
    if (wanted.startsWith(u'#')) {
        const std::optional<int> n = parseInt(wanted.mid(1));
        if (n && *n >= 1 && *n <= inputs.size())
            return inputs.at(*n - 1);
    }
    if (inputs.contains(wanted))
        return wanted;
    for (const QString &input : inputs) {
        if (input.contains(wanted, Qt::CaseInsensitive))
            return input;
    }
    *ok = false;
    return {};
}

// ---------------------------------------------------------------- state

QVariantList CommandInterpreter::sceneList() const
{
    QVariantList scenes = m_router->scenes();
    for (qsizetype i = 0; i < scenes.size(); ++i) {
        QVariantMap scene = scenes.at(i).toMap();
        scene.insert(QStringLiteral("index"), int(i) + 1);
        scenes[i] = scene;
    }
    return scenes;
}

QVariantMap CommandInterpreter::viewerState() const
{
    QVariantMap viewer;
    const QString kind = m_router->viewerKind();
    if (kind.isEmpty())
        viewer.insert(QStringLiteral("target"), QStringLiteral("none"));
    else if (kind == QLatin1String("input"))
        viewer.insert(QStringLiteral("target"), QStringLiteral("input: ") + m_router->viewerInput());
    else
        viewer.insert(QStringLiteral("target"), QStringLiteral("output: %1").arg(m_router->viewerOutput() + 1));
    if (const NdiReceiver *receiver = m_router->viewerReceiver()) {
        viewer.insert(QStringLiteral("connected"), receiver->connected());
        viewer.insert(QStringLiteral("resolution"), receiver->resolution());
        viewer.insert(QStringLiteral("fps"), rounded(receiver->fps()));
        viewer.insert(QStringLiteral("level_db"), rounded(receiver->levelDb()));
    }
    return viewer;
}

QVariantMap CommandInterpreter::state() const
{
    QVariantList outputs;
    for (int i = 0; i < m_router->outputCount(); ++i) {
        const RouterOutput *output = m_router->outputAt(i);
        if (!output)
            continue;
        outputs.append(QVariantMap{
            {QStringLiteral("out"), output->index() + 1},
            {QStringLiteral("name"), output->name()},
            {QStringLiteral("enabled"), output->enabled()},
            {QStringLiteral("source"), output->source()},
            {QStringLiteral("live"), output->live()},
            {QStringLiteral("problem"), output->problem()},
            {QStringLiteral("locked"), output->locked()},
            {QStringLiteral("fallback"), QVariantMap{{QStringLiteral("mode"), output->fallbackMode()},
                                                     {QStringLiteral("source"), output->fallbackSource()},
                                                     {QStringLiteral("active"), output->inFallback()}}},
        });
    }
    return success({{QStringLiteral("outputs"), outputs},
                    {QStringLiteral("sources"), m_router->inputs()},
                    {QStringLiteral("scenes"), sceneList()},
                    {QStringLiteral("viewer"), viewerState()}});
}
