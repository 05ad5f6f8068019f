#include "OscParser.h"

#include <QStringList>
#include <QtEndian>

#include <bit>
#include <cmath>

namespace osc {

namespace {

// Reads a big-endian 32-bit word at `offset`, if four bytes remain there.
bool readWord(QByteArrayView packet, qsizetype offset, quint32 &word)
{
    if (offset < 0 || packet.size() - offset < 4)
        return false;
    word = qFromBigEndian<quint32>(packet.data() + offset);
    return true;
}

void parseBundle(QByteArrayView packet, QList<OscMessage> &messages, int depth)
{
    if (depth >= MaxBundleDepth)
        return;
    qsizetype offset = 16;
    quint32 word = 0;
    while (readWord(packet, offset, word)) {
        const qint32 size = qint32(word);
        if (size <= 0 || size > packet.size() - offset - 4)
            break;
        parseOscPacket(packet.sliced(offset + 4, size), messages, depth + 1);
        offset += 4 + size;
    }
}

// Reads one argument of type `tag` at `offset` into `message`; false when the
// tag is unknown or its data is missing, cut or misaligned.
bool readArgument(QByteArrayView packet, char16_t tag, qsizetype &offset, OscMessage &message)
{
    quint32 word = 0;
    switch (tag) {
        case 'i':
            if (!readWord(packet, offset, word))
                return false;
            message.arguments.append({OscArgument::Int, QString::number(qint32(word))});
            offset += 4;
            return true;
        case 'f':
            if (!readWord(packet, offset, word))
                return false;
            message.arguments.append({OscArgument::Float, floatText(std::bit_cast<float>(word))});
            offset += 4;
            return true;
        case 's':
        case 'S': {
            QString text;
            if (!readOscString(packet, offset, text))
                return false;
            message.arguments.append({OscArgument::String, text});
            return true;
        }
        case 'T': message.arguments.append({OscArgument::Bool, QStringLiteral("1")}); return true;
        case 'F': message.arguments.append({OscArgument::Bool, QStringLiteral("0")}); return true;
        case 'b': {
            // Skipped: no command reads a blob.
            if (!readWord(packet, offset, word) || qint32(word) < 0)
                return false;
            const qsizetype end = offset + 4 + (qsizetype(word) + 3) / 4 * 4;
            if (end > packet.size())
                return false;
            offset = end;
            return true;
        }
        case 'd':
        case 'h':
        case 't':
            // Skipped: no command reads a double, a 64-bit integer or a time tag.
            if (packet.size() - offset < 8)
                return false;
            offset += 8;
            return true;
        default: return false;
    }
}

// A message counts only when it decodes whole: every argument its type tags
// announce, nothing after the last. Anything less could run a command with
// fewer arguments than were sent.
void parseMessage(QByteArrayView packet, QList<OscMessage> &messages)
{
    qsizetype offset = 0;
    OscMessage message;
    if (!readOscString(packet, offset, message.address) || !message.address.startsWith(u'/'))
        return;
    // Older senders may leave the type tags out of a message without arguments.
    if (offset < packet.size()) {
        QString tags;
        if (!readOscString(packet, offset, tags) || !tags.startsWith(u','))
            return;
        for (qsizetype t = 1; t < tags.size(); ++t) {
            if (!readArgument(packet, tags.at(t).unicode(), offset, message))
                return;
        }
        if (offset != packet.size())
            return;
    }
    messages.append(message);
}

QString argText(const QList<OscArgument> &args, qsizetype n) { return n < args.size() ? args.at(n).text : QString(); }

// A number selects the n-th row of the router matrix; a text is matched by name.
QString rowReference(const OscArgument &arg)
{
    if (arg.kind == OscArgument::Int || arg.kind == OscArgument::Float)
        return QLatin1Char('#') + arg.text;
    return arg.text;
}

} // namespace

void parseOscPacket(QByteArrayView packet, QList<OscMessage> &messages, int depth)
{
    if (packet.size() >= 16 && packet.startsWith(QByteArrayView("#bundle")))
        parseBundle(packet, messages, depth);
    else
        parseMessage(packet, messages);
}

bool readOscString(QByteArrayView packet, qsizetype &offset, QString &text)
{
    if (offset < 0 || offset >= packet.size())
        return false;
    const qsizetype nul = packet.indexOf('\0', offset);
    // The padding to the next multiple of four belongs to the string.
    const qsizetype next = (nul + 4) / 4 * 4;
    if (nul < 0 || next > packet.size())
        return false;
    text = QString::fromUtf8(packet.sliced(offset, nul - offset));
    offset = next;
    return true;
}

QString floatText(float value)
{
    if (value >= -2147483648.0f && value < 2147483648.0f)
        return QString::number(qint32(value));
    // A lone surrogate never survives UTF-8 decoding, so no discovered source
    // name contains it, and it is not a number: this text selects nothing.
    return QChar(char16_t(0xDFFF)) + QString::number(double(value));
}

std::optional<OscCommand> toCommand(const OscMessage &message)
{
    const QStringList pieces = message.address.split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() < 2 || pieces.at(0).toLower() != QLatin1String("hlr"))
        return std::nullopt;
    OscCommand result;
    result.command = pieces.at(1).toLower();
    const QStringList segments = pieces.mid(2);
    const QList<OscArgument> &args = message.arguments;
    auto &p = result.params;
    const QString &cmd = result.command;

    if (cmd == QLatin1String("route")) {
        if (!segments.isEmpty()) {
            p[QStringLiteral("out")] = segments.at(0);
            if (segments.size() > 1)
                p[QStringLiteral("source")] = QLatin1Char('#') + segments.at(1);
            else
                p[QStringLiteral("source")] = args.isEmpty() ? QString() : rowReference(args.at(0));
        } else {
            p[QStringLiteral("out")] = argText(args, 0);
            p[QStringLiteral("source")] = args.size() > 1 ? rowReference(args.at(1)) : QString();
        }
    } else if (cmd == QLatin1String("enable")) {
        if (!segments.isEmpty()) {
            p[QStringLiteral("out")] = segments.at(0);
            p[QStringLiteral("on")] = args.isEmpty() ? QStringLiteral("toggle") : args.at(0).text;
        } else {
            p[QStringLiteral("out")] = argText(args, 0);
            p[QStringLiteral("on")] = args.size() > 1 ? args.at(1).text : QStringLiteral("toggle");
        }
    } else if (cmd == QLatin1String("scene") || cmd == QLatin1String("layout")) {
        if (!segments.isEmpty())
            p[QStringLiteral("index")] = segments.at(0);
        else if (!args.isEmpty())
            p[args.at(0).kind == OscArgument::String ? QStringLiteral("name") : QStringLiteral("index")] =
                args.at(0).text;
    } else if (cmd == QLatin1String("fallback")) {
        const bool path = !segments.isEmpty();
        p[QStringLiteral("out")] = path ? segments.at(0) : argText(args, 0);
        p[QStringLiteral("mode")] = argText(args, path ? 0 : 1);
        p[QStringLiteral("source")] = argText(args, path ? 1 : 2);
    } else if (cmd == QLatin1String("view")) {
        const QString target = segments.isEmpty() ? QString() : segments.at(0).toLower();
        if (target == QLatin1String("out"))
            p[QStringLiteral("out")] = argText(args, 0);
        else if (target == QLatin1String("in"))
            p[QStringLiteral("source")] = args.isEmpty() ? QString() : rowReference(args.at(0));
    } else if (cmd != QLatin1String("clear") && cmd != QLatin1String("state") && cmd != QLatin1String("sources")
               && cmd != QLatin1String("scenes") && cmd != QLatin1String("layouts")) {
        return std::nullopt;
    }
    return result;
}

} // namespace osc
