#pragma once

#include "settings/StoredValues.h"

#include <QList>

// Every key of the settings store, with its kind, default and range, grouped
// by the class that owns it. Owners read and write their keys through these
// rows only; a key holding "%1" is one per item (its index or name). The table
// of keys in docs/settings.md is made from entries() (tools/settings-doc).
// Limits that an owner also states (a grid's size, a count of outputs) are
// written here as numbers and checked against the owner's at its build.
namespace settingstable {

using namespace storedvalues;

/// The application's mode (AppController).
namespace app {
inline constexpr Text mode{"app/mode", "viewer", "viewer, router"};
} // namespace app

/// The wall's grid (WallLayout, ReceptionPolicy).
namespace grid {
inline constexpr Count cols{"grid/cols", 2, 1, 8};
inline constexpr Count rows{"grid/rows", 2, 1, 8};
inline constexpr Value colFr{"grid/colFr",
                             "column widths, one positive fraction a column; dropped when the count changes"};
inline constexpr Value rowFr{"grid/rowFr", "row heights, one positive fraction a row; dropped when the count changes"};
inline constexpr Flag fullQuality{"grid/fullQuality", false};
} // namespace grid

/// One tile of the wall, "%1" its index from 0 (Tile).
namespace tile {
inline constexpr Text source{"slots/%1/source"};
inline constexpr Text alias{"slots/%1/alias"};
inline constexpr Flag forward{"slots/%1/forward", false};
inline constexpr Text forwardName{"slots/%1/forwardName"};
inline constexpr Flag clock{"slots/%1/clock", false};
inline constexpr Integer clockPos{"slots/%1/clockPos", 0,
                                  "0 … 4 from the window (TopLeft, TopRight, Centre, BottomLeft, BottomRight)"};
inline constexpr Real clockScale{"slots/%1/clockScale", 0.35, "the clock's share of the tile"};
inline constexpr Bits overlays{"slots/%1/overlays", 0, 31};
inline constexpr Integer tslIndex{"slots/%1/tslIndex", 1, "default index + 1; 0 … 65534 from the window"};
inline constexpr Flag umdLabel{"slots/%1/umdLabel", true};
inline constexpr Flag alarmFrozen{"slots/%1/alarmFrozen", false};
inline constexpr Flag alarmSilence{"slots/%1/alarmSilence", false};
inline constexpr Flag alarmBlack{"slots/%1/alarmBlack", false};
inline constexpr Flag alarmLost{"slots/%1/alarmLost", false};
inline constexpr Flag alarmLoudness{"slots/%1/alarmLoudness", false};
} // namespace tile

/// The delays before an alarm (AlarmLog).
namespace alarms {
inline constexpr Count frozenSeconds{"alarms/frozenSeconds", 2, 1, 60};
inline constexpr Count silenceSeconds{"alarms/silenceSeconds", 5, 1, 300};
} // namespace alarms

/// Named layouts (NamedLayouts); the layouts themselves are files of their own.
namespace layouts {
inline constexpr Group legacy{"layouts",
                              "layouts kept in this file by earlier versions: moved to their own files at start"};
inline constexpr Value recalling{"layouts/recalling", "a layout (JSON) being recalled, finished at the next start"};
} // namespace layouts

/// The sound of the wall (AudioMonitor).
namespace audio {
inline constexpr ClampedReal volume{"audio/volume", 0.8, 0.0, 1.0};
inline constexpr Flag muted{"audio/muted", false};
inline constexpr Value output{"audio/output",
                              "the output device's id (bytes); the system's default when empty or gone"};
} // namespace audio

/// The loudness that the meters and the loudness alarm aim at (LoudnessTarget).
namespace loudness {
inline constexpr ClampedReal target{"audio/loudnessTarget", -23.0, -36.0, -10.0};
inline constexpr ClampedReal tolerance{"audio/loudnessTolerance", 1.0, 0.5, 5.0};
inline constexpr Flag meterScaleLu{"audio/meterScaleLu", false};
} // namespace loudness

/// The published mosaic (MosaicOutput).
namespace mosaic {
inline constexpr Text name{"mosaic/name", "Halvaro Multiviewer"};
} // namespace mosaic

/// The screen of the full-screen wall (WallScreens).
namespace wall {
inline constexpr Text screen{"wall/screen"};
inline constexpr Integer screenIndex{"wall/screenIndex", -1, "the screen's place in the list when its name is gone"};
} // namespace wall

/// The NDI network (NdiNetworkSettings).
namespace ndi {
inline constexpr Text groups{"ndi/groups", nullptr, "group names, comma-separated"};
inline constexpr Text extraAddresses{"ndi/extraAddresses", nullptr, "IP addresses, comma-separated"};
} // namespace ndi

/// The router (RouterEngine, SceneBank, RouterViewer).
namespace router {
inline constexpr Count count{"router/count", 8, 1, 16};
inline constexpr Value scenes{"router/scenes", "the scenes (compact JSON array)"};
inline constexpr Flag viewerFull{"viewer/full", false};
inline constexpr Flag viewerShown{"viewer/shown", true};
inline constexpr Real viewerWidth{"viewer/width", 360.0, "300 … 760 from the window"};
} // namespace router

/// One router output, "%1" its index from 0 (RouterOutput).
namespace output {
inline constexpr Text name{"router/%1/name", nullptr, "absent: \"HLR Out <index + 1>\""};
inline constexpr Text source{"router/%1/source"};
inline constexpr Flag on{"router/%1/on", false};
inline constexpr Text fbMode{"router/%1/fbMode", "black", "none, black, bars, source"};
inline constexpr Text fbSource{"router/%1/fbSource"};
inline constexpr Flag locked{"router/%1/locked", false};
} // namespace output

/// The project's look: title, logos, font (Branding, TransparentLogos).
namespace brand {
inline constexpr Text project{"brand/project"};
inline constexpr Text companyLogo{"brand/companyLogo"};
inline constexpr Flag companyLogoRemoved{"brand/companyLogoRemoved", false}; // written, never read
inline constexpr Text clientLogo{"brand/clientLogo"};
inline constexpr Text font{"brand/font"};
inline constexpr Text titleFont{"brand/titleFont"};
inline constexpr ClampedReal titleSize{"brand/titleSize", 42.0, 20.0, 72.0};
inline constexpr ClampedInt titleWeight{"brand/titleWeight", 3, 0, 5};
inline constexpr Colour titleColor{"brand/titleColor", Qt::white};
inline constexpr Flag titleUpper{"brand/titleUpper", false};
inline constexpr ClampedReal titleTracking{"brand/titleTracking", 0.0, 0.0, 12.0};
inline constexpr Flag companyTransparent{"brand/companyTransparent", false};
inline constexpr Flag companyPlate{"brand/companyPlate", false};
inline constexpr Flag clientTransparent{"brand/clientTransparent", false};
inline constexpr Flag clientPlate{"brand/clientPlate", false};
/// "%1" the logo ("company", "client").
inline constexpr Text transparentSource{"brand/%1TransparentSource", nullptr,
                                        "the logo its transparent copy was made from"};
} // namespace brand

/// The tiles' labels (LabelStyle).
namespace labels {
inline constexpr Flag show{"labels/show", true};
inline constexpr BoundedReal size{"labels/size", 12.0, 0.0, 1000.0};
inline constexpr Flag bold{"labels/bold", true};
inline constexpr Colour color{"labels/color", Qt::white};
} // namespace labels

/// Remote control (ControlServer, HttpListener).
namespace control {
inline constexpr Flag oscOn{"ctl/oscOn", false};
inline constexpr Integer oscPort{"ctl/oscPort", 9000, "1 … 65535; another shows \"Port invalide\""};
inline constexpr Flag httpOn{"ctl/httpOn", false};
inline constexpr Integer httpPort{"ctl/httpPort", 8081, "1 … 65535; another shows \"Port invalide\""};
inline constexpr Text httpKeyDigest{"ctl/httpKeyDigest", nullptr, "the access key's digest; none when empty"};
inline constexpr Text httpKey{"ctl/httpKey", nullptr,
                              "the key in the clear, from earlier versions: replaced by its digest at start"};
inline constexpr Value httpAllowedHosts{"ctl/httpAllowedHosts", "more host names the listener answers to (list)"};
inline constexpr Value httpAllowedOrigins{"ctl/httpAllowedOrigins", "more web origins allowed (list)"};
} // namespace control

/// Tally (TallyListener); "%1" the transport: tsl31, tsl5Udp, tsl5Tcp.
namespace tally {
inline constexpr Flag transportOn{"tally/%1On", false};
inline constexpr Integer transportPort{"tally/%1Port", 5728, "5727 for tsl31; 1 … 65535, another shows an error"};
inline constexpr Integer screen{"tally/screen", 0, "0 … 65534 from the window"};
inline constexpr Flag anyScreen{"tally/anyScreen", false};
} // namespace tally

/// One row as the table of keys shows it.
struct Entry
{
    QString owner;
    QString key;
    QString kind;
    QString fallback;
    QString range;
};

/// Every row, in the order above.
QList<Entry> entries();
/// The table of keys, as docs/settings.md holds it.
QString markdown();

} // namespace settingstable
