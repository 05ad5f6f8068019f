import QtQuick
import QtTest
import Halvaro

Item {
    id: root
    width: 100
    height: 100

    Component {
        id: windowComponent
        PatternWindow {}
    }

    Component {
        id: toolbarComponent
        MainToolbar {
            width: 1600
        }
    }

    Component {
        id: mainComponent
        Main {}
    }

    TestCase {
        name: "PatternWindow"
        when: windowShown

        readonly property color idle: Qt.rgba(1, 1, 1, 0.3)

        // Leaves `count` idle generators named as the bank names them.
        function resetGenerators(count) {
            App.generators.stopAll()
            while (App.generators.count > 0)
                App.generators.remove(0)
            for (let i = 0; i < count; ++i)
                App.generators.addPattern()
        }

        function cleanup() {
            resetGenerators(1)
        }

        function openWindow() {
            const w = createTemporaryObject(windowComponent, root)
            w.show()
            verify(frames.waitFor(w.contentItem), "a frame drawn")
            return w
        }

        function list(w) {
            return findChild(w.contentItem, "patternList")
        }

        function rowAt(w, i) {
            const row = list(w).itemAtIndex(i)
            verify(row, "row " + i)
            return row
        }

        function control(row, name) {
            const item = findChild(row, name)
            verify(item, name)
            return item
        }

        function test_window() {
            const w = openWindow()
            compare(w.title, "Générateur de mires")
            compare(w.width, 980)
            compare(w.height, 420)
            compare(w.minimumWidth, 860)
            compare(w.minimumHeight, 260)
            const row = rowAt(w, 0)
            compare(row.height, 52)
            compare(row.width, list(w).width - 20)
            compare(control(row, "nameField").width, 140)
            compare(control(row, "patternBox").width, 150)
            compare(control(row, "resolutionBox").width, 120)
            compare(control(row, "rateBox").width, 110)
            const note = findChild(w.contentItem, "footerNote")
            verify(note.y + note.height <= w.height, "the note stays inside the window")
            verify(note.lineCount >= 1)
        }

        // Near the button's corner, away from its text.
        function drawnColour(w, button) {
            verify(frames.waitFor(w.contentItem), "a frame drawn")
            const p = button.mapToItem(w.contentItem, 5, 5)
            return grabImage(w.contentItem).pixel(p.x, p.y)
        }

        function test_running_disables_exactly_four_controls() {
            resetGenerators(2)
            const w = openWindow()
            const row = rowAt(w, 0), other = rowAt(w, 1)
            const start = control(row, "startButton")
            compare(start.text, "Démarrer")
            // The colour drawn, not the one asked for: the style lightens a palette colour.
            verify(Qt.colorEqual(drawnColour(w, start), "#1e7d32"), drawnColour(w, start))
            mouseClick(start)
            verify(App.generators.at(0).running)
            compare(start.text, "Arrêter")
            mouseMove(w.contentItem, 0, 0)
            verify(Qt.colorEqual(drawnColour(w, start), "#b3261e"), drawnColour(w, start))
            verify(Qt.colorEqual(control(row, "statusDot").color, Theme.ok))

            const locked = ["nameField", "resolutionBox", "rateBox", "logosBox"]
            const open = ["patternBox", "toneBox", "startButton", "deleteButton"]
            for (const name of locked) {
                verify(!control(row, name).enabled, name + " locked while running")
                verify(control(other, name).enabled, name + " of the idle row stays usable")
            }
            for (const name of open)
                verify(control(row, name).enabled, name + " usable while running")

            // Pattern and tone reach the running generator.
            const box = control(row, "patternBox")
            mouseClick(box)
            tryVerify(() => box.popup.opened)
            const item = box.popup.contentItem.itemAtIndex(2)
            verify(item)
            waitForItemPolished(box.popup.contentItem)
            mouseClick(item)
            compare(App.generators.at(0).pattern, 2)
            compare(box.currentIndex, 2)
            const tone = control(row, "toneBox")
            mouseClick(tone)
            verify(!App.generators.at(0).tone)
            verify(App.generators.at(0).running)

            mouseClick(start)
            verify(!App.generators.at(0).running)
            compare(start.text, "Démarrer")
            for (const name of locked)
                verify(control(row, name).enabled, name + " usable again once stopped")
        }

        function test_stop_all_greys_every_dot() {
            resetGenerators(3)
            App.generators.start(0)
            App.generators.start(2)
            const w = openWindow()
            verify(Qt.colorEqual(control(rowAt(w, 0), "statusDot").color, Theme.ok))
            verify(Qt.colorEqual(control(rowAt(w, 1), "statusDot").color, idle))
            mouseClick(findChild(w.contentItem, "stopAllButton"))
            for (let i = 0; i < 3; ++i) {
                verify(!App.generators.at(i).running)
                verify(Qt.colorEqual(control(rowAt(w, i), "statusDot").color, idle), "dot " + i)
                compare(control(rowAt(w, i), "startButton").text, "Démarrer")
            }
        }

        function test_delete_stops_the_stream_first() {
            resetGenerators(2)
            const w = openWindow()
            App.generators.start(1)
            const generator = App.generators.at(1)
            verify(generator.running)
            let rowsWhenStopped = -1
            const onRunning = () => {
                if (!generator.running)
                    rowsWhenStopped = list(w).count
            }
            generator.runningChanged.connect(onRunning)
            mouseClick(control(rowAt(w, 1), "deleteButton"))
            compare(rowsWhenStopped, 2, "stopped while its row was still there")
            compare(App.generators.count, 1)
            compare(list(w).count, 1)
            compare(control(rowAt(w, 0), "nameField").text, "Mire 1")
        }

        function test_rows_follow_the_list() {
            resetGenerators(1)
            const w = openWindow()
            compare(list(w).count, 1)
            mouseClick(findChild(w.contentItem, "addClockButton"))
            mouseClick(findChild(w.contentItem, "addPatternButton"))
            compare(list(w).count, 3)
            waitForItemPolished(list(w))
            const clock = rowAt(w, 1)
            compare(control(clock, "nameField").text, "Horloge")
            compare(control(clock, "patternBox").currentText, "Horloge radio")
            verify(!control(clock, "toneBox").checked)
            compare(control(rowAt(w, 2), "nameField").text, "Mire 2")

            // A row follows its generator's changes made elsewhere.
            App.generators.at(2).name = "Plateau"
            App.generators.at(2).resolution = 0
            App.generators.at(2).showLogos = false
            compare(control(rowAt(w, 2), "nameField").text, "Plateau")
            compare(control(rowAt(w, 2), "resolutionBox").currentIndex, 0)
            verify(!control(rowAt(w, 2), "logosBox").checked)
            App.generators.start(2)
            compare(control(rowAt(w, 2), "startButton").text, "Arrêter")

            App.generators.remove(0)
            compare(list(w).count, 2)
            waitForItemPolished(list(w))
            compare(control(rowAt(w, 0), "nameField").text, "Horloge")
            compare(control(rowAt(w, 1), "nameField").text, "Plateau")
            compare(control(rowAt(w, 1), "startButton").text, "Arrêter")
        }

        // A start refused for a name held elsewhere says so in full, at the
        // window's smallest width too.
        function test_problem_shown_whole() {
            testSenders.publish("Mire tenue")
            const w = openWindow()
            w.width = w.minimumWidth
            App.generators.at(0).name = "Mire tenue"
            App.generators.start(0)
            const label = control(rowAt(w, 0), "problemLabel")
            tryCompare(label, "text", "Nom déjà utilisé sur le réseau", 10000)
            verify(!App.generators.at(0).running)
            waitForItemPolished(label)
            verify(label.visible)
            verify(!label.truncated, "cut: " + label.width + " < " + label.implicitWidth)
            verify(label.width >= label.implicitWidth - 0.5, label.width + " < " + label.implicitWidth)
            const row = rowAt(w, 0)
            const at = label.mapToItem(row, 0, 0)
            verify(at.x >= 0 && at.x + label.width <= row.width && at.y + label.height <= row.height,
                   "inside its row")
            testSenders.withdraw("Mire tenue")
        }

        function test_name_written_when_editing_finishes() {
            resetGenerators(1)
            const w = openWindow()
            const field = control(rowAt(w, 0), "nameField")
            field.text = "Régie 2"
            compare(App.generators.at(0).name, "Mire 1", "not while typing")
            field.editingFinished()
            compare(App.generators.at(0).name, "Régie 2")
        }

        function test_toolbar_shows_the_window_and_leaves_generators_running() {
            resetGenerators(1)
            const bar = createTemporaryObject(toolbarComponent, root)
            const button = findChild(bar, "patternButton")
            compare(button.text, "▦  Mires")
            const w = findChild(bar, "patternWindow")
            verify(w)
            verify(!w.visible)
            mouseClick(button)
            tryVerify(() => w.visible)
            App.generators.start(0)
            w.close()
            verify(!w.visible)
            verify(App.generators.at(0).running, "closing only hides the window")
            mouseClick(button)
            tryVerify(() => w.visible)
            compare(list(w).count, 1)
            bar.destroy()
            tryVerify(() => findChild(root, "patternButton") === null)
            wait(0)
            verify(App.generators.at(0).running, "the generators outlive the toolbar and its window")
        }

        function test_mode_switch_keeps_generators_running() {
            resetGenerators(2)
            App.mode = App.ViewerMode
            const main = createTemporaryObject(mainComponent, root)
            const screen = findChild(main.contentItem, "screen")
            verify(frames.waitFor(main.contentItem), "a frame drawn")
            mouseClick(findChild(screen.item, "patternButton"))
            const w = findChild(screen.item, "patternWindow")
            tryVerify(() => w.visible)
            verify(frames.waitFor(w.contentItem), "a frame drawn")
            mouseClick(control(rowAt(w, 1), "startButton"))
            verify(App.generators.at(1).running)
            App.mode = App.RouterMode
            tryVerify(() => findChild(main.contentItem, "patternWindow") === null, 5000, "the window went with the screen")
            verify(App.generators.at(1).running)
            verify(!App.generators.at(0).running)
            App.mode = App.ViewerMode
            tryVerify(() => findChild(screen.item, "patternWindow") !== null)
            const again = findChild(screen.item, "patternWindow")
            verify(!again.visible, "made anew, hidden")
            mouseClick(findChild(screen.item, "patternButton"))
            tryVerify(() => again.visible)
            verify(frames.waitFor(again.contentItem), "a frame drawn")
            compare(control(rowAt(again, 1), "startButton").text, "Arrêter")
        }
    }
}
