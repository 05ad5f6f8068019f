#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// Unwraps TSL UMD 5.0 packets from a byte stream (TCP): each packet starts with
// DLE/STX, a DLE inside it is sent twice, and its own byte count (PBC) says
// where it ends. Holds at most one packet's worth of bytes.
class TslStreamDecoder
{
public:
    static constexpr quint8 Dle = 0xFE;
    static constexpr quint8 Stx = 0x02;
    /// Bytes outside any packet tolerated in a row before the stream is given up.
    static constexpr qsizetype MaxJunkBytes = 8192;

    /// Appends each packet completed by `bytes` (unstuffed, PBC included) to
    /// `packets`. False when the stream is beyond repair (a packet longer than
    /// the protocol allows, or too much junk): the connection should be dropped.
    bool feed(QByteArrayView bytes, QList<QByteArray> &packets);

    /// Bytes held for the packet in progress.
    qsizetype pending() const { return m_packet.size(); }

private:
    enum class State {
        Hunting,
        HuntingAfterDle,
        InPacket,
        InPacketAfterDle
    };

    void startPacket();
    bool takeByte(quint8 byte, QList<QByteArray> &packets);

    State m_state = State::Hunting;
    QByteArray m_packet;
    qsizetype m_junk = 0;
    bool m_broken = false;
};
