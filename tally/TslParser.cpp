#include "TslParser.h"

#include "TslStreamDecoder.h"

#include <QStringDecoder>
#include <QtEndian>

namespace tsl {

namespace {

quint16 word(QByteArrayView bytes, qsizetype offset) { return qFromLittleEndian<quint16>(bytes.data() + offset); }

tally::Colour colour(unsigned bits) { return tally::Colour(bits & 3u); }

QString decodeAscii(QByteArrayView bytes)
{
    // "ASCII" senders often mean UTF-8, sometimes Latin-1: take UTF-8 when it is.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

QString decodeUtf16(QByteArrayView bytes)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(word(bytes, 2 * i));
    return text;
}

bool isControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

} // namespace

QString cleanText(const QString &text)
{
    QString out;
    out.reserve(qMin(text.size(), MaxTextChars + 1));
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(c);
            out.append(text.at(++i));
        } else if (c.isSurrogate()) {
            out.append(QChar(QChar::ReplacementCharacter));
        } else if (!isControl(c.unicode())) {
            out.append(c);
        }
    }
    out = out.trimmed();
    if (out.size() > MaxTextChars) {
        qsizetype cut = MaxTextChars;
        if (out.at(cut - 1).isHighSurrogate())
            --cut;
        out.truncate(cut);
        out = out.trimmed();
    }
    return out;
}

int parse31(QByteArrayView datagram, QList<TslMessage> &messages)
{
    int count = 0;
    for (qsizetype at = 0; datagram.size() - at >= Packet31Bytes; at += Packet31Bytes) {
        const auto header = quint8(datagram[at]);
        const auto control = quint8(datagram[at + 1]);
        // The address byte has its top bit set (0x80 + 0-126); the control byte never does.
        if (header < 0x80 || header == 0xFF || (control & 0x80))
            break;
        TslMessage m;
        m.version = 31;
        m.index = header & 0x7F;
        const bool programme = control & 0x01;
        const bool preview = control & 0x02;
        m.tally.left = programme ? tally::Colour::Red : preview ? tally::Colour::Green : tally::Colour::Off;
        m.tally.right = preview ? tally::Colour::Green : m.tally.left;
        m.tally.brightness = (control >> 4) & 3;
        m.text = cleanText(QString::fromLatin1(datagram.sliced(at + 2, 16)));
        messages.append(m);
        ++count;
    }
    return count;
}

int parse50(QByteArrayView packet, QList<TslMessage> &messages)
{
    // PBC counts the bytes after itself; VER, FLAGS and SCREEN come first.
    if (packet.size() < 6)
        return 0;
    const qsizetype end = 2 + qsizetype(word(packet, 0));
    if (end > packet.size() || end < 6 || end > MaxPacket50Bytes)
        return 0;
    const auto flags = quint8(packet[3]);
    const bool utf16 = flags & 0x01;
    // Screen control data is not defined in this version: nothing to show.
    if (flags & 0x02)
        return 0;
    const int screen = word(packet, 4);
    int count = 0;
    qsizetype at = 6;
    // INDEX, CONTROL and LENGTH, then LENGTH bytes of text (or of control data).
    while (end - at >= 6) {
        const int index = word(packet, at);
        const quint16 control = word(packet, at + 2);
        const qsizetype length = word(packet, at + 4);
        at += 6;
        if (length > end - at)
            break;
        const QByteArrayView data = packet.sliced(at, length);
        at += length;
        if (utf16 && (length % 2))
            continue;
        TslMessage m;
        m.version = 50;
        m.screen = screen;
        m.index = index;
        m.tally.right = colour(control);
        m.tally.text = colour(control >> 2);
        m.tally.left = colour(control >> 4);
        m.tally.brightness = (control >> 6) & 3;
        m.hasText = !(control & 0x8000);
        if (m.hasText)
            m.text = cleanText(utf16 ? decodeUtf16(data) : decodeAscii(data));
        messages.append(m);
        ++count;
    }
    return count;
}

int parse50Datagram(QByteArrayView datagram, QList<TslMessage> &messages)
{
    if (datagram.size() >= 2 && quint8(datagram[0]) == TslStreamDecoder::Dle
        && quint8(datagram[1]) == TslStreamDecoder::Stx) {
        TslStreamDecoder decoder;
        QList<QByteArray> packets;
        decoder.feed(datagram, packets);
        int count = 0;
        for (const QByteArray &p : packets)
            count += parse50(p, messages);
        return count;
    }
    return parse50(datagram, messages);
}

} // namespace tsl
