import QtQuick
import Halvaro

// The strip across the top of the window: provider logo, project title, client logo.
Rectangle {
    id: root

    implicitHeight: 118
    gradient: Gradient {
        GradientStop { position: 0; color: "#212121" }
        GradientStop { position: 1; color: "#0a0a0a" }
    }

    Row {
        id: zones
        // The zones share the width 1 : 1.6 : 1.
        readonly property real unit: Math.max(0, width - 2 * spacing) / 3.6

        anchors.fill: parent
        anchors.leftMargin: 26
        anchors.rightMargin: 26
        anchors.topMargin: 12
        anchors.bottomMargin: 15
        spacing: 20

        Item {
            id: companyZone
            width: zones.unit
            height: zones.height
        }

        Item {
            id: titleZone
            width: zones.unit * 1.6
            height: zones.height

            Text {
                id: title
                objectName: "bannerTitle"
                anchors.fill: parent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                text: "Nom du projet / événement"
                opacity: 0.35
                color: "white"
                font.pixelSize: 42
                font.weight: Font.Bold
                fontSizeMode: Text.HorizontalFit
                minimumPixelSize: 18
                elide: Text.ElideRight
            }
        }

        Item {
            id: clientZone
            width: zones.unit
            height: zones.height
        }
    }

    Row {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 3

        Repeater {
            model: Theme.stripe

            Rectangle {
                required property color modelData
                width: root.width / 6
                height: 3
                color: modelData
            }
        }
    }
}
