#include "AlarmCommands.h"

#include "control/CommandInterpreter.h"
#include "multiviewer/AlarmLog.h"
#include "multiviewer/Tile.h"

namespace alarmcommands {

namespace {

// Local time with its offset, to the second: "2026-12-19T15:04:05+01:00".
QVariant when(const QDateTime &time)
{
    if (time.isNull())
        return QVariant::fromValue(nullptr);
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate);
}

QVariantMap watched(const Tile *tile)
{
    return {{TileAlarms::id(TileAlarms::Lost), tile->alarmLost()},
            {TileAlarms::id(TileAlarms::Frozen), tile->alarmFrozen()},
            {TileAlarms::id(TileAlarms::Black), tile->alarmBlack()},
            {TileAlarms::id(TileAlarms::Silence), tile->alarmSilence()},
            {QStringLiteral("loudness"), tile->alarmLoudness()}};
}

} // namespace

QVariantMap report(const AlarmLog &log)
{
    QVariantList events;
    for (const AlarmLog::Event &e : log.events()) {
        events.append(QVariantMap{{QStringLiteral("tile"), e.tile + 1},
                                  {QStringLiteral("name"), e.name},
                                  {QStringLiteral("kind"), TileAlarms::id(e.kind)},
                                  {QStringLiteral("text"), TileAlarms::label(e.kind)},
                                  {QStringLiteral("since"), when(e.since)},
                                  {QStringLiteral("until"), when(e.until)},
                                  {QStringLiteral("active"), e.until.isNull()}});
    }
    // Only the tiles that watch for something or show an alarm.
    QVariantList tiles;
    for (Tile *tile : log.tiles()) {
        const TileAlarms *alarms = tile->alarms();
        const QVariantMap watch = watched(tile);
        const bool watches = std::any_of(watch.cbegin(), watch.cend(), [](const QVariant &v) { return v.toBool(); });
        if (!watches && alarms->active() == 0)
            continue;
        QStringList raised;
        for (int k = 0; k < TileAlarms::KindCount; ++k) {
            if (alarms->isRaised(TileAlarms::Kind(k)))
                raised.append(TileAlarms::id(TileAlarms::Kind(k)));
        }
        tiles.append(QVariantMap{{QStringLiteral("tile"), tile->index() + 1},
                                 {QStringLiteral("name"), tile->label()},
                                 {QStringLiteral("watch"), watch},
                                 {QStringLiteral("raised"), raised}});
    }
    return CommandInterpreter::success({{QStringLiteral("active"), log.activeCount()},
                                        {QStringLiteral("events"), events},
                                        {QStringLiteral("tiles"), tiles}});
}

void install(CommandInterpreter &interpreter, const AlarmLog *log)
{
    interpreter.addCommand(
        {.name = QStringLiteral("alarms"),
         .help = QStringLiteral("les alarmes des tuiles, les plus récentes d'abord, et ce que chacune surveille"),
         .effect = CommandInterpreter::Effect::Reads,
         .handler = [log](const CommandInterpreter::Arguments &) { return report(*log); }});
}

} // namespace alarmcommands
