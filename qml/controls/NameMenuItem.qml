import QtQuick
import QtQuick.Controls

// A menu entry whose words are shown exactly as they are: source and output
// names come from the network, and a name that looks like markup stays words.
MenuItem {
    id: item
    // Words after the name, set apart at the right ("injoignable"); "" for none.
    property string note: ""

    contentItem: Text {
        readonly property real indicatorPadding: item.checkable && item.indicator ? item.indicator.width + item.spacing : 0
        readonly property real arrowPadding: item.subMenu && item.arrow ? item.arrow.width + item.spacing : 0

        leftPadding: !item.mirrored ? indicatorPadding : arrowPadding
        rightPadding: (item.mirrored ? indicatorPadding : arrowPadding) + (noteText.visible ? noteText.implicitWidth + 12 : 0)
        text: item.text
        textFormat: Text.PlainText
        font: item.font
        color: item.down || item.highlighted ? item.palette.highlightedText : item.palette.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight

        Text {
            id: noteText
            objectName: "note"
            visible: item.note !== ""
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: item.note
            textFormat: Text.PlainText
            font.pixelSize: Math.max(9, item.font.pixelSize - 2)
            font.italic: true
            color: item.down || item.highlighted ? item.palette.highlightedText : item.palette.placeholderText
        }
    }
}
