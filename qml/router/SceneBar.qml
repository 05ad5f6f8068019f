import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// The router's scenes as chips: a click recalls one, Ctrl+1…9 the first nine,
// a right click updates, renames or deletes it.
Rectangle {
    id: root
    readonly property RouterEngine router: App.router
    readonly property SceneListModel scenes: router.scenes
    readonly property alias dialog: sceneDialog
    readonly property string shortcutPrefix: Qt.platform.os === "osx" ? "⌘" : "Ctrl+"

    implicitHeight: 42
    color: Theme.sceneBar

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        spacing: 8

        Text {
            visible: root.scenes.count > 0
            text: "SCÈNES"
            color: Theme.muted
            font.pixelSize: 10
            font.bold: true
            font.letterSpacing: 1.5
        }

        Flickable {
            Layout.fillWidth: true
            Layout.preferredHeight: 28
            contentWidth: chips.width
            contentHeight: height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            clip: true

            Row {
                id: chips
                objectName: "chips"
                spacing: 6

                Repeater {
                    model: root.scenes

                    Rectangle {
                        id: chip
                        required property int index
                        required property string name
                        required property bool active
                        readonly property string number: String(index + 1)
                        readonly property alias shortcut: shortcut

                        objectName: "scene" + index
                        width: label.implicitWidth + 24
                        height: 28
                        radius: 14
                        color: active ? Theme.sceneActive : Theme.unlit

                        Text {
                            id: label
                            anchors.centerIn: parent
                            text: chip.number + " · " + chip.name
                            textFormat: Text.PlainText
                            color: "white"
                            font.pixelSize: 12
                            font.bold: true
                        }

                        MouseArea {
                            id: mouse
                            anchors.fill: parent
                            acceptedButtons: Qt.LeftButton | Qt.RightButton
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: mouseEvent => {
                                if (mouseEvent.button === Qt.RightButton)
                                    chipMenu.popup()
                                else
                                    root.router.recallScene(chip.index)
                            }
                        }

                        // Only the first nine have one: there is no Ctrl+10.
                        Shortcut {
                            id: shortcut
                            enabled: chip.index < 9
                            sequence: chip.index < 9 ? "Ctrl+" + chip.number : ""
                            onActivated: root.router.recallScene(chip.index)
                        }

                        FitMenu {
                            id: chipMenu
                            MenuItem {
                                text: "Mettre à jour avec les routes actuelles"
                                onTriggered: root.router.updateScene(chip.index)
                            }
                            MenuItem {
                                text: "Renommer…"
                                onTriggered: sceneDialog.openRename(chip.index, chip.name)
                            }
                            MenuItem {
                                text: "Supprimer"
                                onTriggered: root.router.deleteScene(chip.index)
                            }
                        }

                        ToolTip.visible: mouse.containsMouse && !chipMenu.visible
                        ToolTip.delay: 600
                        ToolTip.text: "Rappeler" + (chip.index < 9 ? " (" + root.shortcutPrefix + chip.number + ")" : "")
                                      + " · clic droit : mettre à jour, renommer, supprimer"
                    }
                }
            }
        }

        RouterButton {
            objectName: "saveSceneButton"
            glyph: "+"
            word: "Enregistrer la scène"
            onClicked: sceneDialog.openNew()
        }
    }

    SceneDialog {
        id: sceneDialog
        objectName: "sceneDialog"
    }
}
