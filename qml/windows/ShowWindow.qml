import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Halvaro

// Show files: saving the whole set-up, and opening one, which lists what it
// would change before "Appliquer" changes it in one step.
ApplicationWindow {
    id: root

    function saveShow() {
        saveDialog.open()
    }
    function openShow() {
        openDialog.open()
    }

    // What the window says: a list of changes to apply, or a message alone.
    function present(heading, lines, canApply) {
        headingText.text = heading
        changesModel.clear()
        for (const line of lines)
            changesModel.append({ line: line })
        applyButton.visible = canApply
        show()
        raise()
        requestActivate()
    }

    title: "Spectacle"
    width: 560
    height: 420
    minimumWidth: 420
    minimumHeight: 240
    flags: Qt.Dialog
    color: Theme.panel

    palette {
        window: Theme.panel
        windowText: "white"
        base: Theme.field
        text: "white"
        button: Theme.button
        buttonText: "white"
        highlight: Theme.accent
        highlightedText: "white"
    }

    FileDialog {
        id: saveDialog
        objectName: "showSaveDialog"
        title: "Enregistrer le spectacle"
        fileMode: FileDialog.SaveFile
        defaultSuffix: "halvaro-show"
        nameFilters: ["Spectacles Halvaro (*.halvaro-show)"]
        onAccepted: {
            const error = App.saveShow(selectedFile)
            if (error !== "")
                root.present(error, [], false)
        }
    }

    FileDialog {
        id: openDialog
        objectName: "showOpenDialog"
        title: "Ouvrir un spectacle"
        nameFilters: ["Spectacles Halvaro (*.halvaro-show)", "Tous les fichiers (*)"]
        onAccepted: {
            const reply = App.openShow(selectedFile)
            if (!reply.ok)
                root.present(reply.error, [], false)
            else if (reply.changes.length === 0)
                root.present("Ce spectacle ne change rien.", [], true)
            else
                root.present("Ce spectacle change :", reply.changes, true)
        }
    }

    ListModel {
        id: changesModel
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        Label {
            id: headingText
            objectName: "showHeading"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
            font.bold: true
        }
        ListView {
            objectName: "showChanges"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: changesModel
            ScrollBar.vertical: ScrollBar {}
            delegate: Label {
                required property string line
                width: ListView.view.width
                // Source names come from the network: never read as markup.
                textFormat: Text.PlainText
                text: line
                wrapMode: Text.Wrap
            }
        }
        RowLayout {
            Item {
                Layout.fillWidth: true
            }
            Button {
                text: applyButton.visible ? "Annuler" : "Fermer"
                onClicked: root.close()
            }
            Button {
                id: applyButton
                objectName: "showApply"
                text: "Appliquer"
                highlighted: true
                onClicked: {
                    const error = App.applyOpenedShow()
                    if (error !== "")
                        root.present(error, [], false)
                    else
                        root.close()
                }
            }
        }
    }
}
