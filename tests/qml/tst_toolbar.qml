import QtQuick
import QtTest
import Halvaro

Item {
    id: root
    width: 1700
    // Room for the output popup below the bar.
    height: 900

    MainToolbar {
        id: bar
    }

    TextMetrics {
        id: countText
    }

    TestCase {
        name: "MainToolbar"
        when: windowShown

        function test_levels_data() {
            return [
                { tag: "wide", width: 1700, level: 0, words: true },
                { tag: "exactly full", width: 1540, level: 0, words: true },
                { tag: "one below full", width: 1539, level: 1, words: true },
                { tag: "the window's default", width: 1400, level: 1, words: true },
                { tag: "exactly short words", width: bar.shortWordsWidth, level: 1, words: true },
                { tag: "one below short words", width: bar.shortWordsWidth - 1, level: 1, words: false },
                { tag: "exactly icons", width: 1080, level: 1, words: false },
                { tag: "one below icons", width: 1079, level: 2, words: false },
                { tag: "narrow", width: 860, level: 2, words: false },
            ]
        }

        function test_levels(data) {
            bar.width = data.width
            waitForItemPolished(findChild(bar, "row"))
            compare(bar.level, data.level)
            compare(bar.height, 54)
            compare(findChild(bar, "colLabel").visible, data.level === 0)
            compare(findChild(bar, "rowLabel").text, data.level === 0 ? "Lig" : "×")
            const output = findChild(bar, "outputButton")
            const generators = findChild(bar, "patternButton")
            const alarms = findChild(bar, "alarmButton")
            const settings = findChild(bar, "settingsButton")
            const texts = [output.text, generators.text, alarms.text, settings.text]
            if (data.level === 0)
                compare(texts, ["⇪  Sortie NDI", "▦  Mires", "⚠  Alarmes", "⚙  Réglages"])
            else if (data.words)
                compare(texts, ["⇪ Sortie", "▦ Mires", "⚠ Alarmes", "⚙ Réglages"])
            else
                compare(texts, ["⇪", "▦", "⚠", "⚙"])
            for (const button of [output, generators, alarms, settings]) {
                if (data.words)
                    verify(button.width >= button.implicitWidth - 0.5, button.text + " whole")
                else
                    compare(button.width, 44)
            }
            // Room left, where the words are short, for an alarm count: "⚠ Alarmes (88)".
            if (data.level === 1 && data.words) {
                countText.font = alarms.font
                countText.text = " (88)"
                const spacer = findChild(bar, "spacer")
                verify(spacer.width >= countText.advanceWidth, "room for the alarm count: " + spacer.width)
            }
            compare(findChild(bar, "mode-viewer").text, data.level === 2 ? "▦" : "Multiviewer")
            compare(findChild(bar, "mode-router").text, data.level === 2 ? "⇄" : "Grille NDI")
            compare(findChild(bar, "muteButton").text, "Muet")
            verify(output.x + output.width <= bar.width, "nothing runs off the bar")
            const last = findChild(bar, "sourceCount")
            verify(last.mapToItem(bar, last.width, 0).x <= bar.width - 10, "the last item stays on the bar")
        }

        function test_quality_segment() {
            App.reception.fullQuality = false
            const seg = findChild(bar, "quality")
            const proxy = findChild(seg, "segment-Basse"), full = findChild(seg, "segment-Haute")
            verify(proxy.checked && !full.checked)
            mouseClick(full)
            verify(App.reception.fullQuality)
            verify(full.checked && !proxy.checked)
            mouseClick(full)
            verify(App.reception.fullQuality, "clicking the checked one keeps it")
            verify(full.checked)
            App.reception.fullQuality = false
            verify(proxy.checked && !full.checked)
        }

        // The first nine grid presets have Alt+1…9, and their menu says so.
        function test_preset_keys() {
            App.layout.setPreset(2, 2)
            keyClick(Qt.Key_1, Qt.AltModifier)
            compare([App.layout.cols, App.layout.rows], [1, 1])
            keyClick(Qt.Key_7, Qt.AltModifier)
            compare([App.layout.cols, App.layout.rows], [4, 4])
            const menu = findChild(bar, "presetMenu")
            compare(findChild(menu.itemAt(0), "shortcutText").text, "Alt+1")
            compare(findChild(menu.itemAt(8), "shortcutText").text, "Alt+9")
            verify(!findChild(menu.itemAt(9), "shortcutText").visible)
            App.layout.setPreset(2, 2)
        }

        function test_grid_spin_boxes() {
            App.layout.setPreset(2, 2)
            const cols = findChild(bar, "colsBox")
            compare(cols.value, 2)
            cols.increase()
            cols.valueModified()
            compare(App.layout.cols, 3)
            App.layout.cols = 8
            compare(cols.value, 8)
            App.layout.setPreset(2, 2)
        }

        function test_grid_spin_boxes_take_typed_counts_data() {
            return [
                { tag: "cols 5", box: "colsBox", typed: "5", cols: 5, rows: 2 },
                { tag: "rows 7", box: "rowsBox", typed: "7", cols: 2, rows: 7 },
                { tag: "above the range", box: "colsBox", typed: "12", cols: 8, rows: 2 },
                { tag: "below the range", box: "rowsBox", typed: "0", cols: 2, rows: 1 },
            ]
        }

        function test_grid_spin_boxes_take_typed_counts(data) {
            App.layout.setPreset(2, 2)
            const box = findChild(bar, data.box)
            mouseClick(box.contentItem)
            verify(box.contentItem.activeFocus)
            keySequence(StandardKey.SelectAll)
            for (const digit of data.typed)
                keyClick(digit)
            keyClick(Qt.Key_Return)
            compare(App.layout.cols, data.cols)
            compare(App.layout.rows, data.rows)
            compare(box.value, data.box === "colsBox" ? data.cols : data.rows)
            App.layout.setPreset(2, 2)
        }

        // The panel closes with its own button, with Escape and with the toolbar
        // button that opened it.
        function test_alarm_panel_closes() {
            const button = findChild(bar, "alarmButton"), panel = findChild(bar, "alarmPanel")
            mouseClick(button)
            tryVerify(() => panel.opened)
            keyClick(Qt.Key_Escape)
            tryVerify(() => !panel.visible, 2000, "Escape")
            mouseClick(button)
            tryVerify(() => panel.opened)
            mouseClick(findChild(panel.contentItem, "closeAlarms"))
            tryVerify(() => !panel.visible, 2000, "its own button")
            mouseClick(button)
            tryVerify(() => panel.opened)
            mouseClick(button)
            tryVerify(() => !panel.visible, 2000, "the toolbar button")
        }

        function test_alarm_tip_data() {
            return [
                { tag: "none", n: 0, tip: "Alarmes des fenêtres" },
                { tag: "one", n: 1, tip: "1 alarme en cours" },
                { tag: "two", n: 2, tip: "2 alarmes en cours" },
            ]
        }

        function test_alarm_tip(data) {
            compare(bar.alarmTip(data.n), data.tip)
        }

        function test_output_popup() {
            App.layout.setPreset(2, 2)
            App.assign(1, "PC (Cam 2)")
            const output = findChild(bar, "outputButton")
            mouseClick(output)
            const start = findChild(bar, "mosaicButton")
            verify(start)
            compare(start.text, "Démarrer la mosaïque")
            // Only the visible tiles with a source.
            const list = findChild(bar, "tileOutputs")
            const rows = [0, 1, 2, 3, 4].map(i => findChild(list, "tileOutput" + i))
            compare(rows.map(r => r !== null && r.visible), [false, true, false, false, false])
            compare(findChild(bar, "mosaicName").text, App.mosaic.name)

            const forward = findChild(rows[1], "forwardSwitch")
            // The list scrolls: its rows are laid out a frame after the popup opens.
            tryVerify(() => findChild(bar, "tileScroll").height > 0)
            mouseClick(forward)
            verify(App.slotAt(1).forwardEnabled)
            mouseClick(forward)
            verify(!App.slotAt(1).forwardEnabled)

            mouseClick(start)
            verify(App.mosaic.running)
            compare(start.text, "Arrêter la mosaïque")
            verify(!findChild(bar, "mosaicName").enabled)
            verify(!findChild(bar, "mosaicRate").enabled)
            compare(output.contentItem.color, Theme.alert)
            mouseClick(start)
            verify(!App.mosaic.running)
            compare(output.contentItem.color, Qt.color("white"))
            App.assign(1, "")
        }

        function test_output_popup_scrolls_in_the_window() {
            App.layout.setPreset(4, 4)
            for (let i = 0; i < 16; ++i)
                App.assign(i, "PC (Cam " + (i + 1) + ")")
            const output = findChild(bar, "outputButton")
            mouseClick(output)
            const scroll = findChild(bar, "tileScroll")
            tryVerify(() => scroll.height > 0)
            const popup = findChild(bar, "outputPopup")
            // The rows and the popup's place settle over the frames after it opens
            // (slowly on a loaded machine): wait for them before measuring.
            tryVerify(() => scroll.contentHeight > scroll.height + 100, 5000, "the list scrolls")
            tryVerify(() => findChild(scroll, "tileOutput15") !== null && findChild(scroll, "tileOutput15").visible,
                      5000, "the last tile's row is made")
            const bottom = output.mapToItem(null, 0, popup.y + popup.height).y
            verify(bottom <= root.height, "the popup ends above the window's bottom: " + bottom)
            verify(popup.y >= output.height, "and stays below its button")
            popup.close()
            tryCompare(popup, "opened", false)
            for (let i = 0; i < 16; ++i)
                App.assign(i, "")
            App.layout.setPreset(2, 2)
        }

        function test_source_count() {
            compare(findChild(bar, "sourceCountText").text, String(App.sources.length))
        }
    }
}
