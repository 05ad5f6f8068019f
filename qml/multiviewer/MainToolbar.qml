import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Halvaro

// The multiviewer's toolbar. It gives up its texts as the window narrows:
// level 0 full texts, 1 icon buttons, 2 also a compact mode selector. On the
// wider icon bars (the window's default 1400 among them) the buttons at the
// right keep a short word beside their glyph.
Rectangle {
    id: root
    readonly property int level: levelFor(width)
    readonly property bool shortWords: level === 1 && width >= shortWordsWidth
    signal settingsRequested()

    // The alarm button's tooltip for n alarms on.
    function alarmTip(n) {
        return n === 0 ? "Alarmes des fenêtres" : n === 1 ? "1 alarme en cours" : n + " alarmes en cours"
    }

    // Full texts need about 1490 px, "⚠ Alarmes (nn)" included; icons 1070.
    function levelFor(w) {
        return w >= 1540 ? 0 : w >= 1080 ? 1 : 2
    }
    // Short words need about 1200 px, "⚠ Alarmes (nn)" included.
    readonly property int shortWordsWidth: 1240

    implicitHeight: 54
    color: Theme.bar

    component BarButton: Button {
        id: barButton
        property string glyph: ""
        property string word: ""
        // What the wider icon bars write beside the glyph; nothing, the glyph alone.
        property string shortWord: ""
        property string tip: ""
        property color textColor: "white"
        readonly property bool worded: root.level === 0 || (root.shortWords && shortWord !== "")

        text: root.level === 0 ? glyph + "  " + word : worded ? glyph + " " + shortWord : glyph
        Layout.preferredWidth: worded ? implicitWidth : 44
        implicitHeight: 34
        background: Rectangle {
            radius: 8
            // A pill at rest; pressed and hovered, this button's own shades.
            color: barButton.down ? Qt.rgba(1, 1, 1, 0.16) : barButton.hovered ? Qt.rgba(1, 1, 1, 0.11)
                                                                                : Theme.pill
            border.color: Theme.pillBorder
        }
        contentItem: Text {
            text: barButton.text
            color: barButton.textColor
            font: barButton.font
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        ToolTip.visible: hovered && tip !== ""
        ToolTip.delay: 600
        ToolTip.text: tip
    }

    // The tile names' style: shown, size, bold, colour.
    component NameStyle: RowLayout {
        id: style
        signal colorRequested()
        spacing: 8

        CheckBox {
            objectName: "namesBox"
            text: "Noms"
            checked: App.labels.show
            onToggled: {
                App.labels.show = checked
                checked = Qt.binding(() => App.labels.show)
            }
        }
        Slider {
            objectName: "labelSizeSlider"
            Layout.preferredWidth: 90
            from: 9
            to: 48
            value: App.labels.size
            enabled: App.labels.show
            onMoved: App.labels.size = value
        }
        Button {
            id: boldButton
            objectName: "boldButton"
            Layout.preferredWidth: 34
            text: "B"
            font.bold: true
            checkable: true
            checked: App.labels.bold
            enabled: App.labels.show
            onClicked: {
                App.labels.bold = checked
                checked = Qt.binding(() => App.labels.bold)
            }
            background: Rectangle {
                radius: 6
                color: boldButton.checked ? Theme.accent : Theme.control
            }
        }
        Rectangle {
            objectName: "labelColorSwatch"
            Layout.preferredWidth: 36
            Layout.preferredHeight: 24
            radius: 5
            color: App.labels.color
            border.color: "#666"

            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: style.colorRequested()
            }
        }
    }

    function openLabelColor() {
        labelColorDialog.selectedColor = App.labels.color
        labelColorDialog.open()
    }

    // Goes with the toolbar; the generators it edits stay with App.
    PatternWindow {
        id: patternWindow
        objectName: "patternWindow"
    }

    ColorDialog {
        id: labelColorDialog
        objectName: "labelColorDialog"
        onAccepted: App.labels.color = selectedColor
    }

    RowLayout {
        objectName: "row"
        anchors.fill: parent
        // Narrowest, tighter gaps and boxes keep every item on the bar.
        anchors.leftMargin: root.level === 2 ? 10 : 14
        anchors.rightMargin: root.level === 2 ? 10 : 14
        spacing: root.level === 2 ? 6 : 12

        ModeSwitch {
            objectName: "modeSwitch"
            compact: root.level === 2
        }

        Pill {
            Label {
                objectName: "colLabel"
                visible: root.level === 0
                text: "Col"
                color: Theme.muted
                font.pixelSize: 11
            }
            CountBox {
                objectName: "colsBox"
                from: 1
                to: 8
                value: App.layout.cols
                onValueModified: App.layout.cols = value
                Layout.preferredWidth: root.level === 2 ? 76 : 92
            }
            Label {
                objectName: "rowLabel"
                text: root.level === 0 ? "Lig" : "×"
                color: Theme.muted
                font.pixelSize: 11
            }
            CountBox {
                objectName: "rowsBox"
                from: 1
                to: 8
                value: App.layout.rows
                onValueModified: App.layout.rows = value
                Layout.preferredWidth: root.level === 2 ? 76 : 92
            }
            ToolButton {
                id: presetButton
                text: "☰"
                onClicked: presetMenu.popup(presetButton, 0, presetButton.height)
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Préréglages"

                FitMenu {
                    id: presetMenu
                    objectName: "presetMenu"

                    // Alt+1…9 for the first nine, shown in the menu.
                    Instantiator {
                        model: App.layout.presets
                        delegate: MenuEntry {
                            id: presetEntry
                            required property var modelData
                            required property int index
                            objectName: "preset" + index
                            action: Action {
                                text: presetEntry.modelData.label
                                shortcut: presetEntry.index < 9 ? "Alt+" + (presetEntry.index + 1) : ""
                                onTriggered: App.layout.setPreset(presetEntry.modelData.cols,
                                                                  presetEntry.modelData.rows)
                            }
                        }
                        onObjectAdded: (index, object) => presetMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => presetMenu.removeItem(object)
                    }
                }
            }
            LayoutMenu {
                objectName: "layoutButton"
            }
        }

        Pill {
            Segment {
                objectName: "quality"
                model: ["Basse", "Haute"]
                current: App.reception.fullQuality ? 1 : 0
                onPicked: index => App.reception.fullQuality = (index === 1)
            }
        }

        Pill {
            objectName: "nameStylePill"
            visible: root.level === 0

            NameStyle {
                onColorRequested: root.openLabelColor()
            }
        }

        BarButton {
            id: nameStyleButton
            objectName: "nameStyleButton"
            visible: root.level > 0
            glyph: "Aa"
            Layout.preferredWidth: 48
            tip: "Noms des fenêtres : affichage, taille, gras, couleur"
            onClicked: nameStylePopup.open()

            Popup {
                id: nameStylePopup
                objectName: "nameStylePopup"
                y: nameStyleButton.height + 6
                padding: 12

                NameStyle {
                    onColorRequested: root.openLabelColor()
                }
            }
        }

        Item {
            objectName: "spacer"
            Layout.fillWidth: true
        }

        BarButton {
            objectName: "patternButton"
            glyph: "▦"
            word: "Mires"
            shortWord: word
            tip: "Générateur de mires NDI®"
            onClicked: {
                patternWindow.show()
                patternWindow.raise()
                patternWindow.requestActivate()
            }
        }

        BarButton {
            id: outputButton
            objectName: "outputButton"
            glyph: "⇪"
            word: "Sortie NDI"
            shortWord: "Sortie"
            tip: "Émettre la mosaïque ou des flux indépendants en NDI®"
            textColor: App.mosaic.running ? Theme.alert : "white"
            onClicked: outputPopup.open()

            OutputPopup {
                id: outputPopup
                objectName: "outputPopup"
                x: outputButton.width - width
                y: outputButton.height + 6
                // Down to the window's bottom edge, less the popup's margin.
                onAboutToShow: room = Math.max(200, outputButton.Window.height
                                               - outputButton.mapToItem(null, 0, outputButton.height + 6).y - 6)
            }
        }

        Pill {
            id: listenPill
            objectName: "listenPill"

            Text {
                objectName: "listenLabel"
                text: App.audio.tile >= 0 ? "♪ " + (App.audio.tile + 1) : "♪"
                color: App.audio.tile >= 0 ? Theme.accent : Theme.muted
                font.bold: true
            }
            Slider {
                objectName: "volumeSlider"
                enabled: App.audio.available
                Layout.preferredWidth: root.level === 0 ? 90 : root.level === 1 ? 42 : 26
                from: 0
                to: 1
                value: App.audio.volume
                onMoved: App.audio.volume = value
            }
            ToolButton {
                objectName: "muteButton"
                enabled: App.audio.available
                text: "Muet"
                // Compact on the narrower bars, where it once was a bare "M".
                font.pixelSize: root.level === 0 ? 13 : 10
                leftPadding: root.level === 0 ? 6 : 2
                rightPadding: root.level === 0 ? 6 : 2
                checkable: true
                checked: App.audio.muted
                onClicked: {
                    App.audio.muted = checked
                    checked = Qt.binding(() => App.audio.muted)
                }
                palette.buttonText: App.audio.muted ? Theme.alert : "white"
            }

            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: !App.audio.available ? App.audio.unavailableReason
                          : App.audio.tile >= 0 ? "Écoute de la fenêtre " + (App.audio.tile + 1) + " : volume et muet"
                          : "Volume et muet de l'écoute (bouton ♪ d'une fenêtre)"
        }

        BarButton {
            id: alarmButton
            objectName: "alarmButton"
            glyph: "⚠"
            word: App.alarms.activeCount > 0 ? "Alarmes (" + App.alarms.activeCount + ")" : "Alarmes"
            shortWord: word
            tip: root.alarmTip(App.alarms.activeCount)
            textColor: App.alarms.activeCount > 0 ? Theme.alert : "white"
            // The button opens and closes it: a press on it is not a press outside.
            onClicked: alarmPanel.visible ? alarmPanel.close() : alarmPanel.open()

            AlarmPanel {
                id: alarmPanel
                objectName: "alarmPanel"
                x: alarmButton.width - width
                y: alarmButton.height + 6
                onAboutToShow: room = Math.max(200, alarmButton.Window.height
                                               - alarmButton.mapToItem(null, 0, alarmButton.height + 6).y - 6)
            }
        }

        BarButton {
            objectName: "settingsButton"
            glyph: "⚙"
            word: "Réglages"
            shortWord: word
            tip: "Logos et charte graphique (" + (Qt.platform.os === "osx" ? "⌘" : "Ctrl+") + ",)"
            onClicked: root.settingsRequested()
        }

        Pill {
            id: sourceCount
            objectName: "sourceCount"

            Text {
                text: "●"
                color: Theme.ok
            }
            Text {
                objectName: "sourceCountText"
                text: App.sources.length
                color: Theme.text
                font.family: Theme.mono
                font.bold: true
            }

            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: App.sources.length + " source(s) NDI® détectée(s)"
        }
    }
}
