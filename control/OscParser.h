#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

// Decoding of OSC 1.0 packets (messages and bundles) and the mapping of the
// "/hlr/…" address space to remote-control commands. Pure functions: the input
// is whatever arrived in a datagram, so nothing here trusts a size or a count.
namespace osc {

struct OscArgument
{
    enum Kind {
        Int,
        Float,
        String,
        Bool
    };
    Kind kind = Int;
    /// Every argument travels as text; the kind only decides how the mapping reads it.
    QString text;

    friend bool operator==(const OscArgument &, const OscArgument &) = default;
};

struct OscMessage
{
    QString address;
    QList<OscArgument> arguments;

    friend bool operator==(const OscMessage &, const OscMessage &) = default;
};

using OscParams = QMap<QString, QString>;

struct OscCommand
{
    QString command;
    OscParams params;
};

/// How one command reads its OSC messages: the address pieces that follow the
/// command's own, and the arguments, become the command's parameters.
using OscReading = OscParams (*)(const QStringList &pieces, const QList<OscArgument> &args);

/// The commands OSC can name, lower case ("tally/set" for "/hlr/tally/set"),
/// each with its reading.
using OscVocabulary = QHash<QString, OscReading>;

/// The readings the commands use.
namespace readings {
/// Nothing: the rest of the address and the arguments are ignored.
OscParams none(const QStringList &pieces, const QList<OscArgument> &args);
/// "out" and "source": `<out> <source|row>` or `/<out>/<row>` or `/<out> <source|row>`.
OscParams route(const QStringList &pieces, const QList<OscArgument> &args);
/// "out" and "on": `<out> <0|1>` or `/<out> [0|1]`, toggling without a value.
OscParams enable(const QStringList &pieces, const QList<OscArgument> &args);
/// "index" or "name": `<name|number>` or `/<number>`.
OscParams indexOrName(const QStringList &pieces, const QList<OscArgument> &args);
/// "out", "mode" and "source": `<out> <mode> [source]` or `/<out> <mode> [source]`.
OscParams fallback(const QStringList &pieces, const QList<OscArgument> &args);
/// "out" or "source": `/out <out>`, `/in <source|row>`, nothing to close.
OscParams view(const QStringList &pieces, const QList<OscArgument> &args);
/// "tile", then "program", "preview" and "umd" as far as given:
/// `<tile> [program] [preview] [umd]` or `/<tile> [program] [preview] [umd]`.
OscParams tally(const QStringList &pieces, const QList<OscArgument> &args);
} // namespace readings

/// Bundles nested deeper than this are dropped, so a crafted datagram cannot
/// drive the recursion arbitrarily deep.
constexpr int MaxBundleDepth = 32;

/// Appends the messages of one packet (a message or a bundle, bundles nested
/// to any depth up to MaxBundleDepth) to `messages`, in packet order. A message
/// that does not decode whole (an argument its type tags announce missing or
/// cut, an unknown type tag, a string without its NUL or its padding, bytes
/// after the last argument) is left out.
void parseOscPacket(QByteArrayView packet, QList<OscMessage> &messages, int depth = 0);

/// Reads the NUL-terminated, 4-byte padded string at `offset` (its padding
/// inside the packet). On success stores
/// it in `text` and moves `offset` past the padding; on failure leaves both alone.
bool readOscString(QByteArrayView packet, qsizetype &offset, QString &text);

/// The text of a float argument: truncated toward zero. A value that is not a
/// number or lies outside the 32-bit integer range gets a text that can match
/// no output number and no source name.
QString floatText(float value);

/// The command of `vocabulary` a message names under "/hlr/" (the longest name
/// its address starts with, case aside) and its parameters; nothing when the
/// message lies outside "/hlr/" or names no command of the vocabulary.
std::optional<OscCommand> toCommand(const OscMessage &message, const OscVocabulary &vocabulary);

} // namespace osc
