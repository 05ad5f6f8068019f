import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// Names a new scene, or renames scene `sceneIndex` (-1 while creating).
Popup {
    id: root
    property int sceneIndex: -1
    readonly property bool renaming: sceneIndex >= 0

    function openNew() {
        sceneIndex = -1
        field.text = ""
        open()
    }

    function openRename(index, name) {
        sceneIndex = index
        field.text = name
        open()
    }

    function confirm() {
        if (renaming)
            App.router.renameScene(sceneIndex, field.text)
        else
            App.router.saveScene(field.text)
        close()
    }

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 14
    onOpened: {
        field.forceActiveFocus()
        field.selectAll()
    }

    ColumnLayout {
        spacing: 8

        Label {
            objectName: "title"
            text: root.renaming ? "Renommer la scène" : "Nouvelle scène"
            font.bold: true
        }
        TextField {
            id: field
            objectName: "nameField"
            Layout.preferredWidth: 280
            placeholderText: "Nom (ex. Plénière, Pause, Show)"
            onAccepted: root.confirm()
        }
        RowLayout {
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "cancelButton"
                text: "Annuler"
                onClicked: root.close()
            }
            Button {
                objectName: "confirmButton"
                text: root.renaming ? "OK" : "Enregistrer"
                highlighted: true
                onClicked: root.confirm()
            }
        }
    }
}
