#include "TslStreamDecoder.h"

#include "TslParser.h"

#include <QtEndian>

void TslStreamDecoder::startPacket()
{
    m_packet.clear();
    m_state = State::InPacket;
    m_junk = 0;
}

bool TslStreamDecoder::takeByte(quint8 byte, QList<QByteArray> &packets)
{
    m_packet.append(char(byte));
    if (m_packet.size() < 2)
        return true;
    const qsizetype total = 2 + qsizetype(qFromLittleEndian<quint16>(m_packet.constData()));
    if (total > tsl::MaxPacket50Bytes)
        return false;
    if (m_packet.size() == total) {
        packets.append(m_packet);
        m_packet.clear();
        m_state = State::Hunting;
    }
    return true;
}

bool TslStreamDecoder::feed(QByteArrayView bytes, QList<QByteArray> &packets)
{
    if (m_broken)
        return false;
    for (const char c : bytes) {
        const auto byte = quint8(c);
        switch (m_state) {
            case State::Hunting:
                if (byte == Dle)
                    m_state = State::HuntingAfterDle;
                else if (++m_junk > MaxJunkBytes)
                    m_broken = true;
                break;
            case State::HuntingAfterDle:
                if (byte == Stx) {
                    startPacket();
                } else {
                    // DLE DLE is a stuffed byte, not the start of anything.
                    m_state = State::Hunting;
                    if (++m_junk > MaxJunkBytes)
                        m_broken = true;
                }
                break;
            case State::InPacket:
                if (byte == Dle)
                    m_state = State::InPacketAfterDle;
                else if (!takeByte(byte, packets))
                    m_broken = true;
                break;
            case State::InPacketAfterDle:
                if (byte == Dle) {
                    m_state = State::InPacket;
                    if (!takeByte(byte, packets))
                        m_broken = true;
                } else if (byte == Stx) {
                    // A new packet before this one was complete: the short one is lost.
                    startPacket();
                } else {
                    m_packet.clear();
                    m_state = State::Hunting;
                }
                break;
        }
        if (m_broken) {
            m_packet.clear();
            m_packet.squeeze();
            return false;
        }
    }
    return true;
}
