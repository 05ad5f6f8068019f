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
    readonly property var stripe: ["#ffeb00", "#00e5ff", "#1ad933", "#ff1ae6", "#ff1a1a", "#2633ff"]
    // Without Menlo (Linux), the fixed-pitch font the application ships
    // (registered by App), so that figures look the same on every machine.
    readonly property string mono: Qt.platform.os === "windows" ? "Consolas"
                                   : Qt.fontFamilies().indexOf("Menlo") >= 0 ? "Menlo" : "DejaVu Sans Mono"
}
