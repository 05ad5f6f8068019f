import QtQuick
import QtQuick.Layouts
import Halvaro

// A rounded group of toolbar controls.
Rectangle {
    default property alias content: row.data
    readonly property alias hovered: hover.hovered

    implicitWidth: row.implicitWidth + 20
    implicitHeight: 38
    radius: 10
    color: Theme.pill
    border.color: Theme.pillBorder

    HoverHandler {
        id: hover
    }

    RowLayout {
        id: row
        anchors.centerIn: parent
        spacing: 8
    }
}
