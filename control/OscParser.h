#pragma once

#include <QByteArrayView>
#include <QList>
#include <QMap>
#include <QString>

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

struct OscCommand
{
    QString command;
    QMap<QString, QString> params;
};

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

/// The command and parameters a message stands for, or nothing when the
/// message lies outside "/hlr/" or names no accepted command.
std::optional<OscCommand> toCommand(const OscMessage &message);

} // namespace osc
