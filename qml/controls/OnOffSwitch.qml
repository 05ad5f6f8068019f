import QtQuick
import QtQuick.Controls
import Halvaro

// The application's on/off switch: a track that reads against the dark panels
// when off as well as on, and a light handle that says which side it is on.
Switch {
    id: control

    indicator: Rectangle {
        objectName: "track"
        implicitWidth: 40
        implicitHeight: 20
        x: control.text ? (control.mirrored ? control.width - width - control.rightPadding : control.leftPadding)
                        : control.leftPadding + (control.availableWidth - width) / 2
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: height / 2
        color: control.checked ? Theme.switchOn : Theme.switchOff
        border.color: control.visualFocus ? Theme.text : "transparent"
        opacity: control.enabled ? 1 : 0.45

        Rectangle {
            objectName: "handle"
            x: 2 + control.visualPosition * (parent.width - width - 4)
            anchors.verticalCenter: parent.verticalCenter
            width: parent.height - 4
            height: width
            radius: width / 2
            color: control.down ? Theme.switchHandleDown : Theme.switchHandle

            Behavior on x {
                enabled: !control.down
                SmoothedAnimation { velocity: 200 }
            }
        }
    }
}
