import QtQuick
import QtQuick.Controls
import Halvaro

// The working-mode selector, in the toolbars of both screens.
Row {
    id: root
    property bool compact: false

    spacing: 0

    Repeater {
        model: [
            { mode: App.ViewerMode, key: "viewer", label: "Multiviewer", short: "▦", tip: "Multiviewer · surveiller les flux" },
            { mode: App.RouterMode, key: "router", label: "Grille NDI", short: "⇄",
              tip: "Grille NDI · router des entrées vers des sorties NDI" }
        ]

        Button {
            required property var modelData

            objectName: "mode-" + modelData.key
            height: 30
            checkable: true
            checked: App.mode === modelData.mode
            text: root.compact ? modelData.short : modelData.label
            onClicked: {
                // The click toggled `checked`; the mode decides it again.
                checked = Qt.binding(() => App.mode === modelData.mode)
                App.mode = modelData.mode
            }
            background: Rectangle {
                radius: 6
                color: parent.checked ? Theme.accent : Theme.control
            }
            ToolTip.visible: hovered
            ToolTip.delay: 700
            ToolTip.text: modelData.tip
        }
    }
}
