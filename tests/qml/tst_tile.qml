import QtQuick
import QtTest
import Halvaro
import "markup.js" as Markup

Item {
    width: 660
    height: 380

    // Stands in for a tile's receiver.
    QtObject {
        id: fakeRx
        property bool connected: false
        property bool isBlack: false
        property string resolution: ""
        property real fps: 0
        property real frameRate: 0
        property real levelDb: -90
        property string timecode: ""
        property bool syncKnown: false
        property int avOffsetMs: 0
        property string syncText: ""
        property int audioChannels: 0
        property var channelLevels: []
        property var channelPeaks: []
        property int channelClips: 0
        property real shortTermLufs: -Infinity
        property int loudnessResets: 0
        function resetLoudness() { ++loudnessResets }
        function attachSink(sink) {}
        function detachSink(sink) {}
    }

    // Stands in for the listening, with or without an audio output.
    QtObject {
        id: fakeAudio
        property bool available: true
        property string unavailableReason: available ? "" : "Aucune sortie audio sur cette machine"
        property int tile: -1
        function toggle(index) { fakeAudio.tile = fakeAudio.tile === index ? -1 : index }
    }

    // Stands in for the tile's alarms.
    QtObject {
        id: fakeAlarms
        property int active: 0
        property string text: ""
        property color colour: "transparent"
    }

    TileView {
        id: tile
        width: 640
        height: 360
        tile: App.slotAt(5)
        rx: fakeRx
        audio: fakeAudio
        alarms: fakeAlarms
    }

    TileView {
        id: liveTile
        y: 370
        width: 200
        height: 10
        tile: App.slotAt(6)
    }

    Component {
        id: tileComponent
        TileView {
            width: 200
            height: 120
            tile: App.slotAt(7)
        }
    }

    TestCase {
        name: "Tile"
        when: windowShown

        readonly property string source: "STUDIO (Caméra 1)"

        function init() {
            App.assign(5, source)
            const s = App.slotAt(5)
            s.alias = ""
            s.showClock = false
            s.clockPos = 2
            s.clockScale = 0.35
            tile.rx = fakeRx
            tile.width = 640
            tile.height = 360
            tile.showLabels = true
            tile.labelSize = 12
            tile.sources = []
            fakeRx.connected = false
            fakeRx.isBlack = false
            fakeRx.levelDb = -90
            fakeRx.audioChannels = 0
            fakeRx.channelLevels = []
            fakeRx.channelPeaks = []
            fakeRx.channelClips = 0
            fakeRx.timecode = ""
            fakeRx.shortTermLufs = -Infinity
            fakeRx.loudnessResets = 0
            App.loudness.target = -23
            App.loudness.tolerance = 1
            App.loudness.luScale = false
            fakeRx.syncKnown = false
            fakeRx.syncText = ""
            fakeRx.avOffsetMs = 0
            s.setOverlay(OverlayItem.Timecode, false)
            fakeAudio.available = true
            fakeAudio.tile = -1
            fakeAlarms.active = 0
            testSenders.setTally(s, 0, 0, 0, 3, "")
            s.umdLabel = true
        }

        function visibleChild(name) {
            return findChild(tile, name).visible
        }

        function test_placeholder() {
            App.assign(5, "")
            verify(visibleChild("chooseSource"))
            verify(!visibleChild("meter"))
            App.slotAt(5).showClock = true
            verify(!visibleChild("chooseSource"), "a clock alone replaces the placeholder")
            App.assign(5, source)
            App.slotAt(5).showClock = false
            verify(!visibleChild("chooseSource"))
            verify(visibleChild("meter"))
        }

        // On the full-screen wall a tile shows its picture and its name only:
        // no ⌄ ✎, no "Choisir une source".
        function test_wall_shows_no_controls() {
            fakeRx.connected = true
            fakeRx.resolution = "1920×1080"
            fakeRx.fps = 25
            verify(visibleChild("chooseButton") && visibleChild("renameButton"))
            tile.wallMode = true
            verify(!visibleChild("chooseButton"), "⌄")
            verify(!visibleChild("renameButton"), "✎")
            verify(visibleChild("header"))
            verify(visibleChild("format"))
            App.assign(5, "")
            verify(!visibleChild("chooseSource"))
            tile.wallMode = false
            verify(visibleChild("chooseSource"))
            verify(visibleChild("chooseButton") && visibleChild("renameButton"))
        }

        // One bar per channel up to eight, each lit to its level on the
        // shared scale, its held peak and its clip mark.
        function test_meter_data() {
            return [
                { tag: "stereo at -20 and -9", channels: 2, levels: [-20, -9], peaks: [-6, -9], clips: 0 },
                { tag: "full scale, right clipped", channels: 2, levels: [0, 3], peaks: [0, 0], clips: 2 },
                { tag: "mono silence", channels: 1, levels: [-90], peaks: [-90], clips: 0 },
                { tag: "twelve channels in eight bars", channels: 12,
                  levels: [-40, -30, -20, -12, -9, -6, -3, -1], peaks: [-40, -30, -20, -12, -9, -6, -3, 0],
                  clips: 128 },
            ]
        }

        function test_meter(data) {
            fakeRx.audioChannels = data.channels
            fakeRx.channelLevels = data.levels
            fakeRx.channelPeaks = data.peaks
            fakeRx.channelClips = data.clips
            const meter = findChild(tile, "meter")
            compare(meter.y, 34)
            compare(meter.height, 360 - 34 - 6)
            compare(meter.x + meter.width, 640 - 6)
            const bars = Math.min(data.channels, 8)
            verify(findChild(meter, "bar" + (bars - 1)) !== null)
            compare(findChild(meter, "bar" + bars), null)
            for (let i = 0; i < bars; ++i) {
                const bar = findChild(meter, "bar" + i)
                const span = bar.height - 4
                const lit = ["low", "mid", "high"].reduce((sum, part) => sum + findChild(bar, part).height, 0)
                fuzzyCompare(lit, span * MeterScale.at(data.levels[i]), 1e-6)
                const peak = findChild(bar, "peak")
                compare(peak.visible, data.peaks[i] > -70)
                if (peak.visible)
                    fuzzyCompare(peak.y, Math.min(bar.height - 2, bar.height - span * MeterScale.at(data.peaks[i])), 1e-6)
                compare(findChild(bar, "clip").visible, ((data.clips >> i) & 1) === 1)
            }
            compare(findChild(meter, "moreChannels").visible, data.channels > 8)
            // The marks sit where the scale puts them.
            for (const db of [-40, -20, -9, 0])
                fuzzyCompare(findChild(meter, "mark" + db).y, meter.height - (meter.height - 4) * MeterScale.at(db), 1e-6)
        }

        function test_meter_without_receiver() {
            tile.rx = null
            compare(findChild(findChild(tile, "meter"), "bar0"), null)
        }

        // The listen button: disabled with the reason without an output; the
        // listened tile marked.
        function test_listen() {
            const button = findChild(tile, "listenButton")
            fakeAudio.available = false
            verify(!button.enabled)
            compare(tile.listenTip, "Aucune sortie audio sur cette machine")
            fakeAudio.available = true
            verify(button.enabled)
            compare(tile.listenTip, "Écouter cette fenêtre")
            compare(button.text, "♪")
            mouseClick(button)
            compare(fakeAudio.tile, 5)
            verify(button.checked)
            compare(button.text, "♪ ÉCOUTE")
            compare(tile.listenTip, "Arrêter l'écoute")
            // Inside the tile, bottom left.
            const p = button.mapToItem(tile, 0, 0)
            verify(p.x >= 0 && p.y + button.height <= tile.height)
            fakeAudio.tile = 6
            verify(!button.checked)
            compare(button.text, "♪")
        }

        // An alarm raised: the frame in its colour and its text.
        function test_alarm_shown() {
            const frame = findChild(tile, "alarmFrame"), text = findChild(tile, "alarmText")
            verify(!frame.visible && !text.visible)
            fakeAlarms.colour = "#ff9500"
            fakeAlarms.text = "IMAGE FIGÉE"
            fakeAlarms.active = 2
            verify(frame.visible && text.visible)
            compare(text.text, "⚠ IMAGE FIGÉE")
            verify(frames.waitFor(tile), "a frame drawn")
            const image = grabImage(tile)
            colourAt(image, 1, tile.height / 2, [255, 149, 0], "the frame's left edge")
            colourAt(image, tile.width / 2, tile.height - 2, [255, 149, 0], "the frame's foot")
        }

        function test_alarm_pill_inside_data() {
            const rows = []
            for (const [w, h] of [[640, 360], [320, 180], [170, 96], [120, 68], [125, 55]]) {
                rows.push({ tag: "black, " + w + " pixels", w: w, h: h, connected: true, kind: TileAlarms.Black,
                            text: "IMAGE NOIRE · SILENCE" })
                rows.push({ tag: "lost, " + w + " pixels", w: w, h: h, connected: false, kind: TileAlarms.Lost,
                            text: "SIGNAL PERDU" })
            }
            return rows
        }

        // On a small tile an alarm's words wrap inside it rather than run past
        // its edges, and the lost sign never lies under the alarm's pill.
        function test_alarm_pill_inside(data) {
            tile.width = data.w
            tile.height = data.h
            fakeRx.connected = data.connected
            fakeAlarms.colour = "#ff9500"
            fakeAlarms.text = data.text
            fakeAlarms.active = 1 << data.kind
            const pill = findChild(tile, "alarmText")
            verify(pill.visible)
            verify(pill.x >= 0 && pill.x + pill.width <= tile.width + 0.5,
                   "the pill spans " + pill.x.toFixed(0) + " to " + (pill.x + pill.width).toFixed(0))
            verify(pill.y >= 0 && pill.y + pill.height <= tile.height + 0.5,
                   "the pill spans " + pill.y.toFixed(0) + " to " + (pill.y + pill.height).toFixed(0) + " down")
            const words = findChild(pill, "pillText")
            verify(words.contentWidth <= words.width + 0.5, "its words run past it")
            verify(words.y >= 0 && words.y + words.contentHeight <= pill.height + 0.5, "its words stand out of it")
            const sign = findChild(tile, "lostSign")
            if (sign.visible)
                verify(sign.y >= pill.y + pill.height, "the lost sign under the pill")
            if (!data.connected && data.w >= 320)
                verify(sign.visible, "room enough for the sign")
            tile.height = 360
        }

        // The alarms asked for from the tile's menu, stored with the tile.
        function test_alarm_items() {
            const s = App.slotAt(5)
            s.alarmFrozen = false
            s.alarmLost = false
            const m = menu()
            let alarmMenu = null
            for (let i = 0; i < m.count; ++i) {
                const item = m.itemAt(i)
                if (item.subMenu && item.subMenu.title === "Alarmes")
                    alarmMenu = item.subMenu
            }
            verify(alarmMenu !== null)
            const texts = []
            for (let i = 0; i < alarmMenu.count; ++i)
                texts.push(alarmMenu.itemAt(i).text)
            compare(texts.slice(0, 5), ["Image figée", "Silence", "Image noire", "Perte du signal",
                                        "Sonie (trop fort, trop faible, crête)"])
            alarmMenu.itemAt(0).triggered()
            verify(s.alarmFrozen)
            verify(alarmMenu.itemAt(0).checked)
            alarmMenu.itemAt(3).triggered()
            verify(s.alarmLost)
            alarmMenu.itemAt(0).triggered()
            verify(!s.alarmFrozen)
            m.close()
            s.alarmLost = false
        }

        // The short-term loudness beside the meter, in French, coloured against
        // the target; on the LU scale against the target, with its own bar.
        function test_loudness_data() {
            const green = "#22cc44", red = "#ff3030", yellow = "#ffd000"
            return [
                { tag: "on target", lufs: -23.44, target: -23, lu: false, text: "−23,4 LUFS", colour: green },
                { tag: "too loud", lufs: -21.5, target: -23, lu: false, text: "−21,5 LUFS", colour: red },
                { tag: "too quiet", lufs: -24.5, target: -23, lu: false, text: "−24,5 LUFS", colour: yellow },
                { tag: "ATSC target", lufs: -24.5, target: -24, lu: false, text: "−24,5 LUFS", colour: green },
                { tag: "nothing measured", lufs: -Infinity, target: -23, lu: false, text: "— LUFS",
                  colour: "#9a9a9a" },
                { tag: "LU scale", lufs: -22.44, target: -23, lu: true, text: "+0,6 LU", colour: green },
            ]
        }
        function test_loudness(data) {
            App.loudness.target = data.target
            App.loudness.luScale = data.lu
            fakeRx.audioChannels = 2
            fakeRx.channelLevels = [-20, -20]
            fakeRx.channelPeaks = [-20, -20]
            fakeRx.shortTermLufs = data.lufs
            const label = findChild(tile, "loudness"), text = findChild(tile, "loudnessText")
            const meter = findChild(tile, "meter")
            verify(label.visible)
            compare(text.text, data.text)
            verify(Qt.colorEqual(text.color, data.colour), String(text.color))
            // Beside the meter, at its foot, inside the tile.
            const p = label.mapToItem(tile, 0, 0)
            verify(p.x >= 0 && p.x + label.width <= meter.x, p.x + label.width + " " + meter.x)
            fuzzyCompare(p.y + label.height, meter.y + meter.height, 1e-6)
            const bar = findChild(meter, "loudnessBar")
            compare(bar.visible, data.lu)
            compare(findChild(meter, "mark0") !== null, true)
            if (data.lu) {
                fuzzyCompare(bar.height, (meter.height - 4) * MeterScale.at(data.lufs), 1e-6)
                verify(Qt.colorEqual(bar.color, data.colour))
                fuzzyCompare(findChild(meter, "mark0").y,
                             meter.height - (meter.height - 4) * MeterScale.at(data.target), 1e-6)
                verify(findChild(meter, "mark+9") !== null)
            }
        }

        // "Remettre la mesure à zéro", under the tile's "Alarmes", resets its receiver's measure.
        // The label holds still whatever it reads: its left edge, beside the
        // meter, never jumps as the sound comes and goes or crosses −10.
        function test_loudness_width_steady() {
            const label = findChild(tile, "loudness")
            for (const lu of [false, true]) {
                App.loudness.luScale = lu
                const widths = []
                for (const lufs of [-Infinity, -23.4, -9.1, -30, -59.9]) {
                    fakeRx.shortTermLufs = lufs
                    widths.push(label.width)
                }
                compare(Math.max(...widths) - Math.min(...widths), 0, (lu ? "LU: " : "LUFS: ") + widths.join(" "))
            }
        }

        function test_loudness_reads_on_white_data() {
            return [
                { tag: "too loud", lufs: -18 },
                { tag: "too quiet", lufs: -40 },
                { tag: "on target", lufs: -23 },
                { tag: "nothing measured", lufs: -Infinity },
            ]
        }

        // Over a white picture every colour of the reading stands at 4.5:1 on
        // its backdrop.
        function test_loudness_reads_on_white(data) {
            fakeRx.shortTermLufs = data.lufs
            const back = createTemporaryQmlObject("import QtQuick; import Halvaro; Rectangle { width: 140; "
                                                  + "height: 30; color: 'white'; LoudnessLabel { x: 10; y: 5 } }",
                                                  tile.parent)
            const label = back.children[0]
            label.rx = fakeRx
            verify(frames.waitFor(back), "a frame drawn")
            const image = grabImage(back)
            const backdrop = image.pixel(label.x + 2, label.y + label.height / 2)
            const ratio = contrast(label.textColour, backdrop)
            verify(ratio >= 4.5, ratio.toFixed(2) + ":1 on " + backdrop)
        }

        function test_reset_loudness() {
            const m = menu()
            let reset = null
            for (let i = 0; i < m.count; ++i) {
                const sub = m.itemAt(i).subMenu
                for (let j = 0; sub && sub.title === "Alarmes" && j < sub.count; ++j) {
                    if (sub.itemAt(j).text === "Remettre la mesure à zéro")
                        reset = sub.itemAt(j)
                }
            }
            verify(reset !== null)
            verify(reset.enabled)
            reset.triggered()
            compare(fakeRx.loudnessResets, 1)
            m.close()
        }

        // Which of the centred sign and the two pills shows, and where the pill sits.
        function test_pills_data() {
            const header = 26 + 10
            return [
                { tag: "lost, no clock", connected: false, black: false, clock: false,
                  sign: true, lost: false, blk: false },
                { tag: "lost, clock centred", connected: false, black: false, clock: true, pos: 2,
                  sign: false, lost: true, blk: false, y: 360 - 20 - 10 },
                { tag: "lost, clock top right", connected: false, black: false, clock: true, pos: 1,
                  sign: false, lost: true, blk: false, y: 360 - 20 - 10 },
                { tag: "lost, clock bottom left", connected: false, black: false, clock: true, pos: 3,
                  sign: false, lost: true, blk: false, y: header },
                { tag: "lost, clock bottom right, no names", connected: false, black: false, clock: true,
                  pos: 4, labels: false, sign: false, lost: true, blk: false, y: 10 },
                { tag: "black", connected: true, black: true, clock: false,
                  sign: false, lost: false, blk: true, y: 360 - 20 - 8 },
                { tag: "black, clock bottom right", connected: true, black: true, clock: true, pos: 4,
                  sign: false, lost: false, blk: true, y: header },
                { tag: "picture", connected: true, black: false, clock: true, pos: 3,
                  sign: false, lost: false, blk: false },
                // The alarm says it in its own colour: no second pill.
                { tag: "black, its alarm raised", connected: true, black: true, clock: false,
                  alarm: TileAlarms.Black, sign: false, lost: false, blk: false },
                // "SIGNAL PERDU" raised: the sign and its words stay over the picture.
                { tag: "lost, its alarm raised", connected: false, black: false, clock: false,
                  alarm: TileAlarms.Lost, sign: true, lost: false, blk: false },
                { tag: "lost, its alarm raised, clock", connected: false, black: false, clock: true, pos: 2,
                  alarm: TileAlarms.Lost, sign: false, lost: false, blk: false },
            ]
        }

        function test_pills(data) {
            fakeRx.connected = data.connected
            fakeRx.isBlack = data.black
            fakeAlarms.active = data.alarm !== undefined ? 1 << data.alarm : 0
            tile.showLabels = data.labels !== false
            const s = App.slotAt(5)
            s.showClock = data.clock
            if (data.pos !== undefined)
                s.clockPos = data.pos
            compare(visibleChild("lostCover"), !data.connected)
            compare(visibleChild("lostSign"), data.sign)
            // A lost source reads "SIGNAL PERDU" in the sign and in the pill
            // alike, as the published mosaic writes it for the same state.
            if (data.sign) {
                verify(visibleChild("lostText"))
                compare(findChild(tile, "lostText").text, "SIGNAL PERDU")
            }
            if (data.lost)
                compare(findChild(tile, "lostPill").text, "⚡︎ SIGNAL PERDU")
            const lost = findChild(tile, "lostPill"), black = findChild(tile, "blackPill")
            compare(lost.visible, data.lost)
            compare(black.visible, data.blk)
            const shown = data.lost ? lost : data.blk ? black : null
            if (shown) {
                compare(shown.y, data.y)
                compare(shown.height, 20)
                fuzzyCompare(shown.x, (640 - shown.width) / 2, 1)
            }
        }

        function test_pills_clear_of_the_foot_data() {
            return [[640, 360], [340, 190], [250, 140]].map(([w, h]) => ({ tag: w + " × " + h, w: w, h: h }))
        }

        // At the foot, the black picture's pill never lies over the listen
        // button or the loudness reading.
        function test_pills_clear_of_the_foot(data) {
            tile.width = data.w
            tile.height = data.h
            fakeRx.connected = true
            fakeRx.isBlack = true
            fakeRx.audioChannels = 2
            fakeRx.shortTermLufs = -23.4
            const pill = findChild(tile, "blackPill")
            verify(pill.visible)
            for (const name of ["listenBox", "loudness"]) {
                const other = findChild(tile, name)
                if (!other.visible)
                    continue
                const apart = pill.x + pill.width <= other.x || other.x + other.width <= pill.x
                              || pill.y + pill.height <= other.y || other.y + other.height <= pill.y
                verify(apart, "the pill over the " + name)
            }
            verify(pill.y >= 0)
            tile.height = 360
        }

        function test_header_height_data() {
            return [
                { tag: "small names", size: 12, height: 26, format: 10 },
                { tag: "at the floor", size: 13.6, height: 26, format: 11 },
                { tag: "large names", size: 20, height: 38, format: 17 },
            ]
        }

        function test_header_height(data) {
            tile.labelSize = data.size
            fuzzyCompare(findChild(tile, "header").height, data.height, 1e-9)
            compare(findChild(tile, "format").font.pixelSize, data.format)
        }

        function test_format_text() {
            fakeRx.connected = true
            fakeRx.resolution = "1920×1080"
            fakeRx.fps = 29.6
            fakeRx.frameRate = 30000 / 1001
            const format = findChild(tile, "format")
            verify(format.visible)
            compare(format.text, "1920×1080 · 29,97 i/s")
            // A sender that declares no rate: the measured one, to the frame.
            fakeRx.frameRate = 0
            compare(format.text, "1920×1080 · 30 i/s")
            compare(format.font.family, Theme.mono)
            fakeRx.connected = false
            verify(!format.visible)
        }

        function test_format_whole_or_hidden_data() {
            return [640, 340, 320, 260, 230, 200, 170, 120].map(w => ({ tag: w + " pixels", w: w }))
        }

        // A cut format reads as another format ("1" for "1920×1080 · 30 i/s").
        function test_format_whole_or_hidden(data) {
            tile.width = data.w
            fakeRx.connected = true
            fakeRx.resolution = "1920×1080"
            fakeRx.fps = 30
            const format = findChild(tile, "format")
            waitForItemPolished(findChild(tile, "header").children[0])
            if (format.visible) {
                verify(!format.truncated)
                verify(format.width >= format.implicitWidth - 0.5, format.width + " < " + format.implicitWidth)
            }
            // The name at 14 px bold in the interface font, ⌄ ✎ and the format take 336 px.
            if (data.w >= 340)
                verify(format.visible, "room enough for the whole format")
            tile.width = 640
        }

        function test_name_takes_the_room_left_data() {
            const longName = "REGIE (Ordinateur présentation de la scène principale)"
            return [640, 560, 480, 400, 320, 240].map(w => ({ tag: w + " pixels", w: w, name: longName }))
                .concat([{ tag: "short name", w: 640, name: "CAM 1" }])
        }

        // The name is cut only when the header has no room left for it.
        function test_name_takes_the_room_left(data) {
            App.slotAt(5).alias = data.name
            tile.width = data.w
            fakeRx.connected = true
            fakeRx.resolution = "1920×1080"
            fakeRx.fps = 25
            const row = findChild(tile, "header").children[0]
            waitForItemPolished(row)
            const name = findChild(tile, "name")
            const free = findChild(tile, "headerGap").width
            if (name.truncated)
                verify(free < 2, "the name is cut with " + free.toFixed(0) + " pixels left")
            if (data.name === "CAM 1")
                verify(!name.truncated)
            App.slotAt(5).alias = ""
        }

        // With the whole wall from one machine, the machine's name is left out of
        // the unrenamed tiles' names; a source from another machine brings it back.
        function test_shared_host_left_out() {
            const cols = App.layout.cols, rows = App.layout.rows
            App.layout.cols = 3
            App.layout.rows = 3
            const before = []
            for (let i = 0; i < 9; ++i) {
                before.push(App.slotAt(i).sourceName)
                if (i !== 5)
                    App.assign(i, "")
            }
            const name = findChild(tile, "name")
            App.assign(8, "STUDIO (Caméra 2)")
            compare(name.text, "Caméra 1")
            App.assign(8, "PLATEAU (Caméra 2)")
            compare(name.text, "STUDIO (Caméra 1)")
            // A tile off the wall does not count.
            App.layout.cols = 2
            App.layout.rows = 3
            compare(name.text, "Caméra 1")
            for (let i = 0; i < 9; ++i)
                App.assign(i, before[i])
            App.layout.cols = cols
            App.layout.rows = rows
        }

        function test_source_menu_entries_whole() {
            tile.sources = ["PLATEAU-REGIE-PRINCIPALE (Caméra plateau jardin, côté cour, plan large)", "A (1)"]
            const m = menu()
            m.open()
            tryVerify(() => m.opened)
            for (let i = 0; i < m.count; ++i) {
                const item = m.itemAt(i)
                if (item.text)
                    verify(item.width >= item.implicitWidth - 0.5,
                           "\"" + item.text + "\" cut: " + item.width + " < " + item.implicitWidth)
            }
            m.close()
        }

        function test_nothing_outside_the_tile_data() {
            return [
                { tag: "wide", w: 640, h: 360, clip: false, whole: true },
                { tag: "8 × 8 in 1400 pixels", w: 170, h: 82, clip: false },
                { tag: "8 × 8 in 860 pixels", w: 102, h: 60 },
                { tag: "narrow", w: 60, h: 60 },
            ]
        }

        // An unclipped tile keeps its header inside; clocks and pills clip.
        function test_nothing_outside_the_tile(data) {
            tile.width = data.w
            tile.height = data.h
            fakeRx.connected = true
            fakeRx.resolution = "3840×2160"
            fakeRx.fps = 59.94
            App.slotAt(5).alias = "Caméra plateau jardin, côté cour"
            const header = findChild(tile, "header")
            waitForItemPolished(header.children[0])
            if (data.clip !== undefined)
                compare(tile.clip, data.clip, "the common case goes unclipped")
            if (data.whole) {
                verify(!findChild(tile, "name").truncated)
                verify(!findChild(tile, "format").truncated)
            }
            const row = header.children[0]
            for (let i = 0; i < row.children.length && !tile.clip; ++i) {
                const item = row.children[i]
                if (!item.visible)
                    continue
                const p = item.mapToItem(tile, 0, 0)
                verify(p.x >= 0 && p.x + item.width <= tile.width + 0.5,
                       item + " lies across the tile's edge: " + p.x + " + " + item.width)
            }
            App.slotAt(5).showClock = true
            verify(tile.clip)
            App.slotAt(5).showClock = false
            fakeRx.isBlack = true
            verify(tile.clip, "the pill may be wider than the tile")
            fakeRx.isBlack = false
            tile.labelSize = 48
            if (tile.height < 91.2)
                verify(tile.clip, "a header taller than the tile")
            tile.width = 640
            tile.height = 360
        }

        function test_clock_geometry_data() {
            return [
                // width = min(w × 0.96, max(96, min(w × s, h × 2.8 × s) × 1.2)), height = width × 0.32
                { tag: "top left", w: 640, h: 360, pos: 0, scale: 0.35, x: 10, y: 32, cw: 268.8 },
                { tag: "top left, no names", w: 640, h: 360, pos: 0, scale: 0.35, labels: false,
                  x: 10, y: 10, cw: 268.8 },
                { tag: "top right", w: 640, h: 360, pos: 1, scale: 0.35, x: 640 - 268.8 - 10, y: 32, cw: 268.8 },
                { tag: "centre", w: 640, h: 360, pos: 2, scale: 0.5, x: (640 - 384) / 2,
                  y: (360 - 384 * 0.32) / 2, cw: 384 },
                { tag: "bottom left", w: 640, h: 360, pos: 3, scale: 0.22, x: 10,
                  y: 360 - 168.96 * 0.32 - 10, cw: 168.96 },
                { tag: "bottom right, very large", w: 640, h: 360, pos: 4, scale: 0.7,
                  x: 640 - 537.6 - 10, y: 360 - 537.6 * 0.32 - 10, cw: 537.6 },
                { tag: "small tile floor", w: 100, h: 60, pos: 2, scale: 0.22, x: 2, y: (60 - 30.72) / 2, cw: 96 },
                { tag: "tiny tile cap", w: 80, h: 60, pos: 2, scale: 0.22, x: 1.6, y: (60 - 76.8 * 0.32) / 2,
                  cw: 76.8 },
                { tag: "flat tile", w: 1000, h: 100, pos: 2, scale: 0.5, x: 416, y: (100 - 53.76) / 2, cw: 168 },
            ]
        }

        function test_clock_geometry(data) {
            tile.width = data.w
            tile.height = data.h
            tile.showLabels = data.labels !== false
            const s = App.slotAt(5)
            s.showClock = true
            s.clockPos = data.pos
            s.clockScale = data.scale
            const clock = findChild(tile, "clock")
            verify(clock.visible)
            verify(clock.item, "the clock exists only while shown")
            fuzzyCompare(clock.width, data.cw, 1e-6)
            fuzzyCompare(clock.height, data.cw * 0.32, 1e-6)
            fuzzyCompare(clock.x, data.x, 1e-6)
            fuzzyCompare(clock.y, data.y, 1e-6)
            tile.width = 640
            tile.height = 360
        }

        // Opens the tile's source menu, made on its first opening, and returns it.
        function menu(t) {
            t = t || tile
            t.openSourceMenu(t, 0, 0)
            return findChild(t, "sourceMenu")
        }

        function itemTexts(m) {
            const texts = []
            for (let i = 0; i < m.count; ++i)
                texts.push(m.itemAt(i).text || "—")
            return texts
        }

        function menuTexts(t) {
            return itemTexts(menu(t))
        }

        // The names the source list shows, in its order.
        function listed(m) {
            const rows = []
            for (let i = 0; i < m.picker.model.count; ++i)
                rows.push(m.picker.model.at(i))
            return rows
        }

        function sourceItems(t) {
            return listed(menu(t))
        }

        // The row of the source list at `i`, brought on screen.
        function sourceRow(t, i) {
            const list = menu(t).picker.list
            list.positionViewAtIndex(i, ListView.Contain)
            list.forceLayout()
            return list.itemAtIndex(i)
        }

        // The rows the source list has made.
        function madeRows(m) {
            const rows = m.picker.list.contentItem.children
            let made = 0
            for (let i = 0; i < rows.length; ++i) {
                if (rows[i].text !== undefined)
                    ++made
            }
            return made
        }

        function cleanup() {
            for (const t of [tile, liveTile]) {
                if (t.sourceMenu)
                    t.sourceMenu.close()
            }
        }

        function test_menus_made_when_first_opened() {
            const fresh = createTemporaryObject(tileComponent, parent)
            compare(findChild(fresh, "sourceMenu"), null)
            compare(findChild(fresh, "renamePopup"), null)
            fresh.sources = ["A (1)"]
            compare(sourceItems(fresh), ["A (1)"])
            fresh.openRename()
            verify(findChild(fresh, "renamePopup") !== null)
        }

        function test_source_menu_follows_the_list() {
            compare(sourceItems(), [])
            tile.sources = ["A (1)", "STUDIO (Caméra 1)", "Z (9)"]
            compare(sourceItems(), ["A (1)", "STUDIO (Caméra 1)", "Z (9)"])
            verify(!sourceRow(tile, 0).checked)
            verify(sourceRow(tile, 1).checked, "the tile's own source is checked")
            tile.sources = ["B (2)", "STUDIO (Caméra 1)"]
            compare(sourceItems(), ["B (2)", "STUDIO (Caméra 1)"])
            verify(sourceRow(tile, 1).checked)
            compare(menuTexts()[0], "Renommer l'affichage…")
            const texts = menuTexts()
            compare(texts.slice(texts.indexOf("Aucune"), texts.length), ["Aucune", "—", "—", "Sources NDI® · ndi.video"])
            tile.sources = []
            compare(sourceItems(), [])
        }

        function published(name) {
            return App.sources.some(s => s.endsWith(" (" + name + ")"))
        }

        function test_source_menu_follows_the_network() {
            compare(sourceItems(liveTile), App.sources)
            testSenders.publish("Bravo")
            testSenders.publish("Alpha")
            tryVerify(() => published("Alpha") && published("Bravo"), 10000)
            compare(sourceItems(liveTile), App.sources)
            verify(App.sources.length >= 2)
            testSenders.publish("Charlie")
            testSenders.withdraw("Alpha")
            tryVerify(() => published("Charlie") && !published("Alpha"), 10000)
            compare(sourceItems(liveTile), App.sources)
            // Closed, the menu holds no source item, and a change costs it nothing.
            const m = findChild(liveTile, "sourceMenu")
            m.close()
            tryCompare(m, "visible", false)
            compare(m.picker.model.count, 0)
            testSenders.withdrawAll()
            tryVerify(() => App.sources.length === 0, 10000)
            compare(m.picker.model.count, 0)
            compare(sourceItems(liveTile), [])
        }

        function test_names_shown_as_words() {
            const name = Markup.hostile + " (" + Markup.hostile + ")"
            App.assign(5, name)
            tile.sources = [name]
            compare(sourceItems(), [name])
            compare(Markup.readAsMarkup(tile, Text.PlainText), [])
            compare(findChild(tile, "name").text, name)
        }

        function test_source_menu_assigns() {
            tile.sources = ["A (1)", "B (2)"]
            // Picking closes the menu; each check is read in a new opening.
            sourceRow(tile, 1).clicked()
            compare(App.slotAt(5).sourceName, "B (2)")
            tryCompare(tile.sourceMenu, "visible", false)
            verify(sourceRow(tile, 1).checked)
            verify(!sourceRow(tile, 0).checked)
            menu().itemAt(menuTexts().indexOf("Aucune")).triggered()
            compare(App.slotAt(5).sourceName, "")
            verify(!sourceRow(tile, 1).checked, "the check follows the tile, not the click")
            // Return in the filter field picks the first row shown.
            const m = menu()
            m.picker.field.text = "a ("
            keyClick(Qt.Key_Return)
            compare(App.slotAt(5).sourceName, "A (1)")
        }

        // Thousands of sources: the list makes the rows on screen only, the
        // field takes what is typed as soon as the menu opens, and it narrows
        // the list to the names holding every word typed, letter case ignored.
        function test_thousands_of_sources_data() {
            return [
                { tag: "no filter", typed: "" },
                { tag: "digits", typed: "42" },
                { tag: "two words, other case", typed: "host-7 CAMÉRA" },
                { tag: "nothing matches", typed: "zzz" },
                { tag: "blanks only", typed: "   " },
            ]
        }
        function test_thousands_of_sources(data) {
            const names = []
            for (let i = 0; i < 3000; ++i)
                names.push("HOST-" + (i % 10) + " (Caméra " + i + ")")
            // A tile whose menu was never made: the figure covers making it too.
            const fresh = createTemporaryObject(tileComponent, parent)
            fresh.sources = names
            const started = Date.now()
            const m = menu(fresh)
            tryCompare(m, "opened", true)
            verify(frames.waitFor(m.picker.list), "a frame drawn")
            console.log("source menu with 3000 sources: shown " + (Date.now() - started) + " ms after the click")
            compare(m.picker.model.count, 3000)
            verify(madeRows(m) < 60, madeRows(m) + " rows made")
            verify(m.picker.field.activeFocus, "the filter field takes the keys at once")
            for (const c of data.typed)
                keyClick(c)
            compare(m.picker.field.text, data.typed)
            const words = data.typed.toLowerCase().split(" ").filter(w => w !== "")
            const expected = names.filter(n => words.every(w => n.toLowerCase().includes(w)))
            compare(listed(m), expected)
            verify(madeRows(m) < 60)
            tryCompare(findChild(m.picker, "sourceNone"), "visible", expected.length === 0)
            m.close()
            tryCompare(m, "visible", false)
            compare(m.picker.field.text, "", "the next opening starts unfiltered")
        }

        function test_forward_item() {
            const m = menu()
            const item = m.itemAt(menuTexts().indexOf("Sortie NDI indépendante de ce flux"))
            compare(menuTexts().indexOf("Sortie NDI indépendante de ce flux"), 1)
            verify(item.enabled && !item.checked)
            item.triggered()
            verify(App.slotAt(5).forwardEnabled)
            verify(item.checked)
            item.triggered()
            verify(!App.slotAt(5).forwardEnabled)
            verify(!item.checked)
            App.assign(5, "")
            verify(!item.enabled, "no source, no output")
        }

        function test_clock_items() {
            const m = menu(), texts = menuTexts()
            const clockItem = m.itemAt(texts.indexOf("Horloge radio dans cette fenêtre"))
            const positions = m.menuAt(texts.indexOf("Position de l'horloge"))
            const sizes = m.menuAt(texts.indexOf("Taille de l'horloge"))
            verify(!positions.enabled && !sizes.enabled)
            clockItem.triggered()
            verify(App.slotAt(5).showClock)
            verify(clockItem.checked)
            verify(positions.enabled && sizes.enabled)
            compare(positions.count, 5)
            verify(positions.itemAt(2).checked)
            positions.itemAt(4).triggered()
            compare(App.slotAt(5).clockPos, 4)
            verify(positions.itemAt(4).checked && !positions.itemAt(2).checked)
            compare(sizes.itemAt(3).text, "Très grande")
            sizes.itemAt(3).triggered()
            compare(App.slotAt(5).clockScale, 0.7)
            verify(sizes.itemAt(3).checked && !sizes.itemAt(1).checked)
            App.slotAt(5).clockScale = 0.495
            verify(sizes.itemAt(2).checked, "within 0.01 of Grande")
            clockItem.triggered()
            verify(!App.slotAt(5).showClock)
        }

        function test_rename_data() {
            return [
                { tag: "trimmed", typed: "  Plateau  ", alias: "Plateau", shown: "Plateau" },
                { tag: "source name clears", typed: "STUDIO (Caméra 1)", alias: "", shown: "STUDIO (Caméra 1)" },
                { tag: "blanks clear", typed: "   ", alias: "", shown: "STUDIO (Caméra 1)" },
            ]
        }

        function test_rename(data) {
            tile.openRename()
            const popup = findChild(tile, "renamePopup"), field = findChild(tile, "nameField")
            tryCompare(popup, "opened", true)
            compare(field.text, source, "without alias the field starts with the source name")
            compare(field.selectedText, source)
            field.text = data.typed
            keyClick(Qt.Key_Return)
            tryCompare(popup, "visible", false)
            compare(App.slotAt(5).alias, data.alias)
            compare(findChild(tile, "name").text, data.shown)
        }

        function test_rename_buttons() {
            App.slotAt(5).alias = "Plateau"
            tile.openRename()
            const popup = findChild(tile, "renamePopup"), field = findChild(tile, "nameField")
            tryCompare(popup, "opened", true)
            compare(field.text, "Plateau")
            field.text = "Régie"
            mouseClick(findChild(tile, "renameOk"))
            tryCompare(popup, "visible", false)
            compare(App.slotAt(5).alias, "Régie")
            tile.openRename()
            tryCompare(popup, "opened", true)
            mouseClick(findChild(tile, "originalName"))
            tryCompare(popup, "visible", false)
            compare(App.slotAt(5).alias, "")
            compare(findChild(tile, "name").text, source)
        }

        // Only the tile under the pointer has header buttons that follow it.
        function test_buttons_follow_the_pointer_over_their_tile() {
            const choose = findChild(tile, "chooseButton"), rename = findChild(tile, "renameButton")
            mouseMove(liveTile, 5, 5)
            tryVerify(() => !choose.hoverEnabled && !rename.hoverEnabled)
            mouseMove(tile, 300, 200)
            tryVerify(() => choose.hoverEnabled && rename.hoverEnabled)
            mouseMove(choose, choose.width / 2, choose.height / 2)
            mouseMove(choose, choose.width / 2 + 1, choose.height / 2)
            tryVerify(() => choose.hovered)
            mouseMove(liveTile, 5, 5)
            tryVerify(() => !choose.hoverEnabled && !choose.hovered)
        }

        function test_double_click_focuses() {
            App.layout.focused = -1
            mouseDoubleClickSequence(tile, 300, 200)
            compare(App.layout.focused, 5)
            mouseDoubleClickSequence(tile, 300, 200)
            compare(App.layout.focused, -1)
        }

        // Off, red, green, amber as the tile paints them; null: the picture shows through.
        readonly property var tallyColours: [null, [230, 30, 30], [30, 200, 60], [255, 176, 0]]

        function colourAt(image, x, y, expected, what) {
            const c = image.pixel(x, y)
            if (expected === null) {
                verify(!(c.r > 0.8 && c.g < 0.3) && !(c.g > 0.7 && c.r < 0.3) && !(c.r > 0.9 && c.g > 0.6),
                       what + " is lit: " + c)
                return
            }
            const tolerance = 3 / 255
            verify(Math.abs(c.r - expected[0] / 255) <= tolerance && Math.abs(c.g - expected[1] / 255) <= tolerance
                   && Math.abs(c.b - expected[2] / 255) <= tolerance, what + " is " + c + ", not " + expected)
        }

        function test_tally_data() {
            return [
                { tag: "programme left and right", left: 1, right: 1, text: 0, brightness: 3 },
                { tag: "green right, amber label", left: 0, right: 2, text: 3, brightness: 3 },
                { tag: "each its own", left: 3, right: 1, text: 2, brightness: 1 },
                { tag: "brightness 0 is off", left: 1, right: 2, text: 1, brightness: 0 },
            ]
        }

        function test_tally(data) {
            testSenders.setTally(App.slotAt(5), data.left, data.right, data.text, data.brightness, "")
            // Below full brightness, a darker shade: 65 % at 2, 40 % at 1.
            const k = data.brightness >= 3 ? 1 : data.brightness === 2 ? 0.65 : 0.4
            const lit = index => data.brightness > 0 && tallyColours[index] !== null
                                 ? tallyColours[index].map(v => Math.round(v * k)) : null
            verify(frames.waitFor(tile), "a frame drawn")
            const image = grabImage(tile)
            const bar = App.tallyBarWidth(tile.width, tile.height)
            compare(bar, 9)
            const middle = tile.height / 2
            colourAt(image, 1, middle, lit(data.left), "left bar")
            colourAt(image, bar - 1, middle, lit(data.left), "left bar's inner edge")
            colourAt(image, tile.width - 2, middle, lit(data.right), "right bar")
            colourAt(image, bar + 2, middle, null, "the picture beside the bar")
            // The label's background, right of the name and clear of both bars.
            colourAt(image, tile.width * 0.75, 3, lit(data.text), "label background")
        }

        function test_tally_bars_beside_data() {
            return [
                { tag: "both", left: 1, right: 1 },
                { tag: "left only", left: 2, right: 0 },
                { tag: "right only", left: 0, right: 3 },
            ]
        }

        // Lit bars lie beside the status dot, the format, the meter, the listen
        // button and the picture, never over them.
        function test_tally_bars_beside(data) {
            fakeRx.connected = true
            fakeRx.resolution = "640×360"
            fakeRx.fps = 25
            fakeRx.audioChannels = 2
            fakeRx.channelLevels = [-10, -10]
            fakeRx.channelPeaks = [-8, -8]
            testSenders.setTally(App.slotAt(5), data.left, data.right, 0, 3, "")
            const bar = App.tallyBarWidth(tile.width, tile.height)
            const left = data.left ? bar : 0
            const right = tile.width - (data.right ? bar : 0)
            waitForItemPolished(findChild(tile, "header").children[0])
            const span = name => {
                const item = findChild(tile, name)
                verify(item.visible, name + " shown")
                const p = item.mapToItem(tile, 0, 0)
                return { left: p.x, right: p.x + item.width }
            }
            for (const name of ["dot", "format", "meter", "listenBox", "video", "header"]) {
                const r = span(name)
                verify(r.left >= left - 0.01, name + " starts at " + r.left + ", under the bar ending at " + left)
                verify(r.right <= right + 0.01, name + " ends at " + r.right + ", under the bar from " + right)
            }
            compare(span("dot").left, left + 8)
            compare(span("meter").right, right - 6)
        }

        // A lost source on programme reads as lost, not as programme: grey
        // stripes over the picture, "SIGNAL PERDU" and a frame of no tally colour.
        function test_lost_on_programme() {
            testSenders.setTally(App.slotAt(5), 1, 1, 1, 3, "")
            fakeRx.connected = false
            fakeAlarms.active = 1 << TileAlarms.Lost
            fakeAlarms.text = "SIGNAL PERDU"
            fakeAlarms.colour = "#ff3b30"
            verify(visibleChild("lostText"))
            compare(findChild(tile, "lostText").text, "SIGNAL PERDU")
            verify(frames.waitFor(tile), "a frame drawn")
            const image = grabImage(tile)
            const bar = App.tallyBarWidth(tile.width, tile.height)
            // Along a row under the middle: stripes of grey between black, no red.
            let grey = 0, dark = 0, red = 0
            for (let x = bar + 8; x < tile.width - bar - 40; ++x) {
                const c = image.pixel(x, tile.height * 0.8)
                if (c.r > 0.8 && c.g < 0.4)
                    ++red
                else if (Math.abs(c.r - 0.36) < 0.06 && Math.abs(c.g - c.r) < 0.03)
                    ++grey
                else if (c.r < 0.1 && c.g < 0.1)
                    ++dark
            }
            verify(grey > 100 && dark > 100, grey + " grey, " + dark + " dark")
            compare(red, 0)
            // The frame beside the bars, near white.
            const frame = image.pixel(bar + 1, tile.height * 0.8)
            verify(frame.r > 0.85 && frame.g > 0.85 && frame.b > 0.85, "frame " + frame)
            fakeAlarms.active = 0
        }

        function luminance(c) {
            const linear = v => v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4)
            return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b)
        }

        function contrast(a, b) {
            const la = luminance(a)
            const lb = luminance(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }

        function test_band_text_contrast_data() {
            const rows = []
            for (const colour of [1, 2, 3]) {
                for (const brightness of [1, 2, 3])
                    rows.push({ tag: "colour " + colour + ", brightness " + brightness, colour: colour,
                                brightness: brightness })
            }
            return rows
        }

        // Name, timecode and format on a lit label read at 4.5:1 at least; the
        // status dot is ringed so that a red dot shows on a red label.
        function test_band_text_contrast(data) {
            const s = App.slotAt(5)
            s.setOverlay(OverlayItem.Timecode, true)
            fakeRx.connected = true
            fakeRx.resolution = "1920×1080"
            fakeRx.fps = 25
            fakeRx.timecode = "10:42:17:05"
            fakeRx.syncKnown = true
            fakeRx.syncText = "son en retard de 40 ms"
            testSenders.setTally(s, 0, 0, data.colour, data.brightness, "")
            const band = findChild(tile, "header").color
            verify(band.a > 0.99)
            for (const name of ["name", "timecode", "sync", "format"]) {
                const text = findChild(tile, name)
                verify(text.visible, name + " shown")
                const ratio = contrast(band, text.color)
                verify(ratio >= 4.5, name + " " + text.color + " on " + band + ": " + ratio.toFixed(2))
            }
            for (const name of ["chooseButton", "renameButton"]) {
                const ratio = contrast(band, findChild(tile, name).palette.buttonText)
                verify(ratio >= 4.5, name + " on " + band + ": " + ratio.toFixed(2))
            }
            const dot = findChild(tile, "dot")
            verify(dot.border.width >= 1)
            verify(contrast(band, dot.border.color) >= 4.5)
        }

        // A test pattern's lip sync shows in the band while it is measured,
        // whole: a long name gives way to it.
        function test_lip_sync_in_band() {
            fakeRx.connected = true
            fakeRx.syncText = "son en avance de 80 ms"
            verify(!visibleChild("sync"), "shown only while measured")
            fakeRx.syncKnown = true
            const sync = findChild(tile, "sync")
            verify(sync.visible)
            compare(sync.text, "son en avance de 80 ms")
            App.slotAt(5).alias = "Un nom d'affichage bien trop long pour tenir dans la tuile"
            tile.width = 360
            waitForItemPolished(findChild(tile, "header").children[0])
            verify(sync.width >= sync.implicitWidth - 0.5, sync.width + " < " + sync.implicitWidth)
            verify(findChild(tile, "name").truncated)
            fakeRx.syncKnown = false
            verify(!visibleChild("sync"))
        }

        function test_band_readings_whole_data() {
            return [640, 480, 360, 300, 240, 170, 130].map(w => ({ tag: w + " pixels", w: w }))
        }

        // On a narrow tile, lip sync and timecode give way before the name does:
        // the name keeps a quarter of the tile, and what shows is whole and inside.
        function test_band_readings_whole(data) {
            App.slotAt(5).alias = "Caméra plateau jardin"
            App.slotAt(5).setOverlay(OverlayItem.Timecode, true)
            fakeRx.connected = true
            fakeRx.resolution = "1920×1080"
            fakeRx.fps = 25
            fakeRx.timecode = "10:42:17:05"
            fakeRx.syncKnown = true
            fakeRx.syncText = "son en retard de 40 ms"
            fakeRx.avOffsetMs = 40
            tile.width = data.w
            const row = findChild(tile, "header").children[0]
            waitForItemPolished(row)
            const name = findChild(tile, "name")
            const floor = Math.min(name.implicitWidth, data.w * 0.25)
            verify(name.width >= floor - 0.5, "the name has " + name.width.toFixed(0) + " px of " + floor.toFixed(0))
            for (const id of ["timecode", "sync", "format"]) {
                const text = findChild(tile, id)
                if (!text.visible)
                    continue
                verify(text.width >= text.implicitWidth - 0.5, id + " cut")
                verify(text.x + text.width <= row.width + 0.5, id + " past the band's end")
            }
            // In words where they fit, else short.
            if (data.w >= 240)
                compare(findChild(tile, "sync").text, data.w >= 360 ? "son en retard de 40 ms" : "retard 40 ms")
            if (data.w >= 480)
                verify(visibleChild("timecode"))
            App.slotAt(5).alias = ""
            tile.width = 640
        }

        function test_umd_label() {
            const s = App.slotAt(5)
            s.alias = "Plateau"
            testSenders.setTally(s, 1, 1, 0, 3, "CAM 5")
            const name = findChild(tile, "name")
            compare(name.text, "CAM 5")
            s.umdLabel = false
            compare(name.text, "Plateau")
            s.umdLabel = true
            compare(name.text, "CAM 5")
            // The switcher clears its text: the tile's own label comes back.
            testSenders.setTally(s, 1, 1, 0, 3, "")
            compare(name.text, "Plateau")
            s.alias = ""
        }

        function test_tsl_index_in_rename_popup() {
            const s = App.slotAt(5)
            compare(s.tslIndex, 6)
            tile.openRename()
            const popup = findChild(tile, "renamePopup")
            tryCompare(popup, "opened", true)
            const field = findChild(tile, "tslField")
            compare(field.value, 6)
            field.value = 12
            mouseClick(findChild(tile, "renameOk"))
            compare(s.tslIndex, 12)
            s.tslIndex = 6
        }
    }
}
