import QtQuick
import QtQuick.Controls
import QtTest
import Halvaro

Item {
    id: root
    width: 100
    height: 100

    Component {
        id: mainComponent
        Main {}
    }

    Component {
        id: settingsComponent
        SettingsWindow {}
    }

    Component {
        id: patternComponent
        PatternWindow {}
    }

    Component {
        id: buttonComponent
        Button { text: "Essai" }
    }

    TestCase {
        name: "Main"
        when: windowShown

        function init() {
            App.mode = App.ViewerMode
            App.layout.focused = -1
            App.layout.setPreset(2, 2)
        }

        function test_window() {
            const w = createTemporaryObject(mainComponent, root)
            compare(w.width, 1400)
            compare(w.height, 900)
            compare(w.minimumWidth, 860)
            compare(w.minimumHeight, 560)
            compare(w.title, "Halvaro Multiviewer")
        }

        function findShortcut(item) {
            const label = findChild(item, "shortcutText")
            return label && label.visible ? label.text : ""
        }

        // Every entry whole, and the shortcuts the menus answer to shown.
        function test_menu_bar_entries_whole_with_shortcuts() {
            const w = createTemporaryObject(mainComponent, root)
            verify(frames.waitFor(w.contentItem), "a frame drawn")
            const shortcuts = {}
            for (let m = 0; m < w.menuBar.count; ++m) {
                const menu = w.menuBar.menuAt(m)
                menu.open()
                tryVerify(() => menu.opened)
                for (let i = 0; i < menu.count; ++i) {
                    const item = menu.itemAt(i)
                    if (!item.text)
                        continue
                    verify(item.width >= item.implicitWidth - 0.5,
                           "\"" + item.text + "\" cut: " + item.width + " < " + item.implicitWidth)
                    shortcuts[item.text] = findShortcut(item)
                }
                menu.close()
            }
            compare(shortcuts["Réglages…"], "Ctrl+,")
            // "Quitter" shows the platform's own quit keys, whatever they are.
            const quitKeys = testSenders.platformQuitKeys()
            if (Qt.platform.pluginName === "xcb")
                compare(quitKeys, "Ctrl+Q")
            compare(shortcuts["Quitter"], quitKeys)
            compare(shortcuts["Notice de Halvaro NDI Multiviewer"], "Ctrl+?")
            compare(shortcuts["À propos de Halvaro NDI Multiviewer"], "")
        }

        // The detached viewer's window is checked with the router screen.
        function test_disabled_controls_drawn_greyed_data() {
            return [
                { tag: "main window", component: mainComponent },
                { tag: "settings", component: settingsComponent },
                { tag: "test patterns", component: patternComponent },
            ]
        }

        function test_disabled_controls_drawn_greyed(data) {
            const w = createTemporaryObject(data.component, root)
            const button = createTemporaryObject(buttonComponent, w.contentItem)
            verify(Qt.colorEqual(button.palette.buttonText, "white"))
            button.enabled = false
            verify(Qt.colorEqual(button.palette.buttonText, "#8a8a8e"), String(button.palette.buttonText))
            verify(Qt.colorEqual(button.palette.windowText, "#8a8a8e"))
            verify(Qt.colorEqual(button.palette.text, "#8a8a8e"))
        }

        function test_mode_switch_replaces_the_screen() {
            const w = createTemporaryObject(mainComponent, root)
            const screen = findChild(w.contentItem, "screen")
            verify(frames.waitFor(w.contentItem), "a frame drawn")
            const grid = findChild(screen.item, "tileGrid")
            verify(grid)
            const banner = findChild(w.contentItem, "bannerTitle")
            mouseClick(findChild(screen.item, "mode-router"))
            compare(App.mode, App.RouterMode)
            tryVerify(() => findChild(screen.item, "tileGrid") === null)
            verify(findChild(w.contentItem, "tileGrid") === null, "the multiviewer is gone")
            compare(findChild(w.contentItem, "bannerTitle"), banner, "the banner stays")
            App.mode = App.ViewerMode
            tryVerify(() => findChild(screen.item, "tileGrid") !== null)
            verify(findChild(screen.item, "tileGrid") !== grid, "made anew")
        }

        function test_focused_tile_alone() {
            const w = createTemporaryObject(mainComponent, root)
            const screen = findChild(w.contentItem, "screen")
            const grid = findChild(screen.item, "tileGrid"), single = findChild(screen.item, "focusedTile")
            verify(grid.visible && !single.visible)
            App.layout.focused = 2
            verify(!grid.visible && single.visible)
            compare(single.tile, App.slotAt(2))
            compare(single.width, grid.width)
            compare(single.height, grid.height)
            App.layout.cols = 3
            compare(App.layout.focused, -1)
            verify(grid.visible && !single.visible)
            compare(single.tile, null)
        }
    }
}
