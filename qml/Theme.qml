pragma Singleton
import QtQuick
import Halvaro

// The application's colours. A colour that two places use, or that stands for a
// state of the application, is named here; what stays where it is used is a
// shade one control keeps for its own states (hovered, pressed) or for its own
// marks, written once. The audio meters' zone colours are MeterScale's, which
// the peak marks share.
QtObject {
    readonly property color window: "#000000"
    // Tool bars, and the router's viewer.
    readonly property color bar: "#171717"
    readonly property color pill: Qt.rgba(1, 1, 1, 0.07)
    readonly property color pillBorder: Qt.rgba(1, 1, 1, 0.08)
    readonly property color text: "#ffffff"
    readonly property color muted: "#9a9fa8"
    readonly property color accent: "#2f7cf6"
    readonly property color ok: "#33dd55"
    readonly property color alert: "#ff4545"
    // On, not live; a fallback at work.
    readonly property color warning: "#ff9f1a"
    // A crosspoint that carries its input to an output that is on.
    readonly property color routed: "#e5322d"
    // Buttons that start and stop publishing.
    readonly property color publishing: "#1e7d32"
    readonly property color stop: "#b3261e"
    // An unchecked button or field of a bar.
    readonly property color control: Qt.rgba(1, 1, 1, 0.06)
    // A state dot that is off.
    readonly property color idle: Qt.rgba(1, 1, 1, 0.3)
    // "SIGNAL PERDU" written over a lost picture, the sign above it, and the pill
    // that says it when a clock takes the middle.
    readonly property color lostText: Qt.rgba(1, 0.3, 0.3, 0.8)
    readonly property color lostSign: Qt.rgba(1, 0.3, 0.3, 0.75)
    readonly property color lostPill: Qt.rgba(1, 0.27, 0.27, 0.9)
    // A lost picture is hatched in grey, and its alarm frame is near white:
    // neither is a tally colour, so a loss reads as one on programme too.
    readonly property color lostHatch: "#5c5c5c"
    readonly property color lostFrame: "#e6e6e6"
    // A signal whose picture is black.
    readonly property color blackSignal: Qt.rgba(0.2, 0.85, 0.35, 0.85)
    // A tile's timecode, the yellow the mosaic writes it in.
    readonly property color timecode: "#ffd000"
    // The plate under a label or a button laid over a picture.
    readonly property color veil: Qt.rgba(0, 0, 0, 0.55)
    // A row or card set off from the background, and a rule between parts.
    readonly property color card: Qt.rgba(1, 1, 1, 0.05)
    readonly property color separator: Qt.rgba(1, 1, 1, 0.15)
    // A level track, or a scene chip, that is not lit.
    readonly property color unlit: Qt.rgba(1, 1, 1, 0.1)
    // The router: its background, the scene bar, the recalled scene, a locked
    // output, the input shown in the viewer.
    readonly property color routerBackground: "#0d0d0d"
    readonly property color sceneBar: "#121212"
    readonly property color sceneActive: Qt.rgba(0.9, 0.2, 0.18, 0.9)
    readonly property color locked: Qt.rgba(0.9, 0.2, 0.18, 0.85)
    readonly property color viewedInput: Qt.rgba(0.18, 0.49, 0.96, 0.22)
    // The banner's gradient, from the top; the line between tiles.
    readonly property color bannerTop: "#212121"
    readonly property color bannerBottom: "#0a0a0a"
    readonly property color divider: "#151515"
    // The settings: the well behind the logos, the title's preview.
    readonly property color logoWell: "#26262a"
    readonly property color logoWellBorder: Qt.rgba(1, 1, 1, 0.25)
    readonly property color titlePreview: "#141414"
    // The light card behind a logo.
    readonly property color logoCard: "#f5f5f5"
    // The windows' palette (Qt Quick Controls).
    readonly property color panel: "#1c1c1e"
    readonly property color field: "#2a2a2d"
    readonly property color fieldAlternate: "#323236"
    readonly property color button: "#333336"
    // Placeholders, and disabled texts.
    readonly property color placeholder: "#8a8a8e"
    readonly property color light: "#555558"
    readonly property color midlight: "#444447"
    readonly property color mid: "#3a3a3d"
    readonly property color dark: "#111113"
    readonly property color shadow: "#000000"
    // Switches: the track off and on, the handle at rest and pressed. The
    // tracks read at least 3:1 against the panels, bars and popups they sit on,
    // and the handle as much against either track.
    readonly property color switchOff: "#7c7c82"
    readonly property color switchOn: accent
    readonly property color switchHandle: "#ffffff"
    readonly property color switchHandleDown: "#d8d8dc"
    readonly property var stripe: ["#ffeb00", "#00e5ff", "#1ad933", "#ff1ae6", "#ff1a1a", "#2633ff"]
    // Without Menlo (Linux), the fixed-pitch font the application ships, so
    // that figures look the same on every machine.
    readonly property string mono: FontFamilies.mono
}
