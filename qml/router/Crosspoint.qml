import QtQuick
import QtQuick.Controls
import Halvaro

// One crosspoint of the router's matrix: lit while `output` carries `input`.
// A tap routes or disconnects; it never switches the output on or off.
Rectangle {
    id: root
    required property QtObject output
    required property string input
    readonly property bool on: output.source === input

    function toggle() {
        App.router.route(output.index, on ? "" : input)
    }

    width: 132
    height: 28
    radius: 6
    // Not routed: the crosspoint's own shades, at rest and hovered.
    color: on ? (output.enabled ? Theme.routed : Theme.warning)
              : mouse.containsMouse ? Qt.rgba(1, 1, 1, 0.14) : Qt.rgba(1, 1, 1, 0.07)

    Text {
        anchors.centerIn: parent
        visible: root.on
        text: "→"
        color: "white"
        font.pixelSize: 15
        font.bold: true
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.toggle()
    }

    ToolTip.visible: mouse.containsMouse
    ToolTip.delay: 600
    // Not tied to the hover: moving from one crosspoint to the next, or the matrix
    // scrolling under the pointer, would show the shared tip while it is emptied.
    ToolTip.text: on ? "Déconnecter" : "Router « " + App.router.sourcePart(input) + " » vers « " + output.name + " »"
}
