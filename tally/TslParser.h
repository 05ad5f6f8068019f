#pragma once

#include "TslMessage.h"

#include <QByteArrayView>
#include <QList>

// Decoding of TSL UMD packets, versions 3.1 and 5.0, as the switcher sends
// them. Pure functions over whatever arrived: no size or count is trusted, and
// a malformed part is dropped while the well-formed updates before it are kept.
namespace tsl {

/// 3.1 messages are always this long: address, control, 16 characters.
constexpr qsizetype Packet31Bytes = 18;
/// Longest 5.0 packet the protocol allows.
constexpr qsizetype MaxPacket50Bytes = 2048;
/// Longest label kept; the rest of a longer text is cut.
constexpr qsizetype MaxTextChars = 128;

/// Appends the updates of a 3.1 datagram (one or more 18-byte messages) to
/// `messages`; returns how many were appended. Tally 1 is the programme (red),
/// tally 2 the preview (green), on both lamps; both on give red left, green right.
int parse31(QByteArrayView datagram, QList<TslMessage> &messages);

/// Appends the display updates of one 5.0 packet (PBC, VER, FLAGS, SCREEN,
/// DMSG…) to `messages`; returns how many were appended. A packet shorter than
/// its byte count says is refused whole.
int parse50(QByteArrayView packet, QList<TslMessage> &messages);

/// A 5.0 datagram: a bare packet, or one wrapped as on a stream (DLE/STX).
int parse50Datagram(QByteArrayView datagram, QList<TslMessage> &messages);

/// `text` without control characters or lone surrogates (each replaced by
/// U+FFFD), trimmed, at most MaxTextChars long without splitting a pair.
QString cleanText(const QString &text);

} // namespace tsl
