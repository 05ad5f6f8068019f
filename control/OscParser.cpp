#include "OscParser.h"

#include <QStringList>
#include <QtEndian>

#include <algorithm>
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

namespace readings {

OscParams none(const QStringList &, const QList<OscArgument> &) { return {}; }

OscParams route(const QStringList &pieces, const QList<OscArgument> &args)
{
    OscParams p;
    if (!pieces.isEmpty()) {
        p[QStringLiteral("out")] = pieces.at(0);
        if (pieces.size() > 1)
            p[QStringLiteral("source")] = QLatin1Char('#') + pieces.at(1);
        else
            p[QStringLiteral("source")] = args.isEmpty() ? QString() : rowReference(args.at(0));
    } else {
        p[QStringLiteral("out")] = argText(args, 0);
        p[QStringLiteral("source")] = args.size() > 1 ? rowReference(args.at(1)) : QString();
    }
    return p;
}

OscParams enable(const QStringList &pieces, const QList<OscArgument> &args)
{
    OscParams p;
    if (!pieces.isEmpty()) {
        p[QStringLiteral("out")] = pieces.at(0);
        p[QStringLiteral("on")] = args.isEmpty() ? QStringLiteral("toggle") : args.at(0).text;
    } else {
        p[QStringLiteral("out")] = argText(args, 0);
        p[QStringLiteral("on")] = args.size() > 1 ? args.at(1).text : QStringLiteral("toggle");
    }
    return p;
}

OscParams indexOrName(const QStringList &pieces, const QList<OscArgument> &args)
{
    OscParams p;
    if (!pieces.isEmpty())
        p[QStringLiteral("index")] = pieces.at(0);
    else if (!args.isEmpty())
        p[args.at(0).kind == OscArgument::String ? QStringLiteral("name") : QStringLiteral("index")] = args.at(0).text;
    return p;
}

OscParams fallback(const QStringList &pieces, const QList<OscArgument> &args)
{
    const bool path = !pieces.isEmpty();
    return {{QStringLiteral("out"), path ? pieces.at(0) : argText(args, 0)},
            {QStringLiteral("mode"), argText(args, path ? 0 : 1)},
            {QStringLiteral("source"), argText(args, path ? 1 : 2)}};
}

OscParams view(const QStringList &pieces, const QList<OscArgument> &args)
{
    OscParams p;
    const QString target = pieces.isEmpty() ? QString() : pieces.at(0).toLower();
    if (target == QLatin1String("out"))
        p[QStringLiteral("out")] = argText(args, 0);
    else if (target == QLatin1String("in"))
        p[QStringLiteral("source")] = args.isEmpty() ? QString() : rowReference(args.at(0));
    return p;
}

OscParams tally(const QStringList &pieces, const QList<OscArgument> &args)
{
    OscParams p;
    const bool path = !pieces.isEmpty();
    p[QStringLiteral("tile")] = path ? pieces.at(0) : argText(args, 0);
    // Only what is given: a tile named alone keeps its tally.
    const char *const keys[] = {"program", "preview", "umd"};
    for (qsizetype k = 0, a = path ? 0 : 1; k < 3 && a < args.size(); ++k, ++a)
        p[QLatin1String(keys[k])] = args.at(a).text;
    return p;
}

} // namespace readings

std::optional<OscCommand> toCommand(const OscMessage &message, const OscVocabulary &vocabulary)
{
    // No command name has more pieces than this.
    constexpr qsizetype MaxNamePieces = 3;
    const QStringList pieces = message.address.split(u'/', Qt::SkipEmptyParts);
    if (pieces.size() < 2 || pieces.at(0).toLower() != QLatin1String("hlr"))
        return std::nullopt;
    for (qsizetype n = std::min(pieces.size() - 1, MaxNamePieces); n >= 1; --n) {
        const QString name = pieces.mid(1, n).join(u'/').toLower();
        const auto reading = vocabulary.constFind(name);
        if (reading != vocabulary.cend())
            return OscCommand{name, (*reading)(pieces.mid(1 + n), message.arguments)};
    }
    return std::nullopt;
}

} // namespace osc
