import QtQuick

// A small rounded badge over a tile's picture. Wider than maxWidth, its words
// wrap onto more lines rather than run past the tile.
Rectangle {
    id: pill
    property alias text: label.text
    property alias textColor: label.color
    property real maxWidth: Infinity
    property int pixelSize: 11

    width: Math.min(label.implicitWidth + 16, Math.max(0, maxWidth))
    height: Math.max(20, label.height + 4)
    radius: 10

    Text {
        id: label
        objectName: "pillText"
        anchors.centerIn: parent
        width: Math.max(0, parent.width - 16)
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        font.pixelSize: pill.pixelSize
        font.bold: true
        font.letterSpacing: 1
    }
}
