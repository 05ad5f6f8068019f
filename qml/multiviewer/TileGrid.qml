import QtQuick
import Halvaro

// The tiles of the visible grid, sized by the column and row fractions, with the
// dividers that resize them.
Item {
    id: tileGrid
    readonly property real gap: 6
    // On the full-screen wall: the tiles show pictures and labels only.
    property bool wallMode: false
    readonly property int cols: App.layout.cols
    readonly property int rows: App.layout.rows
    readonly property var colFr: App.layout.colFr
    readonly property var rowFr: App.layout.rowFr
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

    // The tile shown at `index`, or null when the grid holds fewer tiles.
    function tileAt(index) {
        const holder = index < count ? tiles.itemAt(index) : null
        return holder ? holder.item : null
    }

    readonly property int count: App.layout.visibleCount

    // Every tile the grid can show exists once and for all; those past the
    // current count are hidden, not destroyed, so a change of the grid makes no
    // tile and keeps every tile as it was. The tiles shown at start are made at
    // once, the others in the background while the window runs (a tile needed
    // before its turn is finished on the spot).
    Repeater {
        id: tiles
        model: App.tileCount

        Loader {
            id: holder
            required property int index
            readonly property bool shown: index < tileGrid.count
            readonly property int col: index % tileGrid.cols
            readonly property int row: Math.floor(index / tileGrid.cols)

            visible: shown
            asynchronous: !shown

            // Placed in the grid's coordinates (the holder stays at its corner).
            // Hidden tiles keep their last place: the sums run for shown tiles only.
            sourceComponent: TileView {
                objectName: "tile" + holder.index
                tile: App.slotAt(holder.index)
                wallMode: tileGrid.wallMode
                x: holder.shown ? tileGrid.offset(tileGrid.colFr, holder.col, tileGrid.availWidth) : x
                y: holder.shown ? tileGrid.offset(tileGrid.rowFr, holder.row, tileGrid.availHeight) : y
                width: holder.shown ? tileGrid.colFr[holder.col] * tileGrid.availWidth : width
                height: holder.shown ? tileGrid.rowFr[holder.row] * tileGrid.availHeight : height
            }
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
