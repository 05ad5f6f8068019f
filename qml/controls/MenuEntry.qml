import QtQuick

// A menu entry that shows its action's shortcut at its right, as desktop menus do;
// its words stay words, as in every menu that lists names.
NameMenuItem {
    id: entry

    readonly property string shortcutText: keys.nativeText

    implicitWidth: Math.max(implicitBackgroundWidth + leftInset + rightInset,
                            implicitContentWidth + leftPadding + rightPadding
                            + (shortcutText !== "" ? shortcutLabel.implicitWidth + 3 * spacing : 0))

    // Only reads the sequence as text; the action itself handles the key.
    Shortcut {
        id: keys
        enabled: false
        sequence: entry.action && entry.action.shortcut !== undefined ? entry.action.shortcut : ""
    }

    Text {
        id: shortcutLabel
        objectName: "shortcutText"
        visible: entry.shortcutText !== ""
        text: entry.shortcutText
        anchors.right: parent.right
        anchors.rightMargin: entry.rightPadding
        anchors.verticalCenter: parent.verticalCenter
        font: entry.font
        color: entry.enabled ? entry.palette.text : entry.palette.placeholderText
        opacity: 0.75
    }
}
