pragma Singleton
import QtQuick

QtObject {
    readonly property color window: "#000000"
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
    // "NO SIGNAL" written over a lost picture.
    readonly property color lostText: Qt.rgba(1, 0.3, 0.3, 0.8)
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
    readonly property var stripe: ["#ffeb00", "#00e5ff", "#1ad933", "#ff1ae6", "#ff1a1a", "#2633ff"]
    // Without Menlo (Linux), the fixed-pitch font the application ships
    // (registered by App), so that figures look the same on every machine.
    readonly property string mono: Qt.platform.os === "windows" ? "Consolas"
                                   : Qt.fontFamilies().indexOf("Menlo") >= 0 ? "Menlo" : "DejaVu Sans Mono"
}
