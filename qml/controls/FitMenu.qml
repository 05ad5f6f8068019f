import QtQuick
import QtQuick.Controls
import QtQuick.Window

// A menu as wide as its widest entry, up to the width of the window it opens
// in, so that no entry is cut; entries made from actions show their shortcut.
Menu {
    id: menu

    readonly property real widestEntry: {
        let widest = 0
        for (let i = 0; i < count; ++i) {
            const entry = itemAt(i)
            if (entry)
                widest = Math.max(widest, entry.implicitWidth)
        }
        return widest
    }
    // The menu stays inside its window: that is where it can be drawn.
    readonly property real room: parent && parent.Window.window ? parent.Window.window.width : Infinity

    width: Math.min(room, Math.max(implicitWidth, widestEntry + leftPadding + rightPadding))
    delegate: MenuEntry {}
}
