import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// Publishing from the multiviewer: the whole mosaic, or each tile's source on its own.
Popup {
    id: root

    // Height the popup may take; a large grid lists more tiles than that, and
    // the list then scrolls.
    property real room: Infinity

    width: 470
    height: Math.min(implicitHeight, room)
    padding: 16
    margins: 6

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            text: "Sorties NDI®"
            font.bold: true
            font.pixelSize: 16
        }

        ColumnLayout {
            objectName: "mosaicGroup"
            Layout.fillWidth: true
            spacing: 8

            Label {
                text: "Mosaïque complète"
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                text: "Émet la grille telle qu'affichée (noms, tailles des fenêtres) en un seul flux."
                color: Theme.muted
                font.pixelSize: 11
                wrapMode: Text.WordWrap
            }
            TextField {
                objectName: "mosaicName"
                Layout.fillWidth: true
                text: App.mosaic.name
                placeholderText: "Nom du flux NDI"
                enabled: !App.mosaic.running
                onEditingFinished: {
                    App.mosaic.name = text
                    text = Qt.binding(() => App.mosaic.name)
                }
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8

                ComboBox {
                    objectName: "mosaicResolution"
                    Layout.fillWidth: true
                    model: App.resolutionNames
                    currentIndex: App.mosaic.resolution
                    enabled: !App.mosaic.running
                    onActivated: index => App.mosaic.resolution = index
                }
                ComboBox {
                    objectName: "mosaicRate"
                    Layout.fillWidth: true
                    model: App.rateNames
                    currentIndex: App.mosaic.rate
                    enabled: !App.mosaic.running
                    onActivated: index => App.mosaic.rate = index
                }
            }
            ColourButton {
                id: mosaicButton
                objectName: "mosaicButton"
                Layout.fillWidth: true
                text: App.mosaic.running ? "Arrêter la mosaïque" : "Démarrer la mosaïque"
                fill: App.mosaic.running ? Theme.stop : Theme.publishing
                onClicked: App.mosaic.running ? App.mosaic.stop() : App.mosaic.start()
            }
            Label {
                objectName: "mosaicProblem"
                Layout.fillWidth: true
                visible: text !== ""
                text: App.mosaic.problem
                color: Theme.warning
                font.pixelSize: 11
                wrapMode: Text.WordWrap
            }
        }

        ColumnLayout {
            objectName: "tileOutputs"
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 6

            Label {
                text: "Flux indépendants (un par fenêtre)"
                font.bold: true
            }
            Label {
                Layout.fillWidth: true
                text: "Ré-émet chaque flux d'entrée tel quel, en pleine résolution, avec son audio."
                color: Theme.muted
                font.pixelSize: 11
                wrapMode: Text.WordWrap
            }

            ScrollView {
                id: tileScroll
                objectName: "tileScroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: Math.min(tileColumn.implicitHeight, 80)
                Layout.preferredHeight: tileColumn.implicitHeight
                contentWidth: availableWidth
                contentHeight: tileColumn.implicitHeight
                clip: true

                ColumnLayout {
                    id: tileColumn
                    width: tileScroll.availableWidth
                    spacing: 6

                    // Rows exist while the popup shows: a change of the grid
                    // costs a closed popup nothing.
                    Repeater {
                        model: root.visible ? App.layout.visibleCount : 0

                        RowLayout {
                            id: row
                            required property int index
                            readonly property Tile tile: App.slotAt(index)

                            objectName: "tileOutput" + index
                            visible: tile !== null && tile.sourceName !== ""
                            Layout.fillWidth: true
                            spacing: 8

                            OnOffSwitch {
                                objectName: "forwardSwitch"
                                scale: 0.8
                                checked: row.tile !== null && row.tile.forwardEnabled
                                onToggled: {
                                    App.setForward(row.index, checked)
                                    checked = Qt.binding(() => row.tile !== null && row.tile.forwardEnabled)
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 2

                                Label {
                                    Layout.fillWidth: true
                                    text: row.tile ? row.tile.displayName : ""
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                }
                                TextField {
                                    Layout.fillWidth: true
                                    font.pixelSize: 11
                                    text: row.tile ? row.tile.outputName : ""
                                    placeholderText: row.tile ? row.tile.effectiveOutputName : ""
                                    onEditingFinished: {
                                        if (!row.tile)
                                            return
                                        row.tile.outputName = text
                                        text = Qt.binding(() => row.tile ? row.tile.outputName : "")
                                    }
                                }
                                Label {
                                    objectName: "forwardProblem"
                                    Layout.fillWidth: true
                                    visible: text !== ""
                                    text: row.tile ? row.tile.forwardProblem : ""
                                    color: Theme.warning
                                    font.pixelSize: 10
                                    elide: Text.ElideRight
                                }
                            }
                            Label {
                                text: "●"
                                color: Theme.alert
                                visible: row.tile !== null && row.tile.forwardEnabled
                            }
                        }
                    }
                }
            }
        }
    }
}
