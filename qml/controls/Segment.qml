import QtQuick
import QtQuick.Controls
import Halvaro

// A row of mutually exclusive buttons; `current` is the checked one's index.
Row {
    id: root
    property var model: []
    property int current: -1
    signal picked(int index)

    spacing: 2

    Repeater {
        model: root.model

        Button {
            required property int index
            required property var modelData

            objectName: "segment-" + modelData
            height: 30
            checkable: true
            checked: index === root.current
            text: modelData
            onClicked: {
                checked = Qt.binding(() => index === root.current)
                root.picked(index)
            }
            background: Rectangle {
                radius: 6
                color: parent.checked ? Theme.accent : Theme.control
            }
        }
    }
}
