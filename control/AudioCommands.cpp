/*
 * Answers a remote query with one entry per tile, read from the tile's receiver when the request
 * arrives. install() registers the handler and report() builds the reply, leaving the loudness
 * figures to loudnesscommands.
 */
#include "AudioCommands.h"

#include "control/CommandInterpreter.h"
#include "control/LoudnessCommands.h"
#include "multiviewer/Tile.h"
#include "ndi/NdiReceiver.h"

namespace audiocommands {

QVariantMap report(const QList<Tile *> &tiles)
{
    QVariantList list;
    for (Tile *tile : tiles) {
        const NdiReceiver *receiver = tile->receiver();
        const bool known = receiver->syncKnown();
        // "av_offset_ms" is present in each entry, as a number or as null, so that an unknown
        // offset cannot be taken for a measured 0.
        list.append(QVariantMap{
            {QStringLiteral("tile"), tile->index() + 1},
            {QStringLiteral("name"), tile->label()},
            {QStringLiteral("source"), tile->sourceName()},
            {QStringLiteral("av_offset_ms"), known ? QVariant(receiver->avOffsetMs()) : QVariant::fromValue(nullptr)},
            {QStringLiteral("sync"), receiver->syncText()},
            {QStringLiteral("loudness"), loudnesscommands::measures(*receiver)},
        });
    }
    QVariantMap reply = CommandInterpreter::success();
    reply.insert(QStringLiteral("tiles"), list);
    return reply;
}

void install(CommandInterpreter &interpreter, const QList<Tile *> &tiles)
{
    // The handler captures its own copy of the list: tiles added to the caller's list later are
    // not reported.
    interpreter.addCommand(
        {.name = QStringLiteral("audio"),
         .help = QStringLiteral("ce que chaque tuile mesure du son, dont le décalage son-image d'une mire"),
         .effect = CommandInterpreter::Effect::Reads,
         .handler = [tiles](const CommandInterpreter::Arguments &) { return report(tiles); }});
}

} // namespace audiocommands
