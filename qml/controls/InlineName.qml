import QtQuick
import QtQuick.Controls
import Halvaro

// A value in a small box that a click turns into a text field. Return or
// leaving the field commits, Escape gives up.
Item {
    id: root
    property string value: ""
    readonly property bool editing: field.visible
    signal committed(string text)

    function edit() {
        field.text = value
        field.visible = true
        field.forceActiveFocus()
        field.selectAll()
    }

    function commit() {
        if (!field.visible)
            return
        field.visible = false
        committed(field.text)
    }

    function cancel() {
        field.visible = false
    }

    implicitWidth: 132
    implicitHeight: 22

    Rectangle {
        anchors.fill: parent
        visible: !root.editing
        radius: 5
        color: Theme.control

        Text {
            objectName: "valueText"
            anchors.centerIn: parent
            width: parent.width - 8
            text: root.value
            textFormat: Text.PlainText
            color: "white"
            font.pixelSize: 11
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideMiddle
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.IBeamCursor
            onClicked: root.edit()
        }
    }

    TextField {
        id: field
        objectName: "field"
        anchors.fill: parent
        visible: false
        font.pixelSize: 11
        topPadding: 2
        bottomPadding: 2
        horizontalAlignment: Text.AlignHCenter
        onAccepted: root.commit()
        onActiveFocusChanged: {
            if (!activeFocus)
                root.commit()
        }
        Keys.onEscapePressed: root.cancel()
    }
}
