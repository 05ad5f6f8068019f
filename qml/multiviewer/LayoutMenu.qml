import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// The named layouts of the wall: keeps the wall as it is under a name, and
// recalls, renames and deletes the layouts kept.
ToolButton {
    id: root
    property QtObject layouts: App.namedLayouts

    function openNamePopup(index) {
        namePopup.index = index
        nameField.text = index >= 0 ? layouts.nameAt(index) : ""
        namePopup.error = ""
        namePopup.open()
    }

    function acceptName() {
        const why = namePopup.index >= 0 ? layouts.rename(namePopup.index, nameField.text)
                                         : layouts.save(nameField.text)
        if (why === "")
            namePopup.close()
        else
            namePopup.error = why
    }

    function askRemove(index) {
        removeConfirm.index = index
        removeConfirm.question = "Supprimer la disposition « " + layouts.nameAt(index) + " » ?"
        removeConfirm.open()
    }

    text: "▤"
    onClicked: menu.popup(root, 0, root.height)
    ToolTip.visible: hovered
    ToolTip.delay: 600
    ToolTip.text: "Dispositions enregistrées"

    FitMenu {
        id: menu
        objectName: "layoutMenu"

        function indexOf(item) {
            for (let i = 0; i < count; ++i) {
                if (itemAt(i) === item)
                    return i
            }
            return -1
        }

        MenuItem {
            objectName: "saveLayoutItem"
            text: "Enregistrer la disposition…"
            onTriggered: root.openNamePopup(-1)
        }
        MenuSeparator {
            id: recallStart
        }
        MenuItem {
            objectName: "noLayoutItem"
            text: "Aucune disposition enregistrée"
            enabled: false
            visible: root.layouts.count === 0
            height: visible ? implicitHeight : 0
        }
        MenuSeparator {}
        FitMenu {
            id: renameMenu
            objectName: "renameLayoutMenu"
            title: "Renommer"
            enabled: root.layouts.count > 0

            Instantiator {
                model: root.layouts
                delegate: NameMenuItem {
                    required property int index
                    required property string name
                    required property int number
                    text: number + " · " + name
                    onTriggered: root.openNamePopup(index)
                }
                onObjectAdded: (index, object) => renameMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => renameMenu.removeItem(object)
            }
        }
        FitMenu {
            id: removeMenu
            objectName: "removeLayoutMenu"
            title: "Supprimer"
            enabled: root.layouts.count > 0

            Instantiator {
                model: root.layouts
                delegate: NameMenuItem {
                    required property int index
                    required property string name
                    required property int number
                    text: number + " · " + name
                    onTriggered: root.askRemove(index)
                }
                onObjectAdded: (index, object) => removeMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => removeMenu.removeItem(object)
            }
        }

        // One entry per layout, after the first separator, in the list's order;
        // Ctrl+Shift+1…9 recall the first nine (the router's scenes have Ctrl+1…9).
        Instantiator {
            model: root.layouts
            delegate: MenuEntry {
                id: recallEntry
                required property int index
                required property string name
                required property int number
                objectName: "recallLayoutItem"
                action: Action {
                    text: recallEntry.number + " · " + recallEntry.name
                    shortcut: recallEntry.index < 9 ? "Ctrl+Shift+" + recallEntry.number : ""
                    onTriggered: root.layouts.recall(recallEntry.index)
                }
            }
            onObjectAdded: (index, object) => menu.insertItem(menu.indexOf(recallStart) + 1 + index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
    }

    Popup {
        id: namePopup
        objectName: "layoutNamePopup"
        // -1 to keep the wall under a new name, else the layout renamed.
        property int index: -1
        property string error: ""

        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        focus: true
        padding: 14
        onOpened: {
            nameField.forceActiveFocus()
            nameField.selectAll()
        }

        ColumnLayout {
            spacing: 8

            Label {
                text: namePopup.index >= 0 ? "Renommer la disposition" : "Enregistrer la disposition"
                font.bold: true
            }
            TextField {
                id: nameField
                objectName: "layoutNameField"
                Layout.preferredWidth: 280
                maximumLength: 64
                placeholderText: "Nom de la disposition"
                onAccepted: root.acceptName()
            }
            Label {
                objectName: "layoutReplaceNote"
                visible: namePopup.index < 0 && namePopup.error === "" && root.layouts.indexOf(nameField.text) >= 0
                text: "Remplace la disposition de ce nom."
                color: Theme.muted
            }
            Label {
                objectName: "layoutNameError"
                visible: namePopup.error !== ""
                text: namePopup.error
                color: Theme.alert
            }
            RowLayout {
                Item {
                    Layout.fillWidth: true
                }
                Button {
                    text: "Annuler"
                    onClicked: namePopup.close()
                }
                Button {
                    objectName: "layoutNameOk"
                    text: namePopup.index >= 0 ? "Renommer" : "Enregistrer"
                    highlighted: true
                    onClicked: root.acceptName()
                }
            }
        }
    }

    ConfirmPopup {
        id: removeConfirm
        objectName: "removeLayoutConfirm"
        property int index: -1
        detail: "Les fenêtres restent comme elles sont."
        action: "Supprimer"
        onAccepted: root.layouts.remove(index)
    }
}
