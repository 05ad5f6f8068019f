import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// "Alarmes": the tiles' alarm events, newest first, with when each was raised
// and when it cleared; the delays of the frozen-picture and silence alarms.
Popup {
    id: root

    property AlarmLog log: App.alarms
    property real room: Infinity

    width: 470
    height: Math.min(implicitHeight, room)
    padding: 16
    margins: 6
    // Escape reaches it only with the focus; a press on the button that opened
    // it (its parent) is left to that button.
    focus: true
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

    contentItem: ColumnLayout {
        spacing: 10

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "Alarmes"
                font.bold: true
                font.pixelSize: 16
            }
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "clearEnded"
                text: "Effacer les alarmes terminées"
                enabled: list.count > root.log.activeCount
                onClicked: root.log.clearEnded()
            }
            ToolButton {
                objectName: "closeAlarms"
                text: "✕"
                onClicked: root.close()
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Fermer (Échap)"
            }
        }

        Label {
            Layout.fillWidth: true
            text: "Chaque fenêtre choisit ses alarmes dans son menu (clic droit › Alarmes)."
            color: Theme.muted
            wrapMode: Text.WordWrap
        }

        RowLayout {
            spacing: 8
            Label {
                text: "Image figée après"
            }
            CountBox {
                objectName: "frozenSeconds"
                from: 1
                to: 60
                value: root.log.frozenSeconds
                onValueModified: root.log.frozenSeconds = value
                Layout.preferredWidth: 92
            }
            Label {
                text: "s · silence après"
            }
            CountBox {
                objectName: "silenceSeconds"
                from: 1
                to: 300
                value: root.log.silenceSeconds
                onValueModified: root.log.silenceSeconds = value
                Layout.preferredWidth: 92
            }
            Label {
                text: "s"
            }
        }

        Label {
            objectName: "noAlarm"
            visible: list.count === 0
            text: "Aucune alarme."
            color: Theme.muted
        }

        ListView {
            id: list
            objectName: "alarmList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.preferredHeight: Math.min(contentHeight, 320)
            visible: count > 0
            clip: true
            model: root.log
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: RowLayout {
                id: entry
                required property string time
                required property string end
                required property int tile
                required property string name
                required property string text
                required property bool active
                required property color colour

                width: ListView.view.width
                spacing: 8

                Rectangle {
                    implicitWidth: 8
                    implicitHeight: 8
                    radius: 4
                    color: entry.active ? entry.colour : Theme.muted
                }
                Text {
                    text: entry.time + (entry.end !== "" ? " → " + entry.end : " → en cours")
                    color: Theme.text
                    font.family: Theme.mono
                    font.pixelSize: 12
                }
                Text {
                    Layout.fillWidth: true
                    text: entry.tile + " · " + entry.name
                    textFormat: Text.PlainText
                    color: Theme.text
                    elide: Text.ElideRight
                }
                Text {
                    text: entry.text
                    color: entry.active ? Theme.text : Theme.muted
                    font.bold: entry.active
                }
            }
        }
    }
}
