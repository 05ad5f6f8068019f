import QtQuick
import QtQuick.Controls
import Halvaro

// A button drawn in exactly its colour: the style would lighten a palette
// colour (a green Start, a red Stop) into another one.
Button {
    id: control
    property color fill: Theme.button

    palette.buttonText: "white"
    background: Rectangle {
        implicitWidth: 80
        implicitHeight: 24
        radius: 2
        color: control.down ? Qt.darker(control.fill, 1.25) : control.fill
        border.color: Qt.darker(control.fill, 1.4)
        opacity: control.enabled ? 1 : 0.5
    }
}
