import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// Asks once before an action that changes every output at once; Escape or
// "Annuler" leaves everything as it is.
Popup {
    id: root
    property string question: ""
    property string detail: ""
    property string action: ""
    signal accepted()

    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    focus: true
    padding: 14
    onOpened: cancelButton.forceActiveFocus()

    ColumnLayout {
        spacing: 8

        Label {
            objectName: "question"
            text: root.question
            font.bold: true
        }
        Label {
            objectName: "detail"
            Layout.maximumWidth: 340
            visible: text !== ""
            text: root.detail
            color: Theme.muted
            wrapMode: Text.WordWrap
        }
        RowLayout {
            Item {
                Layout.fillWidth: true
            }
            Button {
                id: cancelButton
                objectName: "cancelButton"
                text: "Annuler"
                onClicked: root.close()
            }
            Button {
                objectName: "confirmButton"
                text: root.action
                highlighted: true
                onClicked: {
                    root.close()
                    root.accepted()
                }
            }
        }
    }
}
