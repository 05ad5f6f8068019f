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
            { key: "viewer", label: "Multiviewer", short: "▦", tip: "Multiviewer · surveiller les flux" },
            { key: "router", label: "Grille NDI", short: "⇄",
              tip: "Grille NDI · router des entrées vers des sorties NDI" }
        ]

        Button {
            required property var modelData

            objectName: "mode-" + modelData.key
            height: 30
            checkable: true
            checked: App.mode === modelData.key
            text: root.compact ? modelData.short : modelData.label
            onClicked: {
                // The click toggled `checked`; the mode decides it again.
                checked = Qt.binding(() => App.mode === modelData.key)
                App.mode = modelData.key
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
