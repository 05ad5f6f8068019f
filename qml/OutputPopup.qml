import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// Publishing from the multiviewer: the whole mosaic, or each tile's source on its own.
Popup {
    id: root

    width: 470
    padding: 16

    contentItem: ColumnLayout {
        spacing: 12

        Label {
            text: "Sorties NDI®"
            font.bold: true
            font.pixelSize: 16
        }

        // The mosaic group (name, format, start and stop) comes here, above the tiles.

        ColumnLayout {
            objectName: "tileOutputs"
            Layout.fillWidth: true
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

            Repeater {
                model: App.visibleCount

                RowLayout {
                    id: row
                    required property int index
                    readonly property Slot slot: App.slotAt(index)

                    objectName: "tileOutput" + index
                    visible: slot !== null && slot.sourceName !== ""
                    Layout.fillWidth: true
                    spacing: 8

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2

                        Label {
                            Layout.fillWidth: true
                            text: row.slot ? row.slot.displayName : ""
                            elide: Text.ElideRight
                        }
                        TextField {
                            Layout.fillWidth: true
                            font.pixelSize: 11
                            text: row.slot ? row.slot.outputName : ""
                            placeholderText: row.slot ? row.slot.effectiveOutputName : ""
                            onEditingFinished: {
                                if (!row.slot)
                                    return
                                row.slot.outputName = text
                                text = Qt.binding(() => row.slot ? row.slot.outputName : "")
                            }
                        }
                    }
                    Label {
                        text: "●"
                        color: Theme.alert
                        visible: row.slot !== null && row.slot.forwardEnabled
                    }
                }
            }
        }
    }
}
