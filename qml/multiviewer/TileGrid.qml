import QtQuick
import Halvaro

// The tiles of the visible grid, sized by the column and row fractions, with the
// dividers that resize them.
Item {
    id: tileGrid
    readonly property real gap: 6
    readonly property int cols: App.cols
    readonly property int rows: App.rows
    readonly property var colFr: App.colFr
    readonly property var rowFr: App.rowFr
    readonly property real availWidth: Math.max(1, width - gap * (cols - 1))
    readonly property real availHeight: Math.max(1, height - gap * (rows - 1))

    function offset(fr, i, avail) {
        let sum = 0
        for (let k = 0; k < i; ++k)
            sum += fr[k]
        return sum * avail + i * gap
    }

    // Moves the boundary after entry i by d (a share of the extent); neither side
    // gets below 0.06 and their sum stays the same.
    function dragFractions(start, i, d) {
        d = Math.max(-(start[i] - 0.06), Math.min(d, start[i + 1] - 0.06))
        const next = start.slice()
        next[i] = start[i] + d
        next[i + 1] = start[i + 1] - d
        return next
    }

    function tileAt(index) {
        return tiles.itemAt(index)
    }

    // One row per visible tile, added or removed at the end as the count changes:
    // the tiles already there stay as they are. A plain number as the model would
    // make every tile again on each change of the grid.
    readonly property int count: App.visibleCount
    onCountChanged: syncRows()
    Component.onCompleted: syncRows()

    function syncRows() {
        if (tileRows.count > count)
            tileRows.remove(count, tileRows.count - count)
        while (tileRows.count < count)
            tileRows.append({})
    }

    ListModel {
        id: tileRows
    }

    Repeater {
        id: tiles
        model: tileRows

        Tile {
            required property int index
            readonly property int col: index % tileGrid.cols
            readonly property int row: Math.floor(index / tileGrid.cols)

            objectName: "tile" + index
            slot: App.slotAt(index)
            x: tileGrid.offset(tileGrid.colFr, col, tileGrid.availWidth)
            y: tileGrid.offset(tileGrid.rowFr, row, tileGrid.availHeight)
            width: tileGrid.colFr[col] * tileGrid.availWidth
            height: tileGrid.rowFr[row] * tileGrid.availHeight
        }
    }

    Repeater {
        model: tileGrid.cols - 1

        Divider {
            required property int index
            objectName: "colDivider" + index
            grid: tileGrid
            vertical: true
            boundary: index
            x: tileGrid.offset(tileGrid.colFr, index + 1, tileGrid.availWidth) - tileGrid.gap
            width: tileGrid.gap
            height: tileGrid.height
        }
    }

    Repeater {
        model: tileGrid.rows - 1

        Divider {
            required property int index
            objectName: "rowDivider" + index
            grid: tileGrid
            vertical: false
            boundary: index
            y: tileGrid.offset(tileGrid.rowFr, index + 1, tileGrid.availHeight) - tileGrid.gap
            width: tileGrid.width
            height: tileGrid.gap
        }
    }
}
