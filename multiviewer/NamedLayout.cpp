/*
 * Turns a wall layout into a compact JSON document and back, refusing on reading whatever is of
 * the wrong type or out of range. toJson() writes without checking; fromJson() holds the checks,
 * from the size of the document down to each member of each tile. The grid size is read before the
 * fractions and the tiles because it sets the lengths those lists must have. One failed member
 * refuses the whole document, so a caller gets a complete layout or none. The member names are
 * spelled out on both the writing and the reading side and must be changed together.
 */
#include "NamedLayout.h"

#include "TileOverlays.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// fromJson() accepts this version and no other, so raising it makes the layouts already stored
// unreadable. A member added later can be optional instead, as "loudness" is.
constexpr int kVersion = 1;

QJsonArray reals(const QList<double> &values)
{
    QJsonArray array;
    for (const double v : values)
        array.append(v);
    return array;
}

// Each reader says whether the member is there with its type and range.
bool readInt(const QJsonObject &o, const char *key, int low, int high, int &out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // A value such as 2.5 is refused, not rounded. The range is tested on the double, before the
    // cast, because converting a double too large for an int is undefined.
    if (d != std::floor(d) || d < low || d > high)
        return false;
    out = int(d);
    return true;
}

bool readText(const QJsonObject &o, const char *key, QString &out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // The length counts UTF-16 units, not bytes of the stored document.
    if (!v.isString() || v.toString().size() > NamedLayout::MaxTextLength)
        return false;
    out = v.toString();
    return true;
}

bool readBool(const QJsonObject &o, const char *key, bool &out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isBool())
        return false;
    out = v.toBool();
    return true;
}

bool readReals(const QJsonObject &o, const char *key, int count, QList<double> &out)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // The length has to match the grid: 3 columns need exactly 3 entries.
    if (!v.isArray() || v.toArray().size() != count)
        return false;
    out.clear();
    for (const QJsonValue &entry : v.toArray()) {
        // A bad entry leaves `out` partly filled; fromJson() then drops the whole layout, so no
        // caller sees it.
        if (!entry.isDouble() || !std::isfinite(entry.toDouble()))
            return false;
        out.append(entry.toDouble());
    }
    return true;
}

bool readTile(const QJsonObject &o, NamedLayout::Tile &t)
{
    const QJsonValue alarms = o.value(QLatin1String("alarms"));
    if (!alarms.isObject())
        return false;
    const QJsonObject a = alarms.toObject();
    const QJsonValue scale = o.value(QLatin1String("clockScale"));
    // Zero is refused and 1.0 accepted.
    if (!scale.isDouble() || !(scale.toDouble() > 0.0 && scale.toDouble() <= 1.0))
        return false;
    t.clockScale = scale.toDouble();
    const QJsonValue loudness = a.value(QLatin1String("loudness"));
    // The member may be missing, but when it is there it must be a bool: a number 1 refuses the
    // tile.
    if (!loudness.isUndefined() && !loudness.isBool())
        return false;
    t.alarmLoudness = loudness.toBool(false);
    return readText(o, "source", t.source) && readText(o, "alias", t.alias) && readBool(o, "clock", t.showClock)
           && readInt(o, "clockPos", 0, 4, t.clockPos) && readInt(o, "overlays", 0, TileOverlays::AllMarks, t.overlays)
           && readBool(a, "frozen", t.alarmFrozen) && readBool(a, "silence", t.alarmSilence)
           && readBool(a, "black", t.alarmBlack) && readBool(a, "lost", t.alarmLost);
}

} // namespace

QString NamedLayout::cleanName(const QString &name)
{
    QString clean;
    // Controls become spaces instead of vanishing, so "A", a line break and "B" give "A B", not
    // "AB". simplified() folds runs of spaces before the cut, so they do not use up the length
    // allowed.
    for (const QChar c : name)
        clean.append(c.category() == QChar::Other_Control ? QChar(u' ') : c);
    return clean.simplified().left(MaxNameLength);
}

QByteArray NamedLayout::toJson() const
{
    QJsonArray tileArray;
    for (const Tile &t : tiles) {
        tileArray.append(QJsonObject{
            {QStringLiteral("source"), t.source},
            {QStringLiteral("alias"), t.alias},
            {QStringLiteral("clock"), t.showClock},
            {QStringLiteral("clockPos"), t.clockPos},
            {QStringLiteral("clockScale"), t.clockScale},
            {QStringLiteral("overlays"), t.overlays},
            {QStringLiteral("alarms"), QJsonObject{{QStringLiteral("frozen"), t.alarmFrozen},
                                                   {QStringLiteral("silence"), t.alarmSilence},
                                                   {QStringLiteral("black"), t.alarmBlack},
                                                   {QStringLiteral("lost"), t.alarmLost},
                                                   {QStringLiteral("loudness"), t.alarmLoudness}}},
        });
    }
    const QJsonObject root{
        {QStringLiteral("version"), kVersion},   {QStringLiteral("name"), name},
        {QStringLiteral("cols"), cols},          {QStringLiteral("rows"), rows},
        {QStringLiteral("colFr"), reals(colFr)}, {QStringLiteral("rowFr"), reals(rowFr)},
        {QStringLiteral("tiles"), tileArray},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

std::optional<NamedLayout> NamedLayout::fromJson(const QByteArray &json, QString *why)
{
    const auto refuse = [why](const char *reason) -> std::optional<NamedLayout> {
        if (why)
            *why = QString::fromLatin1(reason);
        return std::nullopt;
    };
    if (json.size() > MaxBytes)
        return refuse("too long");
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return refuse("not a JSON object");
    const QJsonObject o = doc.object();
    NamedLayout layout;
    int version = 0;
    // With kVersion as both the low and the high bound, only equality passes.
    if (!readInt(o, "version", kVersion, kVersion, version))
        return refuse("unknown version");
    // The name must already be in the form cleanName() gives: one with a leading space is refused,
    // not corrected.
    if (!readText(o, "name", layout.name) || layout.name.isEmpty() || cleanName(layout.name) != layout.name)
        return refuse("bad name");
    if (!readInt(o, "cols", 1, 8, layout.cols) || !readInt(o, "rows", 1, 8, layout.rows))
        return refuse("bad grid size");
    if (!readReals(o, "colFr", layout.cols, layout.colFr) || !readReals(o, "rowFr", layout.rows, layout.rowFr))
        return refuse("bad fractions");
    const QJsonValue tiles = o.value(QLatin1String("tiles"));
    // A 3 × 2 grid needs exactly 6 tiles, and the largest one, 8 × 8, needs 64.
    if (!tiles.isArray() || tiles.toArray().size() != layout.cols * layout.rows)
        return refuse("bad tile list");
    for (const QJsonValue &entry : tiles.toArray()) {
        Tile t;
        if (!entry.isObject() || !readTile(entry.toObject(), t))
            return refuse("bad tile");
        layout.tiles.append(t);
    }
    return layout;
}
