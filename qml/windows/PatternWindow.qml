import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// The test patterns of App.generators, one row each. The generators belong to the
// bank: closing or destroying this window never stops them.
ApplicationWindow {
    id: root

    title: "Générateur de mires"
    width: 980
    height: 420
    minimumWidth: 860
    minimumHeight: 260
    color: Theme.panel

    palette {
        window: Theme.panel
        windowText: "white"
        base: Theme.field
        alternateBase: Theme.fieldAlternate
        text: "white"
        button: Theme.button
        buttonText: "white"
        brightText: "white"
        highlight: Theme.accent
        highlightedText: "white"
        placeholderText: Theme.placeholder
        light: Theme.light
        midlight: Theme.midlight
        mid: Theme.mid
        dark: Theme.dark
        shadow: Theme.shadow
        toolTipBase: Theme.field
        toolTipText: "white"
        // Locked controls (a running row) must read as locked.
        disabled.text: Theme.placeholder
        disabled.buttonText: Theme.placeholder
        disabled.windowText: Theme.placeholder
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            color: Theme.bar

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 14
                anchors.rightMargin: 14
                spacing: 10

                Label {
                    text: "Générateur de mires NDI®"
                    font.bold: true
                    font.pixelSize: 15
                }
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    objectName: "addPatternButton"
                    text: "+  Mire"
                    onClicked: App.generators.addPattern()
                }
                Button {
                    objectName: "addClockButton"
                    text: "+  Horloge"
                    onClicked: App.generators.addClock()
                }
                Button {
                    objectName: "stopAllButton"
                    text: "Tout arrêter"
                    onClicked: App.generators.stopAll()
                }
            }
        }

        ListView {
            id: list
            objectName: "patternList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: App.generators
            spacing: 8
            topMargin: 10
            leftMargin: 10
            rightMargin: 10

            delegate: Rectangle {
                id: row
                required property PatternGenerator generator
                required property string name
                required property bool running
                required property int pattern
                required property int resolution
                required property int rate
                required property bool tone
                required property bool showLogos
                required property string problem
                required property int index

                objectName: "patternRow" + index
                width: ListView.view.width - 20
                // A problem takes a line of its own under the controls, whole.
                height: problem === "" ? 52 : 52 + problemLabel.implicitHeight + 4
                radius: 8
                color: Theme.card

                Label {
                    id: problemLabel
                    objectName: "problemLabel"
                    visible: row.problem !== ""
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.margins: 10
                    anchors.topMargin: 0
                    text: row.problem
                    color: Theme.alert
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignRight
                }

                RowLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.top: parent.top
                    anchors.margins: 10
                    height: 32
                    spacing: 10

                    Rectangle {
                        objectName: "statusDot"
                        Layout.preferredWidth: 10
                        Layout.preferredHeight: 10
                        radius: 5
                        color: row.running ? Theme.ok : Theme.idle
                    }
                    TextField {
                        objectName: "nameField"
                        Layout.preferredWidth: 140
                        placeholderText: "Nom NDI"
                        text: row.name
                        enabled: !row.running
                        onEditingFinished: {
                            row.generator.name = text
                            text = Qt.binding(() => row.name)
                        }
                    }
                    ComboBox {
                        objectName: "patternBox"
                        Layout.preferredWidth: 150
                        model: App.generators.patternNames
                        currentIndex: row.pattern
                        onActivated: index => {
                            row.generator.pattern = index
                            currentIndex = Qt.binding(() => row.pattern)
                        }
                    }
                    ComboBox {
                        objectName: "resolutionBox"
                        Layout.preferredWidth: 120
                        model: App.resolutionNames
                        currentIndex: row.resolution
                        enabled: !row.running
                        onActivated: index => {
                            row.generator.resolution = index
                            currentIndex = Qt.binding(() => row.resolution)
                        }
                    }
                    ComboBox {
                        objectName: "rateBox"
                        Layout.preferredWidth: 110
                        model: App.rateNames
                        currentIndex: row.rate
                        enabled: !row.running
                        onActivated: index => {
                            row.generator.rate = index
                            currentIndex = Qt.binding(() => row.rate)
                        }
                    }
                    CheckBox {
                        objectName: "toneBox"
                        text: "1 kHz"
                        checked: row.tone
                        onToggled: {
                            row.generator.tone = checked
                            checked = Qt.binding(() => row.tone)
                        }
                    }
                    CheckBox {
                        objectName: "logosBox"
                        text: "Logos"
                        checked: row.showLogos
                        enabled: !row.running
                        onToggled: {
                            row.generator.showLogos = checked
                            checked = Qt.binding(() => row.showLogos)
                        }
                    }
                    Item {
                        Layout.fillWidth: true
                    }
                    ColourButton {
                        objectName: "startButton"
                        text: row.running ? "Arrêter" : "Démarrer"
                        fill: row.running ? Theme.stop : Theme.publishing
                        onClicked: {
                            if (row.running)
                                row.generator.stop()
                            else
                                App.generators.start(row.index)
                        }
                    }
                    ToolButton {
                        objectName: "deleteButton"
                        text: "🗑"
                        font.pixelSize: 16
                        ToolTip.visible: hovered
                        ToolTip.text: "Supprimer"
                        onClicked: App.generators.remove(row.index)
                    }
                }
            }
        }

        Label {
            objectName: "footerNote"
            Layout.fillWidth: true
            Layout.margins: 10
            text: "Motif et tonalité modifiables pendant l'émission ; nom, résolution et cadence à l'arrêt. "
                  + "Repères : timecode, barre mobile, flash + bip 2 kHz chaque seconde (synchro image/son)."
            color: Theme.muted
            font.pixelSize: 11
            wrapMode: Text.WordWrap
        }
    }
}
