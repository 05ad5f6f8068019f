#pragma once

// TSL UMD packets built byte by byte, as a switcher would send them.

#include <QByteArray>
#include <QList>
#include <QString>

namespace tslpackets {

inline QByteArray le16(int value)
{
    QByteArray bytes(2, '\0');
    bytes[0] = char(value & 0xFF);
    bytes[1] = char((value >> 8) & 0xFF);
    return bytes;
}

/// 3.1: address byte (0x80 + address), control byte, 16 characters padded with spaces.
inline QByteArray packet31(int address, int control, const QByteArray &text)
{
    QByteArray bytes;
    bytes.append(char(0x80 + address));
    bytes.append(char(control));
    bytes.append(text.left(16).leftJustified(16, ' '));
    return bytes;
}

/// 5.0 CONTROL word: right, text and left tally (0 off, 1 red, 2 green, 3 amber), brightness 0-3.
inline int control50(int right, int text, int left, int brightness = 3)
{
    return right | (text << 2) | (left << 4) | (brightness << 6);
}

/// One DMSG: INDEX, CONTROL, LENGTH, then the text bytes.
inline QByteArray dmsg(int index, int control, const QByteArray &text)
{
    return le16(index) + le16(control) + le16(int(text.size())) + text;
}

inline QByteArray utf16le(const QString &text)
{
    QByteArray bytes;
    for (const QChar c : text)
        bytes += le16(c.unicode());
    return bytes;
}

/// PBC, VER 0, FLAGS, SCREEN, then the DMSGs; `pbc` < 0 gives the true count.
inline QByteArray packet50(int flags, int screen, const QList<QByteArray> &messages, int pbc = -1)
{
    QByteArray body;
    body.append(char(0));
    body.append(char(flags));
    body += le16(screen);
    for (const QByteArray &m : messages)
        body += m;
    return le16(pbc < 0 ? int(body.size()) : pbc) + body;
}

/// A packet as a stream carries it: DLE/STX first, each DLE inside sent twice.
inline QByteArray framed(const QByteArray &packet)
{
    QByteArray bytes("\xFE\x02", 2);
    for (const char c : packet) {
        bytes.append(c);
        if (quint8(c) == 0xFE)
            bytes.append(c);
    }
    return bytes;
}

} // namespace tslpackets
