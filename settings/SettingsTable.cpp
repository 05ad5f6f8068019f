/*
 * Turns the rows of the settings table into uniform entries and prints them as a Markdown page.
 * The type of each row selects the describe() overload that words its kind, default and range;
 * Owner then stamps the owner's name on the result, and entries() fixes the order. markdown()
 * opens a section whenever the owner changes, so one owner's rows must stay together. Nothing here
 * reads a stored value or enforces a range: the wording has to follow the code that does.
 */
#include "SettingsTable.h"

namespace settingstable {

namespace {

// Six significant digits, without trailing zeros: 0.5 gives "0.5", while 1234567 gives
// "1.23457e+06".
QString number(double value) { return QString::number(value, 'g', 6); }
// Optional texts in a row may be null; they become an empty string, hence an empty cell.
QString text(const char *value) { return value ? QString::fromUtf8(value) : QString(); }
QString quoted(const char *value)
{
    // Null and "" both give the bare word empty, which the missing quotes set apart from a default
    // that really is "empty".
    return value && *value ? QLatin1Char('"') + text(value) + QLatin1Char('"') : QStringLiteral("empty");
}

// The first field, the owner, stays blank in every describe() because a row does not know it;
// Owner::append() fills it in.
Entry describe(const Flag &row)
{
    return {
        {}, text(row.key), QStringLiteral("flag"), row.fallback ? QStringLiteral("true") : QStringLiteral("false"), {}};
}
Entry describe(const Text &row)
{
    return {{}, text(row.key), QStringLiteral("text"), quoted(row.fallback), text(row.allowed)};
}
// This row type supplies no default to print, so the column says "none" and the row's own
// description stands in for the range.
Entry describe(const Value &row)
{
    return {{}, text(row.key), QStringLiteral("value"), QStringLiteral("none"), text(row.what)};
}
// The row holds only the prefix, so a key "a" is shown as "a/<n>" to stand for its numbered
// members.
Entry describe(const Group &row)
{
    return {
        {}, text(row.key) + QStringLiteral("/<n>"), QStringLiteral("group"), QStringLiteral("none"), text(row.what)};
}
Entry describe(const ClampedReal &row)
{
    return {{},
            text(row.key),
            QStringLiteral("real"),
            number(row.fallback),
            QStringLiteral("%1 … %2, clamped; not a number: default").arg(number(row.low), number(row.high))};
}
// The lower limit is excluded and the upper one included, and a value outside gives the default,
// not the nearest limit. Limits 0 and 10 read "above 0, at most 10; else default".
Entry describe(const BoundedReal &row)
{
    return {{},
            text(row.key),
            QStringLiteral("real"),
            number(row.fallback),
            QStringLiteral("above %1, at most %2; else default").arg(number(row.above), number(row.atMost))};
}
Entry describe(const ClampedInt &row)
{
    return {{},
            text(row.key),
            QStringLiteral("integer"),
            QString::number(row.fallback),
            QStringLiteral("%1 … %2, clamped; not a number: default").arg(row.low).arg(row.high)};
}
// Unlike ClampedInt, what is not a number gives the low limit, not the default. The first arg()
// fills both %1 places: limits 1 and 64 read "1 … 64, clamped; not a number: 1".
Entry describe(const Count &row)
{
    return {{},
            text(row.key),
            QStringLiteral("integer"),
            QString::number(row.fallback),
            QStringLiteral("%1 … %2, clamped; not a number: %1").arg(row.low).arg(row.high)};
}
// No range applies, and a value that is not a number reads as 0 even when the default differs. A
// note, if present, follows after a semicolon.
Entry describe(const Integer &row)
{
    return {{},
            text(row.key),
            QStringLiteral("integer"),
            QString::number(row.fallback),
            QStringLiteral("as stored; not a number: 0")
                + (row.note ? QStringLiteral("; ") + text(row.note) : QString())};
}
Entry describe(const Real &row)
{
    return {{},
            text(row.key),
            QStringLiteral("real"),
            number(row.fallback),
            QStringLiteral("as stored; not a number: 0")
                + (row.note ? QStringLiteral("; ") + text(row.note) : QString())};
}
// The mask is printed in decimal, so 0x0f appears as "bits of 15".
Entry describe(const Bits &row)
{
    return {{},
            text(row.key),
            QStringLiteral("bits"),
            QString::number(row.fallback),
            QStringLiteral("bits of %1; others dropped").arg(row.mask)};
}
// The default is printed as #rrggbb whatever form the row gives it in, leaving out any alpha.
Entry describe(const Colour &row)
{
    return {{},
            text(row.key),
            QStringLiteral("colour"),
            QColor(row.fallback).name(QColor::HexRgb),
            QStringLiteral("a colour or its name; else default")};
}

// Made as a temporary for one statement in entries(); the list is held by reference, so the
// entries outlive it.
struct Owner
{
    QList<Entry> &list;
    QString name;

    // The comma fold runs left to right, so entries keep the order of the arguments. A new row
    // type needs its describe() declared above this template.
    template<typename... Rows>
    void add(const Rows &...rows)
    {
        (append(describe(rows)), ...);
    }
    void append(Entry entry)
    {
        entry.owner = name;
        list.append(entry);
    }
};

} // namespace

// The page's order is set here by hand, and a row not passed to add() is missing from the page. A
// name listing several classes is still a single owner with one section.
QList<Entry> entries()
{
    QList<Entry> list;
    Owner{list, QStringLiteral("AppController")}.add(app::mode);
    Owner{list, QStringLiteral("WallLayout, ReceptionPolicy")}.add(grid::cols, grid::rows, grid::colFr, grid::rowFr,
                                                                   grid::fullQuality);
    Owner{list, QStringLiteral("Tile")}.add(tile::source, tile::alias, tile::forward, tile::forwardName, tile::clock,
                                            tile::clockPos, tile::clockScale, tile::overlays, tile::tslIndex,
                                            tile::umdLabel, tile::alarmFrozen, tile::alarmSilence, tile::alarmBlack,
                                            tile::alarmLost, tile::alarmLoudness);
    Owner{list, QStringLiteral("AlarmLog")}.add(alarms::frozenSeconds, alarms::silenceSeconds);
    Owner{list, QStringLiteral("NamedLayouts")}.add(layouts::legacy, layouts::recalling);
    Owner{list, QStringLiteral("AudioMonitor")}.add(audio::volume, audio::muted, audio::output);
    Owner{list, QStringLiteral("LoudnessTarget")}.add(loudness::target, loudness::tolerance, loudness::meterScaleLu);
    Owner{list, QStringLiteral("MosaicOutput")}.add(mosaic::name);
    Owner{list, QStringLiteral("WallScreens")}.add(wall::screen, wall::screenIndex);
    Owner{list, QStringLiteral("NdiNetworkSettings")}.add(ndi::groups, ndi::extraAddresses);
    Owner{list, QStringLiteral("RouterEngine, SceneBank, RouterViewer")}.add(
        router::count, router::scenes, router::viewerFull, router::viewerShown, router::viewerWidth);
    Owner{list, QStringLiteral("RouterOutput")}.add(output::name, output::source, output::on, output::fbMode,
                                                    output::fbSource, output::locked);
    Owner{list, QStringLiteral("Branding, TransparentLogos")}.add(
        brand::project, brand::companyLogo, brand::companyLogoRemoved, brand::clientLogo, brand::font, brand::titleFont,
        brand::titleSize, brand::titleWeight, brand::titleColor, brand::titleUpper, brand::titleTracking,
        brand::companyTransparent, brand::companyPlate, brand::clientTransparent, brand::clientPlate,
        brand::transparentSource);
    Owner{list, QStringLiteral("LabelStyle")}.add(labels::show, labels::size, labels::bold, labels::color);
    Owner{list, QStringLiteral("ControlServer, HttpListener")}.add(
        control::oscOn, control::oscPort, control::httpOn, control::httpPort, control::httpKeyDigest, control::httpKey,
        control::httpAllowedHosts, control::httpAllowedOrigins);
    Owner{list, QStringLiteral("TallyListener")}.add(tally::transportOn, tally::transportPort, tally::screen,
                                                     tally::anyScreen);
    return list;
}

QString markdown()
{
    // The %1 in this text is meant to be printed; calling arg() on the string would replace it.
    QString out = QStringLiteral(
        "# Settings\n\n"
        "Every key of the settings store (`~/.config/Halvaro/NDI Multiviewer.conf`, INI), by owner. "
        "A key with `%1` is one per item: a tile's or an output's index from 0, a logo's or a transport's name. "
        "A stored value outside its range reads as the range says; keys not listed here are kept as they are.\n\n"
        "Made from `settings/SettingsTable.cpp` by `halvaro-settings-doc`; a test keeps the two in step.\n");
    QString owner;
    for (const Entry &entry : entries()) {
        // The owner starts out empty, so the first named entry opens a section too.
        if (entry.owner != owner) {
            owner = entry.owner;
            out += QStringLiteral("\n## %1\n\n| Key | Kind | Default | Range |\n|---|---|---|---|\n").arg(owner);
        }
        // A bare pipe would end the table cell early: "a|b" becomes "a\|b". The kinds skip this
        // because they are fixed words without one.
        const auto cell = [](QString value) { return value.replace(QLatin1Char('|'), QStringLiteral("\\|")); };
        // All four values go in through one arg() call because a key may itself contain %1.
        // Chained calls would put the kind into the key's placeholder.
        out += QStringLiteral("| `%1` | %2 | %3 | %4 |\n")
                   .arg(cell(entry.key), entry.kind, cell(entry.fallback), cell(entry.range));
    }
    return out;
}

} // namespace settingstable
