import QtQuick
import Halvaro

// The gap between two columns (vertical) or two rows. Dragging moves the boundary;
// two clicks in place within 450 ms make every column and row equal again.
Rectangle {
    id: divider
    required property Item grid
    property bool vertical: true
    property int boundary: 0

    property var startFractions: []
    property real startPosition: 0
    property point pressPoint
    property real lastClick: 0

    function along(p) {
        return vertical ? p.x : p.y
    }

    function press(p) {
        startFractions = (vertical ? App.layout.colFr : App.layout.rowFr).slice()
        startPosition = along(p)
        pressPoint = p
    }

    function move(p) {
        const d = (along(p) - startPosition) / (vertical ? grid.availWidth : grid.availHeight)
        const next = grid.dragFractions(startFractions, boundary, d)
        if (vertical)
            App.layout.colFr = next
        else
            App.layout.rowFr = next
    }

    function release(p, now) {
        if (Math.hypot(p.x - pressPoint.x, p.y - pressPoint.y) > 3) {
            lastClick = 0
        } else if (lastClick > 0 && now - lastClick < 450) {
            lastClick = 0
            App.layout.resetSizes()
        } else {
            lastClick = now
        }
    }

    color: mouse.containsMouse || mouse.pressed ? Theme.accent : Theme.divider

    MouseArea {
        id: mouse
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: divider.vertical ? Qt.SizeHorCursor : Qt.SizeVerCursor
        onPressed: m => divider.press(mapToItem(divider.grid, m.x, m.y))
        onPositionChanged: m => {
            if (pressed)
                divider.move(mapToItem(divider.grid, m.x, m.y))
        }
        onReleased: m => divider.release(mapToItem(divider.grid, m.x, m.y), Date.now())
    }
}
