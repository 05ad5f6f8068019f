#pragma once

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>

class RouterEngine;
class RouterOutput;

// The remote-control vocabulary: a table from command name to a small handler.
// Both transports hand every request here, so that a command means the same
// thing whichever way it arrives. Runs on the GUI thread only.
class CommandInterpreter
{
public:
    using Params = QMap<QString, QString>;

    // The parameters of one request, read through typed accessors that apply
    // the vocabulary's rules, so that every handler validates alike.
    class Arguments
    {
    public:
        Arguments(const CommandInterpreter &interpreter, const Params &params)
            : m_interpreter(interpreter)
            , m_params(params)
        {}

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
    };

    using Handler = std::function<QVariantMap(const Arguments &)>;

    explicit CommandInterpreter(RouterEngine *router);

    /// Runs one command; the reply always carries "ok", and "error" when it fails.
    QVariantMap execute(const QString &command, const Params &params) const;
    /// Adds (or replaces) the command `name`, lower case.
    void addCommand(const QString &name, Handler handler);

    /// The router input a remote user means by `text`; empty for "no source".
    QString resolveSource(const QString &text, bool *ok) const;
    /// The whole router as a remote client sees it.
    QVariantMap state() const;

    RouterEngine *router() const { return m_router; }

    /// A reply that carries only its success.
    static QVariantMap success(QVariantMap members = {});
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

    RouterEngine *m_router;
    QHash<QString, Handler> m_commands;
};
