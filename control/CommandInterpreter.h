#pragma once

#include "control/OscParser.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class RouterEngine;
class RouterOutput;

// The remote-control vocabulary: one table of commands, each registered once
// with its parameters, its help line, its OSC form and its handler. Both
// transports hand every request here, so that a command means the same thing
// whichever way it arrives, and the help and the OSC vocabulary are what the
// table holds: a mode that leaves a command out offers it nowhere. Runs on the
// GUI thread only.
class CommandInterpreter
{
public:
    using Params = QMap<QString, QString>;

    // The parameters of one request, read through typed accessors that apply
    // the vocabulary's rules, so that every handler validates alike.
    class Arguments
    {
    public:
        Arguments(const CommandInterpreter &interpreter, const Params &params, const QByteArray &body = {})
            : m_interpreter(interpreter)
            , m_params(params)
            , m_body(body)
        {}

        /// The body the request carried (HTTP POST), empty for none.
        const QByteArray &body() const { return m_body; }

        bool has(const char *key) const { return m_params.contains(QLatin1String(key)); }
        /// The value as received; empty when absent.
        QString text(const char *key) const { return m_params.value(QLatin1String(key)); }
        /// The value lower-cased, `fallback` when absent.
        QString word(const char *key, const QString &fallback = {}) const;
        /// A base-10 integer within 32 bits, or nothing.
        std::optional<int> integer(const char *key) const;
        /// The output named by "out" (1-based), or null when it names none.
        RouterOutput *output() const;
        /// The router input the value names; nothing when it names none, the
        /// empty name for "no source".
        std::optional<QString> source(const char *key) const;

    private:
        const CommandInterpreter &m_interpreter;
        const Params &m_params;
        // A copy (the bytes are shared): the default argument is a temporary
        // that a reference would outlive.
        const QByteArray m_body;
    };

    using Handler = std::function<QVariantMap(const Arguments &)>;

    /// Whether a command changes anything. Those that do are logged, and a
    /// browser may run them only from the panel; a command says it only reads.
    enum class Effect {
        Reads,
        Changes
    };

    /// One command as every transport and the help know it.
    struct Command
    {
        /// Lower case; "tally/set" is "/api/tally/set" and "/hlr/tally/set".
        QString name{};
        /// The HTTP parameters as the help shows them ("out=1&source=NOM"), empty for none.
        QString parameters{};
        /// What it does, in one line.
        QString help{};
        /// The OSC forms as the help shows them, each after "/hlr/<name>"
        /// (" <sortie> <0|1>", "/<sortie>"); none: "/hlr/<name>" alone.
        QStringList oscForms{};
        /// How an OSC message's address and arguments give the parameters.
        osc::OscReading oscReading = osc::readings::none;
        Effect effect = Effect::Changes;
        Handler handler{};
        /// What a request carrying a body does (HTTP POST, a change); none:
        /// the command takes no body.
        Handler bodyHandler{};
        /// The body as the help shows it ("POST /api/<name>" then this), for bodyHandler.
        QString bodyHelp{};
    };

    explicit CommandInterpreter(RouterEngine *router);

    /// Runs one command; the reply always carries "ok", and "error" when it fails.
    /// A command that changes something is logged with `caller`, who sent it
    /// ("HTTP 192.0.2.7", "OSC 192.0.2.7:53000").
    /// A non-empty `body` goes to the command's bodyHandler, and is a change.
    QVariantMap execute(const QString &command, const Params &params, const QString &caller = QString(),
                        const QByteArray &body = QByteArray()) const;
    /// Whether `name` is a command that takes a body.
    bool takesBody(const QString &name) const;
    /// Adds (or replaces) a command.
    void addCommand(Command command);
    /// The commands, in the order they were added.
    const QList<Command> &commands() const { return m_commands; }
    /// Whether `name` is a command that only reads; false for any other name.
    bool onlyReads(const QString &name) const;
    /// The command an OSC message stands for, among these commands.
    std::optional<osc::OscCommand> oscCommand(const osc::OscMessage &message) const;
    /// The answer to a request for help: "api", one line of every HTTP form,
    /// and "commands", each with its "http" and "osc" forms and its "help".
    QVariantMap help() const;

    /// The router input a remote user means by `text`; empty for "no source".
    QString resolveSource(const QString &text, bool *ok) const;
    /// The whole router as a remote client sees it.
    QVariantMap state() const;

    RouterEngine *router() const { return m_router; }

    /// A reply that carries only its success.
    static QVariantMap success(QVariantMap members = {});
    /// A reply that HTTP answers as `body` of `contentType` rather than as JSON
    /// (members "ok", "contentType" and "document").
    static QVariantMap document(const QByteArray &contentType, const QByteArray &body);
    /// An error reply: exactly "ok" false and the text.
    static QVariantMap failure(const QString &text);
    /// A base-10 integer: an optional sign and decimal digits, within 32 bits.
    static std::optional<int> parseInt(const QString &text);

private:
    QVariantMap rangeError() const;
    static QVariantMap lockedError(const RouterOutput *output);
    QVariantMap route(const Arguments &args) const;
    QVariantMap enable(const Arguments &args) const;
    QVariantMap scene(const Arguments &args) const;
    QVariantMap fallback(const Arguments &args) const;
    QVariantMap view(const Arguments &args) const;
    QVariantList sceneList() const;
    QVariantMap viewerState() const;

    const Command *find(const QString &name) const;

    RouterEngine *m_router;
    QList<Command> m_commands;
    osc::OscVocabulary m_oscVocabulary;
};
