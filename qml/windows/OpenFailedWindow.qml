import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// Says that a document or an address could not be opened, and where it is,
// in a field the user can select and copy from.
ApplicationWindow {
    id: root

    function report(reason, address) {
        reasonText.text = reason
        addressField.text = address
        show()
        raise()
        requestActivate()
        addressField.forceActiveFocus()
        addressField.selectAll()
    }

    title: "Ouverture impossible"
    width: 560
    height: 170
    minimumWidth: 420
    minimumHeight: 170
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

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 10

        Label {
            id: reasonText
            objectName: "openFailedReason"
            Layout.fillWidth: true
            wrapMode: Text.Wrap
        }
        TextField {
            id: addressField
            objectName: "openFailedAddress"
            Layout.fillWidth: true
            readOnly: true
            selectByMouse: true
            font.family: Theme.mono
        }
        RowLayout {
            Item {
                Layout.fillWidth: true
            }
            Button {
                objectName: "openFailedCopy"
                text: "Copier"
                onClicked: {
                    addressField.selectAll()
                    addressField.copy()
                }
            }
            Button {
                text: "OK"
                highlighted: true
                onClicked: root.close()
            }
        }
    }
}
