import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// The label of one router input: its receive state, its source and machine
// names; a click shows it in the viewer.
Rectangle {
    id: root
    required property string input
    // The pool receiver of the input while an output routes it or falls back to it.
    property QtObject rx: null
    // Its source has refused connections for a while.
    property bool lost: false
    readonly property RouterEngine router: App.router
    readonly property bool viewed: router.viewerKind === "input" && router.viewerInput === input
    readonly property string machine: router.machinePart(input)

    width: 290
    height: 40
    radius: 6
    color: viewed ? Theme.viewedInput : "transparent"

    RowLayout {
        anchors.fill: parent
        anchors.margins: 6
        spacing: 8

        Rectangle {
            objectName: "dot"
            implicitWidth: 9
            implicitHeight: 9
            radius: 4.5
            color: root.lost ? Theme.alert : !root.rx ? Theme.idle : root.rx.connected ? Theme.ok : Theme.alert
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 1

            Text {
                objectName: "sourceText"
                Layout.fillWidth: true
                text: root.router.sourcePart(root.input)
                textFormat: Text.PlainText
                color: "white"
                font.pixelSize: 13
                font.bold: true
                elide: Text.ElideRight
            }
            Text {
                Layout.fillWidth: true
                visible: root.machine !== ""
                text: root.machine
                textFormat: Text.PlainText
                color: Theme.muted
                font.pixelSize: 10
                elide: Text.ElideRight
            }
        }

        Text {
            objectName: "unreachableText"
            visible: root.lost
            text: "injoignable"
            color: Theme.alert
            font.pixelSize: 10
            font.italic: true
        }

        Text {
            objectName: "eye"
            visible: root.viewed
            text: "👁"
            color: "white"
            font.pixelSize: 12
        }
    }

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.router.viewInput(root.input)
    }

    ToolTip.visible: mouse.containsMouse
    ToolTip.delay: 600
    // Not tied to the hover: a tip shown while the text is being emptied stays empty.
    ToolTip.text: input + (lost ? " · injoignable" : "") + " · cliquer pour visualiser"
}
