import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// The test patterns of App, one row each. The generators belong to App:
// closing or destroying this window never stops them.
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
                    objectName: "addMireButton"
                    text: "+  Mire"
                    onClicked: App.addMire()
                }
                Button {
                    objectName: "addClockButton"
                    text: "+  Horloge"
                    onClicked: App.addClock()
                }
                Button {
                    objectName: "stopAllButton"
                    text: "Tout arrêter"
                    onClicked: App.stopAllMires()
                }
            }
        }

        ListView {
            id: list
            objectName: "mireList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: App.mires
            spacing: 8
            topMargin: 10
            leftMargin: 10
            rightMargin: 10

            delegate: Rectangle {
                id: row
                required property var modelData
                required property int index
                readonly property MireGenerator mire: modelData

                objectName: "mireRow" + index
                width: ListView.view.width - 20
                height: 52
                radius: 8
                color: Theme.card

                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 10
                    spacing: 10

                    Rectangle {
                        objectName: "statusDot"
                        Layout.preferredWidth: 10
                        Layout.preferredHeight: 10
                        radius: 5
                        color: row.mire.running ? Theme.ok : Theme.idle
                    }
                    TextField {
                        objectName: "nameField"
                        Layout.preferredWidth: 140
                        placeholderText: "Nom NDI"
                        text: row.mire.name
                        enabled: !row.mire.running
                        onEditingFinished: {
                            row.mire.name = text
                            text = Qt.binding(() => row.mire.name)
                        }
                    }
                    ComboBox {
                        objectName: "patternBox"
                        Layout.preferredWidth: 150
                        model: App.patternNames
                        currentIndex: row.mire.pattern
                        onActivated: index => {
                            row.mire.pattern = index
                            currentIndex = Qt.binding(() => row.mire.pattern)
                        }
                    }
                    ComboBox {
                        objectName: "resolutionBox"
                        Layout.preferredWidth: 120
                        model: App.resolutionNames
                        currentIndex: row.mire.resolution
                        enabled: !row.mire.running
                        onActivated: index => {
                            row.mire.resolution = index
                            currentIndex = Qt.binding(() => row.mire.resolution)
                        }
                    }
                    ComboBox {
                        objectName: "rateBox"
                        Layout.preferredWidth: 110
                        model: App.rateNames
                        currentIndex: row.mire.rate
                        enabled: !row.mire.running
                        onActivated: index => {
                            row.mire.rate = index
                            currentIndex = Qt.binding(() => row.mire.rate)
                        }
                    }
                    CheckBox {
                        objectName: "toneBox"
                        text: "1 kHz"
                        checked: row.mire.tone
                        onToggled: {
                            row.mire.tone = checked
                            checked = Qt.binding(() => row.mire.tone)
                        }
                    }
                    CheckBox {
                        objectName: "logosBox"
                        text: "Logos"
                        checked: row.mire.showLogos
                        enabled: !row.mire.running
                        onToggled: {
                            row.mire.showLogos = checked
                            checked = Qt.binding(() => row.mire.showLogos)
                        }
                    }
                    Label {
                        objectName: "problemLabel"
                        Layout.fillWidth: true
                        text: row.mire.problem
                        color: Theme.alert
                        elide: Text.ElideRight
                        horizontalAlignment: Text.AlignRight
                    }
                    ColourButton {
                        objectName: "startButton"
                        text: row.mire.running ? "Stop" : "Start"
                        fill: row.mire.running ? Theme.stop : Theme.publishing
                        onClicked: {
                            if (row.mire.running)
                                row.mire.stop()
                            else
                                App.startMire(row.index)
                        }
                    }
                    ToolButton {
                        objectName: "deleteButton"
                        text: "🗑"
                        font.pixelSize: 16
                        ToolTip.visible: hovered
                        ToolTip.text: "Supprimer"
                        onClicked: App.removeMire(row.index)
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
