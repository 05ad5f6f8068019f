import QtQuick
import QtQuick.Controls
import Halvaro

// A button of the router's bars. With `compact` it shows its glyph alone,
// 44 pixels wide, and names its action in a tool-tip.
Button {
    id: root
    property string glyph: ""
    property string word: ""
    property bool compact: false
    property color textColor: "white"

    text: compact || word === "" ? glyph : glyph === "" ? word : glyph + "  " + word
    implicitHeight: 32
    implicitWidth: compact ? 44 : implicitContentWidth + leftPadding + rightPadding
    leftPadding: compact ? 0 : 12
    rightPadding: compact ? 0 : 12

    background: Rectangle {
        radius: 7
        // Unchecked: this button's own shades, at rest and pressed.
        color: root.checked || root.highlighted ? (root.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent)
                                                : root.down ? Qt.rgba(1, 1, 1, 0.18) : Qt.rgba(1, 1, 1, 0.09)
    }
    contentItem: Text {
        text: root.text
        color: root.enabled ? root.textColor : Theme.muted
        font: root.font
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }

    ToolTip.visible: compact && hovered && word !== ""
    ToolTip.delay: 600
    ToolTip.text: word
}
