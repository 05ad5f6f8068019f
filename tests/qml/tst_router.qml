import QtQuick
import QtQuick.Controls
import QtTest
import Halvaro
import "markup.js" as Markup

Item {
    id: root
    width: 1400
    height: 860

    readonly property RouterEngine router: App.router
    readonly property string camA: "STUDIO (Cam A)"
    readonly property string camB: "STUDIO (Cam B)"

    Component {
        id: viewComponent
        RouterView {
            width: root.width
            height: root.height
        }
    }

    Component {
        id: panelComponent
        ViewerPanel {
            width: 420
            height: 600
        }
    }

    Component {
        id: mainComponent
        Main {}
    }

    // Stands in for the engine: the viewer panel only reads these.
    QtObject {
        id: fakeRouter
        property string viewerKind: ""
        property string viewerInput: ""
        property int viewerOutput: -1
        property QtObject viewerReceiver: null
        property bool viewerFull: false
        property int outputCount: 8
        property var outputs: []
        property int users: 0
        property QtObject output: null
        function outputAt(index) {
            return index === 2 ? output : null
        }
        function viewerAppeared() { ++users }
        function viewerDisappeared() { --users }
        function closeViewer() { viewerKind = "" }
    }

    QtObject {
        id: fakeOutput
        property int index: 2
        property string name: "Régie"
        property string source: ""
        property bool enabled: false
        property bool inFallback: false
    }

    Component {
        id: labelPair
        Column {
            readonly property Item first: a
            readonly property Item second: b
            InputLabel { id: a; input: "HOST (Alpha)" }
            InputLabel { id: b; input: "HOST (Bravo)" }
        }
    }

    Component {
        id: crosspointPair
        Row {
            readonly property Item first: a
            readonly property Item second: b
            spacing: 8
            Crosspoint { id: a; output: fakeOutput; input: "HOST (Alpha)" }
            Crosspoint { id: b; output: fakeOutput; input: "HOST (Bravo)" }
        }
    }

    TestCase {
        name: "ToolTips"
        when: windowShown

        function test_tip_moves_whole_to_the_next_data() {
            return [
                { tag: "input labels", pair: labelPair, texts: ["HOST (Alpha) · cliquer pour visualiser",
                                                              "HOST (Bravo) · cliquer pour visualiser"] },
                { tag: "crosspoints", pair: crosspointPair, texts: ["Router « Alpha » vers « Régie »",
                                                                    "Router « Bravo » vers « Régie »"] },
            ]
        }

        // Straight from one item to the next, the shared tip shows the next one's
        // text, never an empty box.
        function test_tip_moves_whole_to_the_next(data) {
            const pair = createTemporaryObject(data.pair, root)
            verify(frames.waitFor(pair), "a frame drawn")
            const tip = pair.first.ToolTip.toolTip
            mouseMove(pair.first, 10, 10)
            tryVerify(() => tip.opened, 3000)
            compare(tip.text, data.texts[0])
            mouseMove(pair.second, 10, 10)
            wait(900)
            verify(tip.visible, "the tip follows the pointer")
            compare(tip.text, data.texts[1])
            mouseMove(root, root.width - 2, root.height - 2)
            tryVerify(() => !tip.visible, 3000)
        }
    }

    TestCase {
        id: test
        name: "RouterView"
        when: windowShown

        function resetRouter() {
            router.viewerDetached = false
            router.viewerShown = true
            router.viewerWidth = 420
            router.closeViewer()
            router.outputCount = 8
            for (let i = 0; i < 8; ++i) {
                const out = router.outputAt(i)
                out.locked = false
                out.source = ""
                out.enabled = false
                out.fallbackMode = RouterOutput.BlackFallback
                out.fallbackSource = ""
            }
            while (router.scenes.count > 0)
                router.deleteScene(0)
        }

        function init() {
            resetRouter()
            App.mode = App.RouterMode
        }

        function cleanup() {
            resetRouter()
        }

        function makeView() {
            const view = createTemporaryObject(viewComponent, root)
            verify(view)
            verify(frames.waitFor(view), "a frame drawn")
            return view
        }

        // Outputs 7, 6… carry the inputs the matrix should list: routed sources stay
        // inputs (the list follows the routes of outputs that are on).
        function provideInputs(list) {
            for (let i = 0; i < list.length; ++i)
                router.routeAndEnable(7 - i, list[i])
            tryVerify(() => router.inputs.count === list.length)
        }

        // The rows of one of the router's list models, one value of `role` each.
        function column(model, role) {
            const values = []
            for (let i = 0; i < model.count; ++i)
                values.push(model.data(model.index(i, 0), role))
            return values
        }

        function crosspoint(view, input, index) {
            const row = findChild(view, "row-" + input)
            verify(row, "a row for " + input)
            return findChild(row, "cross" + index)
        }

        function test_toolbar_levels_data() {
            return [
                { tag: "1250", width: 1250, level: 0 },
                { tag: "1249", width: 1249, level: 1 },
                { tag: "980", width: 980, level: 1 },
                { tag: "979", width: 979, level: 2 },
            ]
        }

        function test_toolbar_levels(data) {
            const view = makeView()
            view.width = data.width
            waitForItemPolished(findChild(view, "toolbarRow"))
            compare(view.level, data.level)
            const full = data.level === 0
            compare(findChild(view, "viewerButton").text, full ? "👁  Visualiseur" : "👁")
            compare(findChild(view, "clearButton").text, full ? "⊗  Vider les routes" : "⊗")
            compare(findChild(view, "controlButton").text, full ? "📡  Contrôle OSC / HTTP" : "📡")
            const cut = findChild(view, "disableButton")
            compare(cut.text, full ? "⏻  Tout couper" : "⏻")
            if (!full)
                compare(cut.width, 44)
            compare(findChild(view, "outputsLabel").visible, full)
            compare(findChild(view, "mode-router").text, data.level === 2 ? "⇄" : "Grille NDI")
            verify(cut.mapToItem(view, cut.width, 0).x <= view.width - 14, "nothing runs off the bar")
        }

        function test_crosspoint_routes_without_touching_enabled_data() {
            return [ { tag: "output off", enabled: false, lit: "#ff9f1a" },
                     { tag: "output on", enabled: true, lit: "#e5322d" } ]
        }

        function test_crosspoint_routes_without_touching_enabled(data) {
            provideInputs([camA, camB])
            const view = makeView()
            const out = router.outputAt(1)
            out.enabled = data.enabled
            const a = crosspoint(view, camA, 1), b = crosspoint(view, camB, 1)
            verify(!a.on && !b.on)
            mouseClick(a)
            compare(out.source, camA)
            compare(out.enabled, data.enabled)
            verify(a.on && !b.on)
            verify(Qt.colorEqual(a.color, data.lit))
            mouseClick(b)
            compare(out.source, camB, "another input of the same column moves the route")
            verify(!a.on && b.on)
            mouseClick(b)
            compare(out.source, "", "the lit crosspoint disconnects")
            compare(out.enabled, data.enabled)
            verify(!b.on)
            verify(!findChild(findChild(view, "header1"), "thumbnailVideo").visible, "placeholder instead")
        }

        function test_control_popup_below_its_button() {
            const view = makeView()
            const button = findChild(view, "controlButton")
            mouseClick(button)
            const popup = findChild(view, "controlPopup")
            tryCompare(popup, "opened", true)
            compare(popup.control, App.control)
            const topRight = button.mapToItem(view, button.width, button.height)
            const popupTopRight = popup.contentItem.parent.mapToItem(view, popup.width, 0)
            fuzzyCompare(popupTopRight.x, topRight.x, 1)
            fuzzyCompare(popupTopRight.y, topRight.y + 6, 1)
            popup.close()
        }

        function test_headers_follow_outputs() {
            const view = makeView()
            verify(findChild(view, "header7"))
            verify(!findChild(view, "header8"))
            findChild(view, "outputCountBox").increase()
            findChild(view, "outputCountBox").valueModified()
            compare(router.outputCount, 9)
            verify(findChild(view, "header8"))
        }

        // The outputs' columns narrow to show as many as they can beside the
        // docked viewer: all eight at 1920 pixels, most of them at 1400.
        function test_outputs_fit_beside_the_viewer_data() {
            return [
                { tag: "1400 pixels", w: 1400, shown: 6 },
                { tag: "1920 pixels", w: 1920, shown: 8 },
            ]
        }
        function test_outputs_fit_beside_the_viewer(data) {
            router.viewInput(camB)
            const view = makeView()
            view.width = data.w
            verify(findChild(view, "dockedViewer").item)
            const columns = findChild(view, "columns")
            tryVerify(() => {
                let whole = 0
                for (let i = 0; i < 8; ++i) {
                    const header = findChild(view, "header" + i)
                    const x = header.mapToItem(columns, 0, 0).x
                    if (x >= 0 && x + header.width <= columns.width + 0.5)
                        ++whole
                }
                return whole >= data.shown
            }, 2000, "outputs shown whole at " + data.w)
            // The crosspoints stay under their headers.
            const header = findChild(view, "header7")
            const cross = findChild(view, "cross7")
            if (cross)
                fuzzyCompare(cross.mapToItem(view, cross.width / 2, 0).x,
                             header.mapToItem(view, header.width / 2, 0).x, 1)
            router.viewerShown = false
        }

        function test_header_state() {
            const view = makeView()
            const header = findChild(view, "header0")
            const out = router.outputAt(0)
            const dot = findChild(header, "liveDot")
            verify(Qt.colorEqual(dot.color, Qt.rgba(1, 1, 1, 0.3)))
            mouseClick(findChild(header, "enabledSwitch"))
            verify(out.enabled)
            verify(Qt.colorEqual(dot.color, "#ff9f1a"), "on, not live")
            compare(findChild(header, "fallbackButton").text, "↺ Repli : noir")
            out.fallbackMode = RouterOutput.NoFallback
            compare(findChild(header, "fallbackButton").text, "↺ Repli : aucun")
            const name = findChild(header, "name")
            mouseClick(name)
            verify(name.editing)
            const field = findChild(name, "field")
            field.text = "  Programme  "
            keyClick(Qt.Key_Return)
            verify(!name.editing)
            compare(out.name, "Programme")
            mouseClick(name)
            field.text = "Autre"
            keyClick(Qt.Key_Escape)
            compare(out.name, "Programme", "Escape gives up")
            out.name = ""
            compare(out.name, "HLR Out 1")
        }

        function test_all_outputs_actions_ask_first_data() {
            return [
                { tag: "Vider les routes, cancelled", button: "clearButton", confirm: false, after: [camA, true] },
                { tag: "Vider les routes", button: "clearButton", confirm: true, after: ["", true] },
                { tag: "Tout couper, cancelled", button: "disableButton", confirm: false, after: [camA, true] },
                { tag: "Tout couper", button: "disableButton", confirm: true, after: [camA, false] },
            ]
        }

        function test_all_outputs_actions_ask_first(data) {
            provideInputs([camA])
            router.routeAndEnable(0, camA)
            const view = makeView()
            const popup = findChild(view, data.button === "clearButton" ? "clearConfirm" : "disableConfirm")
            mouseClick(findChild(view, data.button))
            tryCompare(popup, "opened", true)
            compare(router.outputAt(0).source, camA, "nothing happens before the answer")
            verify(router.outputAt(0).enabled)
            mouseClick(findChild(popup.contentItem, data.confirm ? "confirmButton" : "cancelButton"))
            tryCompare(popup, "visible", false)
            compare(router.outputAt(0).source, data.after[0])
            compare(router.outputAt(0).enabled, data.after[1])
            if (!data.confirm) {
                // Escape is a "no" too.
                mouseClick(findChild(view, data.button))
                tryCompare(popup, "opened", true)
                keyClick(Qt.Key_Escape)
                tryCompare(popup, "visible", false)
                compare(router.outputAt(0).source, camA)
                verify(router.outputAt(0).enabled)
            }
        }

        function test_padlock() {
            provideInputs([camA, camB])
            router.routeAndEnable(0, camA)
            const view = makeView()
            const header = findChild(view, "header0")
            const lock = findChild(header, "lockButton")
            mouseClick(lock)
            verify(router.outputAt(0).locked)
            compare(lock.text, "🔒")
            verify(!findChild(header, "enabledSwitch").enabled)
            verify(!findChild(header, "fallbackButton").enabled)
            mouseClick(crosspoint(view, camB, 0))
            compare(router.outputAt(0).source, camA, "a crosspoint click changes nothing")
            mouseClick(lock)
            verify(!router.outputAt(0).locked)
            mouseClick(crosspoint(view, camB, 0))
            compare(router.outputAt(0).source, camB)
        }

        function test_fallback_menu_sets_the_source_before_the_mode() {
            provideInputs([camA, camB])
            const view = makeView()
            const out = router.outputAt(0)
            const header = findChild(view, "header0")
            const seen = []
            const words = ["none", "black", "bars", "source"]
            const record = () => seen.push(words[out.fallbackMode] + "|" + out.fallbackSource)
            out.changed.connect(record)
            mouseClick(findChild(header, "fallbackButton"))
            const menu = header.fallbackMenu
            verify(menu)
            tryCompare(menu, "opened", true)
            const sub = findChild(menu, "otherSourceMenu")
            compare(sub.count, 2)
            compare(sub.itemAt(0).text, camA)
            sub.itemAt(1).triggered()
            out.changed.disconnect(record)
            compare(seen, ["black|" + camB, "source|" + camB])
            tryVerify(() => header.fallbackMenu === null, 5000, "the menu goes once closed")
            compare(findChild(header, "fallbackButton").text, "↺ Repli : source")

            mouseClick(findChild(header, "fallbackButton"))
            tryCompare(header.fallbackMenu, "opened", true)
            const bars = findChild(header.fallbackMenu, "fallback-bars")
            verify(!bars.checked)
            bars.triggered()
            compare(out.fallbackMode, RouterOutput.BarsFallback)
            compare(out.fallbackSource, camB, "the other source is kept for later")
        }

        function test_scene_shortcuts() {
            provideInputs([camA])
            const view = makeView()
            for (let i = 0; i < 10; ++i) {
                router.route(0, i % 2 ? camA : "")
                router.outputAt(0).enabled = i === 2 || i === 8
                router.saveScene("S" + (i + 1))
            }
            const chips = findChild(view, "chips")
            for (let i = 0; i < 10; ++i) {
                const shortcut = findChild(chips, "scene" + i).shortcut
                compare(shortcut.enabled, i < 9, "chip " + (i + 1))
                compare(shortcut.sequence, i < 9 ? "Ctrl+" + (i + 1) : "")
            }
            // Shortcuts reach the active window only; other tests' windows share the display.
            const win = view.Window.window
            win.requestActivate()
            tryCompare(win, "active", true)
            view.forceActiveFocus()
            keyClick(Qt.Key_3, Qt.ControlModifier)
            compare(router.outputAt(0).source, "")
            verify(router.outputAt(0).enabled, "the third scene")
            keyClick(Qt.Key_4, Qt.ControlModifier)
            compare(router.outputAt(0).source, camA)
            verify(!router.outputAt(0).enabled)
            keyClick(Qt.Key_9, Qt.ControlModifier)
            verify(router.outputAt(0).enabled, "the ninth scene")
            compare(router.outputAt(0).source, "")
            keyClick(Qt.Key_0, Qt.ControlModifier)
            compare(router.outputAt(0).source, "", "nothing recalls the tenth")
            const active = column(router.scenes, SceneListModel.ActiveRole)
            verify(active[8] && !active[9])
            mouseClick(findChild(chips, "scene9"))
            compare(router.outputAt(0).source, camA, "a click recalls it")
        }

        function test_scene_dialog_data() {
            return [
                { tag: "new, named", rename: false, text: " Plénière ", names: ["Show", "Plénière"] },
                { tag: "new, empty", rename: false, text: "", names: ["Show", "Scène 2"] },
                { tag: "rename", rename: true, text: " Pause ", names: ["Pause"] },
                { tag: "rename, blank", rename: true, text: "   ", names: ["Show"] },
                { tag: "rename, empty", rename: true, text: "", names: ["Show"] },
            ]
        }

        function test_scene_dialog(data) {
            const view = makeView()
            router.saveScene("Show")
            const dialog = findChild(view, "sceneBar").dialog
            if (data.rename)
                dialog.openRename(0, "Show")
            else
                mouseClick(findChild(view, "saveSceneButton"))
            tryCompare(dialog, "opened", true)
            const field = findChild(dialog.contentItem, "nameField")
            compare(findChild(dialog.contentItem, "title").text, data.rename ? "Renommer la scène" : "Nouvelle scène")
            compare(findChild(dialog.contentItem, "confirmButton").text, data.rename ? "OK" : "Enregistrer")
            compare(field.text, data.rename ? "Show" : "")
            verify(field.activeFocus)
            field.text = data.text
            keyClick(Qt.Key_Return)
            tryCompare(dialog, "visible", false)
            compare(column(router.scenes, SceneListModel.NameRole), data.names)
        }

        function test_viewer_messages_data() {
            return [
                { tag: "nothing viewed", kind: "", title: "Visualiseur",
                  message: "Cliquer sur une entrée ou sur la vignette d'une sortie", warn: false },
                { tag: "output off", kind: "output", enabled: false, title: "Sortie 3 · Régie",
                  message: "Sortie désactivée", warn: false },
                { tag: "output without route", kind: "output", enabled: true, title: "Sortie 3 · Régie",
                  message: "Aucune entrée routée", warn: false },
                { tag: "output in fallback", kind: "output", enabled: true, fallback: true, title: "Sortie 3 · Régie",
                  message: "⚠ REPLI ACTIF", warn: true },
                { tag: "output out of range", kind: "output", index: 12, title: "Visualiseur",
                  message: "Cliquer sur une entrée ou sur la vignette d'une sortie", warn: false },
            ]
        }

        function test_viewer_messages(data) {
            fakeOutput.enabled = !!data.enabled
            fakeOutput.inFallback = !!data.fallback
            fakeRouter.output = fakeOutput
            fakeRouter.viewerKind = data.kind
            fakeRouter.viewerOutput = data.index ?? 2
            const panel = createTemporaryObject(panelComponent, root, { router: fakeRouter })
            compare(findChild(panel, "title").text, data.title)
            const message = findChild(panel, "message")
            verify(message.visible)
            compare(message.text, data.message)
            verify(Qt.colorEqual(message.color, data.warn ? "#ff9f1a" : Theme.muted))
            verify(!findChild(panel, "status").visible, "no receiver, no status")
            compare(findChild(panel, "outputActions").visible, data.kind === "output" && data.index === undefined)
            verify(!findChild(panel, "inputActions").visible)
            compare(findChild(panel, "closeButton").visible, data.kind !== "")
        }

        function test_viewer_output_actions() {
            const out = router.outputAt(2)
            router.route(2, camA)
            router.viewOutput(2)
            const panel = createTemporaryObject(panelComponent, root)
            compare(findChild(panel, "message").text, "Sortie désactivée")
            compare(findChild(panel, "routedInput").text, "Entrée routée : " + camA)
            mouseClick(findChild(panel, "activeSwitch"))
            verify(out.enabled)
            verify(router.viewerReceiver, "what enters the output")
            compare(panel.receiver, router.viewerReceiver)
            compare(findChild(panel, "format").text, "Pas de signal")
            verify(findChild(panel, "noSignal").visible)
            compare(findChild(panel, "levelText").text, "−∞ dB")
            mouseClick(findChild(panel, "disconnectButton"))
            compare(out.source, "")
            verify(out.enabled)
            compare(findChild(panel, "routedInput").text, "Entrée routée : aucune")
            verify(!findChild(panel, "disconnectButton").enabled)
            compare(findChild(panel, "message").text, "Aucune entrée routée")
        }

        function test_viewer_routes_an_input() {
            provideInputs([camA])
            router.viewInput(camB)
            const panel = createTemporaryObject(panelComponent, root)
            compare(findChild(panel, "title").text, camB)
            verify(findChild(panel, "inputActions").visible)
            const menu = panel.openRouteMenu()
            tryCompare(menu, "opened", true)
            compare(menu.count, 8)
            compare(menu.itemAt(4).text, "Sortie 5 · HLR Out 5")
            verify(!menu.itemAt(4).checked)
            menu.itemAt(4).triggered()
            compare(router.outputAt(4).source, camB)
            verify(router.outputAt(4).enabled, "routing from the viewer switches the output on")
            menu.close()

            const full = findChild(panel, "quality-Haute"), proxy = findChild(panel, "quality-Basse")
            router.viewerFull = false
            verify(proxy.checked && !full.checked)
            mouseClick(full)
            verify(router.viewerFull && full.checked && !proxy.checked)
            mouseClick(full)
            verify(router.viewerFull && full.checked, "clicking the checked one keeps it")
            mouseClick(proxy)
            verify(!router.viewerFull)
        }

        // A private receiver runs for an unrouted input only while some panel shows it.
        function test_panels_are_counted_as_users() {
            router.viewInput(camB)
            compare(router.viewerReceiver, null, "no panel, no preview")
            const first = createTemporaryObject(panelComponent, root)
            verify(router.viewerReceiver)
            const second = createTemporaryObject(panelComponent, root)
            first.destroy()
            wait(0)
            verify(router.viewerReceiver, "one panel is left")
            second.destroy()
            wait(0)
            compare(router.viewerReceiver, null)
        }

        function test_docked_and_detached_viewer() {
            router.viewInput(camB)
            const view = makeView()
            const docked = findChild(view, "dockedViewer")
            verify(docked.item)
            compare(docked.width, 420)
            verify(router.viewerReceiver)
            const viewerButton = findChild(view, "viewerButton")
            verify(viewerButton.checked)
            mouseClick(viewerButton)
            verify(!router.viewerShown)
            verify(!docked.item && !findChild(view, "viewerHandle").visible)
            verify(!viewerButton.checked)
            compare(router.viewerReceiver, null, "the hidden panel is gone")
            router.viewInput(camB)
            verify(router.viewerShown, "viewing opens the panel")
            verify(docked.item)

            mouseClick(findChild(docked.item, "detachButton"))
            verify(router.viewerDetached)
            verify(!docked.item)
            const window = view.detachedWindow
            verify(window)
            compare(window.width, 540)
            compare(window.height, 560)
            compare(window.minimumWidth, 420)
            compare(window.title, "Visualiseur")
            compare(window.transientParent, view.Window.window, "closing the main window still quits")
            const greyed = Qt.createQmlObject('import QtQuick.Controls; Button { enabled: false }', window.contentItem)
            verify(Qt.colorEqual(greyed.palette.buttonText, "#8a8a8e"), String(greyed.palette.buttonText))
            greyed.destroy()
            const panel = findChild(window.contentItem, "detachedPanel")
            verify(!findChild(panel, "detachButton").visible)
            verify(router.viewerReceiver)
            verify(viewerButton.checked)
            mouseClick(viewerButton)
            verify(router.viewerDetached && router.viewerShown, "the button only raises the window")
            window.close()
            tryVerify(() => view.detachedWindow === null)
            verify(!router.viewerDetached)
            verify(docked.item, "docked again")

            router.viewerShown = false
            router.viewerDetached = true
            tryVerify(() => view.detachedWindow !== null)
            view.detachedWindow.close()
            tryVerify(() => !router.viewerDetached)
            verify(!docked.item, "docked again only if it was shown")
        }

        function test_drag_handle_data() {
            return [
                { tag: "left widens", dx: -50, width: 470 },
                { tag: "right narrows", dx: 70, width: 350 },
                { tag: "not below 300", dx: 400, width: 300 },
                { tag: "not above 760", dx: -600, width: 760 },
            ]
        }

        function test_drag_handle(data) {
            const view = makeView()
            const handle = findChild(view, "viewerHandle")
            verify(handle.visible)
            compare(handle.width, 5)
            const start = handle.mapToItem(view, handle.width / 2, handle.height / 2)
            mousePress(view, start.x, start.y)
            mouseMove(view, start.x + data.dx / 2, start.y, -1, Qt.LeftButton)
            mouseMove(view, start.x + data.dx, start.y, -1, Qt.LeftButton)
            compare(router.viewerWidth, data.width)
            mouseRelease(view, start.x + data.dx, start.y)
            tryCompare(findChild(view, "dockedViewer"), "width", data.width)
        }

        function test_input_labels() {
            const view = makeView()
            verify(findChild(view, "noInputs").visible)
            provideInputs([camA, "Arena"])
            verify(!findChild(view, "noInputs").visible)
            const arena = findChild(view, "input-Arena"), a = findChild(view, "input-" + camA)
            verify(arena && a)
            waitForItemPolished(findChild(view, "inputColumn"))
            verify(arena.y < a.y, "in the engine's order")
            compare(findChild(a, "sourceText").text, "Cam A")
            verify(Qt.colorEqual(findChild(a, "dot").color, Theme.alert), "a pool receiver, not connected")
            // One input more or less touches only its own row.
            const rowA = findChild(view, "row-" + camA)
            router.routeAndEnable(5, "Mid")
            tryVerify(() => findChild(view, "row-Mid") !== null)
            compare(findChild(view, "row-" + camA), rowA, "the other rows stay")
            const labels = findChild(view, "inputLabels")
            compare(labels.count, 3)
            const names = column(router.inputs, InputListModel.NameRole)
            for (let i = 0; i < 3; ++i)
                compare(labels.itemAt(i).input, names[i])
            router.route(5, "")
            router.route(7, "")
            tryVerify(() => findChild(view, "input-" + camA) === null)
            compare(labels.count, 1)
            compare(labels.itemAt(0).input, "Arena")
            mouseClick(findChild(view, "input-Arena"))
            compare(router.viewerKind, "input")
            compare(router.viewerInput, "Arena")
            verify(findChild(findChild(view, "input-Arena"), "eye").visible)
        }

        // Names come from the network (sources) or from remote commands (outputs,
        // scenes): the window shows them as words, never as markup.
        function test_names_shown_as_words() {
            const input = Markup.hostile + " (" + Markup.hostile + ")"
            const out = router.outputAt(0), name = out.name
            provideInputs([input])
            out.name = Markup.hostile
            router.saveScene(Markup.hostile)
            const window = createTemporaryObject(mainComponent, root)
            const screen = findChild(window.contentItem, "screen")
            tryVerify(() => findChild(screen.item, "matrix") !== null)
            router.route(0, input)
            router.viewInput(input)
            tryVerify(() => findChild(screen.item, "dockedViewer").item !== null)
            const header = findChild(screen.item, "header0")
            header.openFallbackMenu()
            const routeMenu = findChild(screen.item, "dockedViewer").item.openRouteMenu()
            compare(Markup.readAsMarkup(window.contentItem, Text.PlainText), [])
            compare(Markup.readAsMarkup(header.fallbackMenu, Text.PlainText), [])
            compare(Markup.readAsMarkup(routeMenu, Text.PlainText), [])
            verify(findChild(screen.item, "input-" + input), "the input is listed")
            compare(ToolTip.toolTip.contentItem.textFormat, Text.PlainText, "the shared tool tip")
            routeMenu.close()
            header.fallbackMenu.close()

            App.mode = App.ViewerMode
            App.assign(0, input)
            tryVerify(() => findChild(screen.item, "tileGrid") !== null)
            verify(findChild(screen.item, "tileGrid").children.length > 0)
            compare(Markup.readAsMarkup(window.contentItem, Text.PlainText), [])
            App.assign(0, "")
            out.name = name
        }

        // The screen goes with the mode, and the panels with it; the routes stay.
        function test_leaving_router_mode() {
            const window = createTemporaryObject(mainComponent, root)
            const screen = findChild(window.contentItem, "screen")
            router.route(0, camA)
            router.outputAt(0).enabled = true
            router.viewInput(camB)
            tryVerify(() => findChild(screen.item, "dockedViewer") !== null)
            verify(router.viewerReceiver)
            App.mode = App.ViewerMode
            tryVerify(() => findChild(screen.item, "matrix") === null)
            compare(router.viewerReceiver, null, "the preview stops")
            compare(router.viewerKind, "input", "the selection stays")
            compare(router.outputAt(0).source, camA)
            verify(router.receiverFor(camA), "the route still receives")
            App.mode = App.RouterMode
            tryVerify(() => findChild(screen.item, "matrix") !== null)
            verify(router.viewerReceiver, "shown again")
        }
    }
}
