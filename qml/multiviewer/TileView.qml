import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// One multiviewer tile: picture, name header, signal state, audio meter, radio
// clock, source menu and rename popup.
Rectangle {
    id: view
    property Tile tile: null
    // The receiver, and the source list of the menu; both replaceable in tests.
    property QtObject rx: tile ? tile.receiver : null
    property var sources: App.sources
    // The listening and the tile's alarms; replaceable in tests.
    property QtObject audio: App.audio
    property QtObject alarms: tile ? tile.alarms : null

    // Label style of the tile names.
    property bool showLabels: App.labels.show
    property real labelSize: App.labels.size
    property bool labelBold: App.labels.bold
    property color labelColor: App.labels.color
    property string fontFamily: App.brand.fontFamily

    // On the full-screen wall: pictures and labels only.
    property bool wallMode: false
    readonly property bool hasSource: tile !== null && tile.sourceName !== ""
    readonly property bool clockOn: tile !== null && tile.showClock
    readonly property bool pillsOnTop: clockOn && ClockGeometry.bottom(tile.clockPos)
    readonly property bool lost: hasSource && rx !== null && !rx.connected
    readonly property bool black: hasSource && rx !== null && rx.connected && rx.isBlack
    readonly property int overlays: tile ? tile.overlays : 0
    readonly property bool timecodeOn: (overlays & OverlayItem.Timecode) !== 0
    // The declared rate, else the measured one to the frame.
    readonly property string rateText: rx === null ? "" : App.rateText(rx.frameRate > 0 ? rx.frameRate
                                                                                     : Math.round(rx.fps))
    readonly property real headerHeight: Math.max(26, labelSize * 1.9)
    // The lit tally bars lie beside the rest of the tile, not over it.
    readonly property real barWidth: App.tallyBarWidth(width, height)
    readonly property real insetLeft: tile !== null && tile.tallyLeft.a > 0 ? barWidth : 0
    readonly property real insetRight: tile !== null && tile.tallyRight.a > 0 ? barWidth : 0
    readonly property real contentWidth: Math.max(0, width - insetLeft - insetRight)
    // A live picture without clock or pill stays inside the tile by construction,
    // when the header's fixed parts fit (its texts elide).
    readonly property bool plainPicture: hasSource && rx !== null && rx.connected && !rx.isBlack && !clockOn
                                         && (!showLabels || (headerHeight <= height && headerMinimum <= contentWidth))
    readonly property real buttonsWidth: wallMode ? 0 : chooseButton.implicitWidth + renameButton.implicitWidth
    readonly property real headerMinimum: 2 * 8 + 8 + 4 * 6 + buttonsWidth
                                          + (timecode.visible ? timecode.implicitWidth + 6 : 0)
                                          + (sync.visible ? sync.implicitWidth + 6 : 0)
    readonly property rect clockRect: ClockGeometry.rect(contentWidth, height, tile ? tile.clockPos : ClockGeometry.Centre,
                                                         tile ? tile.clockScale : 0.35,
                                                         showLabels ? headerHeight + 6 : 10)

    // On a lit label every text takes the one colour that reads on it.
    readonly property bool bandLit: tile !== null && tile.tallyText.a > 0
    readonly property color bandInk: bandLit ? tile.tallyInk : "white"

    readonly property bool alarmed: alarms !== null && alarms.active !== 0
    function raised(kind) { return alarms !== null && (alarms.active & (1 << kind)) !== 0 }
    readonly property bool listened: tile !== null && audio !== null && audio.tile === tile.index
    readonly property string listenTip: audio === null || !audio.available
                                        ? (audio ? audio.unavailableReason : "")
                                        : listened ? "Arrêter l'écoute" : "Écouter cette fenêtre"

    function pillY(pillHeight, bottomGap, pillWidth) {
        if (pillsOnTop)
            return showLabels ? headerHeight + 10 : 10
        const y = height - pillHeight - bottomGap
        // Above the foot's listen button and loudness where it would meet them.
        const left = (width - pillWidth) / 2, right = (width + pillWidth) / 2
        let top = height
        if (listenBox.visible && left < listenBox.x + listenBox.width + 4)
            top = Math.min(top, listenBox.y)
        if (loudnessLabel.visible && right > loudnessLabel.x - 4)
            top = Math.min(top, loudnessLabel.y)
        return Math.min(y, top - pillHeight - 4)
    }

    function openSourceMenu(item, x, y) {
        if (!sourceMenu)
            sourceMenu = sourceMenuComponent.createObject(view)
        sourceMenu.listing = true
        sourceMenu.popup(item, x, y)
    }

    function openRename() {
        if (!tile)
            return
        if (!renamePopup)
            renamePopup = renamePopupComponent.createObject(view)
        renamePopup.field.text = tile.alias !== "" ? tile.alias : tile.sourceName
        renamePopup.tslField.value = tile.tslIndex
        renamePopup.open()
    }

    function rename(text) {
        if (tile) {
            tile.alias = text
            if (renamePopup)
                tile.tslIndex = renamePopup.tslField.value
        }
        if (renamePopup)
            renamePopup.close()
    }

    color: "black"
    // Nothing is ever drawn outside the view. Clipping splits the scene graph's
    // batches tile by tile, which costs dearly with many live tiles, so the common
    // case, a plain picture whose header elides its texts, needs no clip.
    clip: !plainPicture

    NdiVideo {
        id: video
        objectName: "video"
        anchors.fill: parent
        anchors.leftMargin: view.insetLeft
        anchors.rightMargin: view.insetRight
        receiver: view.rx
    }

    // Safe areas, centre cross and 4:3 marks, on the picture alone.
    Loader {
        objectName: "overlays"
        anchors.fill: video
        active: (view.overlays & ~OverlayItem.Timecode) !== 0 && view.hasSource && view.rx !== null
                && view.rx.connected
        sourceComponent: OverlayItem {
            marks: view.overlays
            picture: video.contentRect
        }
    }

    // The only item of a tile that follows the pointer all the time. The window
    // checks what is under a resting pointer on every frame it draws, walking
    // into every part of the wall that follows the pointer: the header buttons
    // follow it only while the pointer is over their own view.
    HoverHandler {
        id: pointerOver
    }

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.LeftButton | Qt.RightButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton)
                view.openSourceMenu(view, mouse.x, mouse.y)
        }
        onDoubleClicked: mouse => {
            if (mouse.button === Qt.LeftButton && view.tile)
                App.layout.focused = App.layout.focused >= 0 ? -1 : view.tile.index
        }
    }

    Text {
        objectName: "chooseSource"
        anchors.centerIn: parent
        visible: !view.hasSource && !view.clockOn && !view.wallMode
        text: "Choisir une source"
        color: Theme.muted
        font.pixelSize: 13
    }

    Rectangle {
        objectName: "lostCover"
        anchors.fill: video
        visible: view.lost
        color: "black"
        // Only a lost tile pays for the clip of its stripes.
        clip: true

        Item {
            id: hatch
            objectName: "lostHatch"
            readonly property real period: Math.max(12, Math.round(Math.min(parent.width, parent.height) / 10))
            readonly property real diagonal: Math.ceil(Math.sqrt(parent.width * parent.width
                                                                 + parent.height * parent.height))
            anchors.centerIn: parent
            width: diagonal
            height: diagonal
            rotation: -45

            Repeater {
                model: view.lost ? Math.ceil(hatch.diagonal / hatch.period) : 0
                Rectangle {
                    required property int index
                    x: index * hatch.period
                    width: hatch.period / 2
                    height: hatch.diagonal
                    color: Theme.lostHatch
                }
            }
        }

        Rectangle {
            anchors.centerIn: lostSign
            visible: lostSign.visible
            width: lostSign.width + 24
            height: lostSign.height + 12
            radius: 6
            color: "black"
        }

        Column {
            id: lostSign
            objectName: "lostSign"
            // Below an alarm's pill, where the tile is tall enough for both;
            // else the pill alone says it.
            readonly property real signHeight: lostGlyph.implicitHeight + spacing + lostText.implicitHeight
            readonly property real below: alarmPill.visible ? alarmPill.y + alarmPill.height + 12 : 0
            readonly property real signTop: Math.max((parent.height - signHeight) / 2, below)
            anchors.horizontalCenter: parent.horizontalCenter
            y: signTop
            visible: !view.clockOn && signTop + signHeight + 6 <= parent.height
            spacing: 4

            Text {
                id: lostGlyph
                anchors.horizontalCenter: parent.horizontalCenter
                text: "⚡︎"
                color: Theme.lostSign
                font.pixelSize: 22
            }
            Text {
                id: lostText
                objectName: "lostText"
                anchors.horizontalCenter: parent.horizontalCenter
                text: TileSignal.lost
                color: Theme.lostText
                font.pixelSize: Math.max(14, Math.round(view.height * 0.06))
                font.bold: true
                font.letterSpacing: 2
            }
        }
    }

    // Only shown tiles that show a clock carry one, with its repaint timer.
    Loader {
        objectName: "clock"
        active: view.clockOn && view.visible
        visible: view.clockOn
        x: view.insetLeft + view.clockRect.x
        y: view.clockRect.y
        width: view.clockRect.width
        height: view.clockRect.height
        sourceComponent: ClockItem {}
    }

    StatusPill {
        objectName: "lostPill"
        maxWidth: view.contentWidth - 12
        anchors.horizontalCenter: parent.horizontalCenter
        y: view.pillY(height, 10, width)
        visible: view.lost && view.clockOn && !view.raised(TileAlarms.Lost)
        text: "⚡︎ " + TileSignal.lost
        color: Theme.lostPill
        textColor: "white"
    }

    StatusPill {
        objectName: "blackPill"
        maxWidth: view.contentWidth - 12
        anchors.horizontalCenter: parent.horizontalCenter
        y: view.pillY(height, 8, width)
        // Watched for, black is the alarm's pill alone.
        visible: view.black && !view.raised(TileAlarms.Black)
        text: "✓ SIGNAL · IMAGE NOIRE"
        color: Theme.blackSignal
        textColor: "black"
    }

    ChannelMeter {
        id: meter
        objectName: "meter"
        visible: view.hasSource
        anchors.right: parent.right
        anchors.rightMargin: 6 + view.insetRight
        y: 34
        height: Math.max(0, view.height - 34 - 6)
        barWidth: view.width >= 320 ? 5 : 3
        rx: view.rx
    }

    LoudnessLabel {
        id: loudnessLabel
        objectName: "loudness"
        visible: view.hasSource && view.contentWidth >= 200 && view.height >= 90
        anchors.right: meter.left
        anchors.rightMargin: meter.showLabels ? 18 : 4
        anchors.bottom: meter.bottom
        rx: view.rx
    }

    // The listen button, bottom left, lit while this tile is the one heard.
    // Disabled without an audio output; its box still tells why on hover.
    Item {
        id: listenBox
        objectName: "listenBox"
        visible: view.hasSource || view.listened
        x: 6 + view.insetLeft
        y: view.height - height - 6
        width: listenButton.implicitWidth
        height: listenButton.implicitHeight

        ToolButton {
            id: listenButton
            objectName: "listenButton"
            anchors.fill: parent
            implicitHeight: 22
            leftPadding: 6
            rightPadding: 6
            hoverEnabled: pointerOver.hovered
            enabled: view.audio !== null && view.audio.available && view.tile !== null
            text: view.listened ? "♪ ÉCOUTE" : "♪"
            font.bold: view.listened
            checkable: true
            checked: view.listened
            onClicked: {
                view.audio.toggle(view.tile.index)
                checked = Qt.binding(() => view.listened)
            }
            palette.buttonText: "white"
            background: Rectangle {
                radius: 6
                // Hovered, the veil darkens (this button only).
                color: view.listened ? Theme.accent : listenButton.hovered ? Qt.rgba(0, 0, 0, 0.8) : Theme.veil
                opacity: listenButton.enabled ? 1 : 0.5
            }
        }
        HoverHandler {
            id: listenHover
            enabled: pointerOver.hovered
        }
        ToolTip.visible: listenHover.hovered && view.listenTip !== ""
        ToolTip.text: view.listenTip
    }

    StatusPill {
        id: alarmPill
        objectName: "alarmText"
        maxWidth: view.contentWidth - 12
        visible: view.alarmed
        anchors.horizontalCenter: parent.horizontalCenter
        // Under the header; on a tile too short for that, smaller, and over the
        // header rather than cut.
        y: Math.max(0, Math.min(view.showLabels ? view.headerHeight + 6 : 8, view.height - height - 2))
        z: 1
        pixelSize: view.height < 100 ? 9 : 11
        text: view.alarmed ? "⚠ " + view.alarms.text : ""
        color: view.alarmed ? view.alarms.colour : "transparent"
        textColor: "black"
    }

    Rectangle {
        objectName: "header"
        visible: view.showLabels
        x: view.insetLeft
        width: view.contentWidth
        height: view.headerHeight
        // The switcher's text tally lights the label's background.
        color: view.bandLit ? view.tile.tallyText : Theme.veil

        RowLayout {
            id: headerRow
            // The texts give way when the header is short of room: the name keeps a
            // quarter of the tile (or all of itself, if shorter) and elides; the lip
            // sync, the timecode and the format each show whole where what is left
            // holds them, in that order, or not at all (a cut reading reads as a
            // wrong one, and a tile without its name is nobody's).
            // The layout gives the buttons and readings whole pixels: counted so.
            readonly property real baseWidth: dot.implicitWidth + spacing * (view.wallMode ? 2 : 4)
                                              + (view.wallMode ? 0 : Math.ceil(chooseButton.implicitWidth)
                                                                     + Math.ceil(renameButton.implicitWidth))
            readonly property real nameFloor: Math.min(name.implicitWidth, view.contentWidth * 0.25)
            // The lip sync in words, or short where the words would not fit.
            readonly property int syncMs: view.rx !== null && view.rx.syncKnown && view.rx.avOffsetMs !== undefined
                                          ? view.rx.avOffsetMs : 0
            readonly property string syncLong: view.rx !== null && view.rx.syncKnown ? view.rx.syncText : ""
            readonly property string syncShort: syncLong === "" ? ""
                                                : syncMs === 0 ? "synchrone"
                                                : (syncMs > 0 ? "retard " : "avance ") + Math.abs(syncMs) + " ms"
            readonly property bool syncLongFits: syncLong !== ""
                                                 && baseWidth + nameFloor + Math.ceil(syncLongMetrics.advanceWidth)
                                                    + spacing <= width
            readonly property bool syncFits: syncLongFits
                                             || (syncShort !== ""
                                                 && baseWidth + nameFloor + Math.ceil(syncShortMetrics.advanceWidth)
                                                    + spacing <= width)
            readonly property real syncNeed: !syncFits ? 0
                                             : Math.ceil(syncLongFits ? syncLongMetrics.advanceWidth
                                                                      : syncShortMetrics.advanceWidth) + spacing
            readonly property real timecodeNeed: timecode.text !== "" ? Math.ceil(timecode.implicitWidth) + spacing : 0
            readonly property bool timecodeFits: timecodeNeed > 0
                                                 && baseWidth + nameFloor + syncNeed + timecodeNeed <= width
            readonly property real fixedWidth: baseWidth + syncNeed
                                               + (timecodeFits ? timecodeNeed : 0)
            readonly property real nameShare: Math.min(name.implicitWidth, view.contentWidth * 0.55)
            readonly property bool formatFits: format.text !== ""
                                               && format.implicitWidth + spacing <= width - fixedWidth - nameShare
            // The share only decides whether the format shows: the name then takes
            // all the room the format leaves.
            readonly property real nameWidth: Math.max(0, Math.min(name.implicitWidth, width - fixedWidth
                                                                   - (formatFits ? format.implicitWidth
                                                                                   + spacing : 0)))

            anchors.fill: parent
            anchors.margins: 8
            spacing: 6

            Rectangle {
                id: dot
                objectName: "dot"
                implicitWidth: 8
                implicitHeight: 8
                radius: 4
                color: view.rx && view.rx.connected ? Theme.ok : Theme.alert
                // Ringed on a lit label, which may be of the dot's own colour.
                border.width: view.bandLit ? 1.5 : 0
                border.color: view.bandInk
            }
            Text {
                id: name
                objectName: "name"
                Layout.preferredWidth: headerRow.nameWidth
                text: view.tile ? view.tile.wallLabel : ""
                textFormat: Text.PlainText
                color: view.bandLit ? view.bandInk : view.labelColor
                font.pixelSize: view.labelSize
                font.bold: view.labelBold
                font.family: FontFamilies.labels(view.fontFamily)
                style: view.bandLit ? Text.Normal : Text.Raised
                styleColor: "black"
                elide: Text.ElideRight
            }
            ToolButton {
                id: chooseButton
                objectName: "chooseButton"
                visible: !view.wallMode
                implicitHeight: 24
                hoverEnabled: pointerOver.hovered
                text: "⌄"
                palette.buttonText: view.bandInk
                onClicked: view.openSourceMenu(chooseButton, 0, chooseButton.height)
                ToolTip.visible: hovered
                ToolTip.text: "Choisir la source"
            }
            ToolButton {
                id: renameButton
                objectName: "renameButton"
                visible: !view.wallMode
                implicitHeight: 24
                hoverEnabled: pointerOver.hovered
                text: "✎"
                palette.buttonText: view.bandInk
                onClicked: view.openRename()
                ToolTip.visible: hovered
                ToolTip.text: "Renommer l'affichage"
            }
            Item {
                objectName: "headerGap"
                Layout.fillWidth: true
            }
            Text {
                id: timecode
                objectName: "timecode"
                Layout.preferredWidth: implicitWidth
                visible: headerRow.timecodeFits
                text: view.timecodeOn && view.rx !== null ? view.rx.timecode : ""
                color: view.bandLit ? view.bandInk : Theme.timecode
                font.family: Theme.mono
                font.pixelSize: Math.max(10, view.labelSize * 0.85)
            }
            Text {
                // A test pattern's lip sync, read from its marks whatever its name.
                id: sync
                objectName: "sync"
                Layout.preferredWidth: implicitWidth
                visible: headerRow.syncFits
                text: headerRow.syncLongFits ? headerRow.syncLong : headerRow.syncFits ? headerRow.syncShort : ""
                color: view.bandLit ? view.bandInk : Theme.timecode
                font.family: Theme.mono
                font.pixelSize: Math.max(10, view.labelSize * 0.85)
            }
            TextMetrics {
                id: syncLongMetrics
                font: sync.font
                text: headerRow.syncLong
            }
            TextMetrics {
                id: syncShortMetrics
                font: sync.font
                text: headerRow.syncShort
            }
            Text {
                id: format
                objectName: "format"
                Layout.preferredWidth: implicitWidth
                visible: headerRow.formatFits
                text: view.rx !== null && view.rx.connected
                      ? view.rx.resolution + " · " + view.rateText : ""
                color: view.bandInk
                font.family: Theme.mono
                font.pixelSize: Math.max(10, view.labelSize * 0.85)
            }
        }
    }

    // The switcher's left and right tally, along the edges beside the rest.
    Rectangle {
        objectName: "tallyLeft"
        visible: view.insetLeft > 0
        width: view.barWidth
        height: view.height
        color: view.tile ? view.tile.tallyLeft : "transparent"
    }
    Rectangle {
        objectName: "tallyRight"
        visible: view.insetRight > 0
        x: view.width - width
        width: view.barWidth
        height: view.height
        color: view.tile ? view.tile.tallyRight : "transparent"
    }

    // An alarm raised: a frame in its colour and its text under the header.
    Rectangle {
        objectName: "alarmFrame"
        visible: view.alarmed
        anchors.fill: parent
        anchors.leftMargin: view.insetLeft
        anchors.rightMargin: view.insetRight
        color: "transparent"
        border.width: view.width >= 320 ? 4 : 3
        // A loss in a colour no tally lamp has.
        border.color: !view.alarmed ? "transparent" : view.raised(TileAlarms.Lost) ? Theme.lostFrame : view.alarms.colour
    }
    component CheckItem: NameMenuItem {
        property bool on: false
        signal picked()

        checkable: true
        checked: on
        onTriggered: {
            checked = Qt.binding(() => on)
            picked()
        }
    }

    // The source menu and the rename popup are made when first opened: a wall of
    // tiles costs none of their items, a new tile is quick to make, and a change
    // of the source list costs a closed menu nothing.
    property QtObject sourceMenu: null
    property QtObject renamePopup: null

    Component {
        id: sourceMenuComponent

        FitMenu {
            id: menu
            objectName: "sourceMenu"
            // Set while open: the source rows are made for this opening only.
            property bool listing: false
            readonly property Item picker: picker

            onOpened: picker.takeKeys()
            onClosed: {
                listing = false
                picker.clear()
            }

            MenuItem {
                text: "Renommer l'affichage…"
                onTriggered: view.openRename()
            }
            CheckItem {
                objectName: "forwardItem"
                text: "Sortie NDI indépendante de ce flux"
                enabled: view.hasSource
                on: view.tile !== null && view.tile.forwardEnabled
                onPicked: App.setForward(view.tile.index, !on)
            }
            CheckItem {
                text: "Horloge radio dans cette fenêtre"
                on: view.clockOn
                onPicked: if (view.tile) view.tile.showClock = !view.clockOn
            }
            FitMenu {
                id: positionMenu
                title: "Position de l'horloge"
                enabled: view.clockOn

                // In the order of ClockGeometry.Position.
                Instantiator {
                    model: ["Haut gauche", "Haut droite", "Centre", "Bas gauche", "Bas droite"]
                    delegate: CheckItem {
                        required property int index
                        required property string modelData
                        text: modelData
                        on: view.tile !== null && view.tile.clockPos === index
                        onPicked: if (view.tile) view.tile.clockPos = index
                    }
                    onObjectAdded: (index, object) => positionMenu.insertItem(index, object)
                }
            }
            FitMenu {
                id: sizeMenu
                title: "Taille de l'horloge"
                enabled: view.clockOn

                Instantiator {
                    model: [{ label: "Petite", scale: 0.22 }, { label: "Moyenne", scale: 0.35 },
                            { label: "Grande", scale: 0.5 }, { label: "Très grande", scale: 0.7 }]
                    delegate: CheckItem {
                        required property var modelData
                        text: modelData.label
                        on: view.tile !== null && Math.abs(view.tile.clockScale - modelData.scale) <= 0.01
                        onPicked: if (view.tile) view.tile.clockScale = modelData.scale
                    }
                    onObjectAdded: (index, object) => sizeMenu.insertItem(index, object)
                }
            }
            CheckItem {
                objectName: "listenItem"
                text: "Écouter cette fenêtre"
                enabled: view.audio !== null && view.audio.available
                on: view.listened
                onPicked: if (view.tile) view.audio.toggle(view.tile.index)
            }
            FitMenu {
                id: overlayMenu
                objectName: "overlayMenu"
                title: "Repères"

                Instantiator {
                    model: [{ label: "Zone d'action (93 %)", mark: OverlayItem.ActionSafe },
                            { label: "Zone de titre (90 %)", mark: OverlayItem.TitleSafe },
                            { label: "Croix centrale", mark: OverlayItem.CentreCross },
                            { label: "Repères 4:3", mark: OverlayItem.FourThree },
                            { label: "Timecode de la source", mark: OverlayItem.Timecode }]
                    delegate: CheckItem {
                        required property var modelData
                        text: modelData.label
                        on: (view.overlays & modelData.mark) !== 0
                        onPicked: if (view.tile) view.tile.setOverlay(modelData.mark, !on)
                    }
                    onObjectAdded: (index, object) => overlayMenu.insertItem(index, object)
                }
            }
            FitMenu {
                objectName: "alarmMenu"
                title: "Alarmes"

                CheckItem {
                    objectName: "alarmFrozenItem"
                    text: "Image figée"
                    on: view.tile !== null && view.tile.alarmFrozen
                    onPicked: if (view.tile) view.tile.alarmFrozen = !on
                }
                CheckItem {
                    objectName: "alarmSilenceItem"
                    text: "Silence"
                    on: view.tile !== null && view.tile.alarmSilence
                    onPicked: if (view.tile) view.tile.alarmSilence = !on
                }
                CheckItem {
                    objectName: "alarmBlackItem"
                    text: "Image noire"
                    on: view.tile !== null && view.tile.alarmBlack
                    onPicked: if (view.tile) view.tile.alarmBlack = !on
                }
                CheckItem {
                    objectName: "alarmLostItem"
                    text: "Perte du signal"
                    on: view.tile !== null && view.tile.alarmLost
                    onPicked: if (view.tile) view.tile.alarmLost = !on
                }
                CheckItem {
                    objectName: "alarmLoudnessItem"
                    text: "Sonie (trop fort, trop faible, crête)"
                    on: view.tile !== null && view.tile.alarmLoudness
                    onPicked: if (view.tile) view.tile.alarmLoudness = !on
                }
                MenuSeparator {}
                // The integrated loudness and the highest true peak count from here.
                MenuItem {
                    objectName: "resetLoudnessItem"
                    text: "Remettre la mesure à zéro"
                    enabled: view.hasSource && view.rx !== null && view.rx.resetLoudness !== undefined
                    onTriggered: view.rx.resetLoudness()
                }
            }
            CheckItem {
                objectName: "umdLabelItem"
                text: "Nom venant du mélangeur (TSL)"
                on: view.tile !== null && view.tile.umdLabel
                onPicked: if (view.tile) view.tile.umdLabel = !on
            }
            MenuSeparator {}
            MenuItem {
                text: "Aucune"
                onTriggered: if (view.tile) App.assign(view.tile.index, "")
            }
            // The sources, narrowed by what is typed: the field takes the keys as
            // soon as the menu opens, and the list makes only the rows on screen.
            SourcePicker {
                id: picker
                objectName: "sourcePicker"
                sources: menu.listing ? view.sources : []
                unreachable: menu.listing ? App.unreachableSources : []
                current: view.tile !== null ? view.tile.sourceName : ""
                // The whole menu fits in its window: its other entries take about 420 pixels.
                visibleRows: Math.max(3, Math.min(12, Math.floor(((view.Window.window ? view.Window.window.height : 900)
                                                                   - 420) / list.rowHeight)))
                onPicked: name => {
                    menu.dismiss()
                    if (view.tile)
                        App.assign(view.tile.index, name)
                }
            }
            MenuSeparator {}
            MenuItem {
                objectName: "ndiSiteItem"
                text: "Sources NDI® · ndi.video"
                onTriggered: App.documents.openNdiSite()
            }
        }
    }

    Component {
        id: renamePopupComponent

        Popup {
            objectName: "renamePopup"
            readonly property TextField field: nameField
            readonly property SpinBox tslField: tslField
            modal: true
            anchors.centerIn: parent
            padding: 14
            onOpened: {
                nameField.forceActiveFocus()
                nameField.selectAll()
            }

            contentItem: ColumnLayout {
                spacing: 8

                Label {
                    text: "Nom affiché"
                    font.bold: true
                }
                TextField {
                    id: nameField
                    objectName: "nameField"
                    Layout.preferredWidth: 260
                    onAccepted: view.rename(text)
                }
                RowLayout {
                    spacing: 8
                    Label {
                        text: "Index TSL"
                    }
                    SpinBox {
                        id: tslField
                        objectName: "tslField"
                        from: 0
                        to: 65534
                        editable: true
                    }
                }
                RowLayout {
                    Button {
                        objectName: "originalName"
                        text: "Nom NDI d'origine"
                        onClicked: view.rename("")
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    Button {
                        objectName: "renameOk"
                        text: "OK"
                        highlighted: true
                        onClicked: view.rename(nameField.text)
                    }
                }
            }
        }
    }
}
