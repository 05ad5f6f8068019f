import QtQuick
import QtTest
import Halvaro

Item {
    width: 620
    height: 420

    // 2 × 2 with the default gap: 600 × 400 pixels for the tiles.
    TileGrid {
        id: grid
        width: 606
        height: 406
    }

    TestCase {
        name: "TileGrid"
        when: windowShown

        function init() {
            App.layout.setPreset(2, 2)
            App.layout.resetSizes()
            verify(frames.waitFor(grid), "a frame drawn")
        }

        function fuzzy(list, expected) {
            compare(list.length, expected.length)
            for (let i = 0; i < list.length; ++i)
                fuzzyCompare(list[i], expected[i], 1e-9)
        }

        function test_layout() {
            App.layout.colFr = [0.25, 0.75]
            const t1 = grid.tileAt(1), t2 = grid.tileAt(2)
            compare(t1.x, 0.25 * 600 + 6)
            compare(t1.width, 0.75 * 600)
            compare(t2.y, 0.5 * 400 + 6)
            compare(t2.height, 200)
            compare(findChild(grid, "colDivider0").x, 150)
            compare(findChild(grid, "rowDivider0").y, 200)
            compare(t1.tile, App.slotAt(1))
            App.layout.setPreset(3, 2)
            compare(grid.tileAt(5).tile, App.slotAt(5))
            compare(grid.tileAt(6), null)
        }

        // A settings file gives back its fractions as text after a restart
        // (a named-layout recall stores them): every tile still finds its place.
        function test_fractions_read_back_as_text() {
            App.layout.setPreset(4, 4)
            const fr = [0.1, 0.2, 0.3, 0.4]
            App.layout.colFr = fr.map(String)
            App.layout.rowFr = fr.map(String)
            const w = 606 - 18, h = 406 - 18
            let below = [0, 0.1, 0.3, 0.6]
            for (let i = 0; i < 16; ++i) {
                const t = grid.tileAt(i), c = i % 4, r = Math.floor(i / 4)
                fuzzyCompare(t.x, below[c] * w + c * 6, 1e-6, "x of tile " + i)
                fuzzyCompare(t.y, below[r] * h + r * 6, 1e-6, "y of tile " + i)
                fuzzyCompare(t.width, fr[c] * w, 1e-6, "width of tile " + i)
            }
            fuzzyCompare(findChild(grid, "rowDivider2").y, 0.6 * h + 2 * 6, 1e-6)
            compare(typeof App.layout.rowFr[0], "number")
        }

        // A change of the grid adds or removes tiles at the end; those already
        // there are neither remade nor moved to other slots.
        function test_grid_change_keeps_tiles() {
            App.layout.setPreset(2, 2)
            const first = grid.tileAt(0), last = grid.tileAt(3)
            App.layout.cols = 3
            compare(grid.tileAt(0), first)
            compare(grid.tileAt(3), last)
            compare(grid.tileAt(5).tile, App.slotAt(5))
            App.layout.cols = 1
            compare(grid.tileAt(0), first)
            compare(grid.tileAt(2), null)
            App.layout.cols = 2
            compare(grid.tileAt(0), first)
            compare(grid.tileAt(3).tile, App.slotAt(3))
        }

        function test_drag_clamp_data() {
            return [
                { tag: "a little right", by: 60, fr: [0.6, 0.4] },
                { tag: "a little left", by: -120, fr: [0.3, 0.7] },
                { tag: "far past the right neighbour", by: 900, fr: [0.94, 0.06] },
                { tag: "far past the left edge", by: -900, fr: [0.06, 0.94] },
            ]
        }

        function test_drag_clamp(data) {
            const d = findChild(grid, "colDivider0")
            const x0 = d.x + 3
            mousePress(grid, x0, 100)
            mouseMove(grid, x0 + data.by / 2, 100)
            mouseMove(grid, x0 + data.by, 100)
            mouseRelease(grid, x0 + data.by, 100)
            fuzzy(App.layout.colFr, data.fr)
            fuzzy(App.layout.rowFr, [0.5, 0.5])
        }

        function test_drag_keeps_the_pair_sum() {
            App.layout.setPreset(3, 1)
            App.layout.colFr = [0.2, 0.3, 0.5]
            const d = findChild(grid, "colDivider1")
            const x0 = d.x + 3
            mousePress(grid, x0, 100)
            mouseMove(grid, x0 + 2000, 100)
            mouseRelease(grid, x0 + 2000, 100)
            fuzzy(App.layout.colFr, [0.2, 0.74, 0.06])
            const x1 = d.x + 3
            mousePress(grid, x1, 100)
            mouseMove(grid, x1 - 2000, 100)
            mouseRelease(grid, x1 - 2000, 100)
            // The drag starts from the fractions at press time.
            fuzzy(App.layout.colFr, [0.2, 0.06, 0.74])
        }

        function test_row_divider() {
            const d = findChild(grid, "rowDivider0")
            const y0 = d.y + 3
            mousePress(grid, 300, y0)
            mouseMove(grid, 300, y0 + 100)
            mouseRelease(grid, 300, y0 + 100)
            fuzzy(App.layout.rowFr, [0.75, 0.25])
            fuzzy(App.layout.colFr, [0.5, 0.5])
        }

        function click(item, dx) {
            mousePress(item, 3, 100)
            mouseRelease(item, 3 + (dx || 0), 100)
        }

        function test_double_click_resets() {
            App.layout.colFr = [0.7, 0.3]
            App.layout.rowFr = [0.4, 0.6]
            const d = findChild(grid, "colDivider0")
            click(d)
            fuzzy(App.layout.colFr, [0.7, 0.3])
            click(d, 2)
            fuzzy(App.layout.colFr, [0.5, 0.5])
            fuzzy(App.layout.rowFr, [0.5, 0.5])
        }

        function test_drag_then_quick_click_does_not_reset() {
            const d = findChild(grid, "colDivider0")
            mousePress(d, 3, 100)
            mouseMove(d, 33, 100)
            mouseRelease(d, 33, 100)
            fuzzy(App.layout.colFr, [0.55, 0.45])
            click(findChild(grid, "colDivider0"))
            fuzzy(App.layout.colFr, [0.55, 0.45])
        }

        function test_slow_clicks_do_not_reset() {
            App.layout.colFr = [0.7, 0.3]
            const d = findChild(grid, "colDivider0")
            click(d)
            wait(700)
            click(d)
            fuzzy(App.layout.colFr, [0.7, 0.3])
            // The second click counts as a first one.
            click(d)
            fuzzy(App.layout.colFr, [0.5, 0.5])
        }

        function test_focus_by_double_click() {
            compare(App.layout.focused, -1)
            mouseDoubleClickSequence(grid.tileAt(3), 100, 100)
            compare(App.layout.focused, 3)
            App.layout.focused = -1
        }
    }
}
