import QtQuick
import QtQuick.Controls

// A menu entry whose words are shown exactly as they are: source and output
// names come from the network, and a name that looks like markup stays words.
MenuItem {
    id: item

    contentItem: Text {
        readonly property real indicatorPadding: item.checkable && item.indicator ? item.indicator.width + item.spacing : 0
        readonly property real arrowPadding: item.subMenu && item.arrow ? item.arrow.width + item.spacing : 0

        leftPadding: !item.mirrored ? indicatorPadding : arrowPadding
        rightPadding: item.mirrored ? indicatorPadding : arrowPadding
        text: item.text
        textFormat: Text.PlainText
        font: item.font
        color: item.down || item.highlighted ? item.palette.highlightedText : item.palette.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
