import QtQuick

// A small rounded badge over a tile's picture.
Rectangle {
    property alias text: label.text
    property alias textColor: label.color

    width: label.implicitWidth + 16
    height: 20
    radius: 10

    Text {
        id: label
        anchors.centerIn: parent
        font.pixelSize: 11
        font.bold: true
        font.letterSpacing: 1
    }
}
