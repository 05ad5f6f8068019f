import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Halvaro

// Shown instead of the main window when the NDI runtime asked for cannot start;
// closing it ends the application.
ApplicationWindow {
    id: window
    required property string message

    title: "Runtime NDI"
    width: 520
    height: 200
    visible: true
    color: Theme.window

    palette {
        window: Theme.window
        windowText: Theme.text
        button: Theme.button
        buttonText: Theme.text
        highlight: Theme.accent
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 20
        spacing: 12

        Label {
            text: "Le runtime NDI demandé ne peut pas démarrer."
            color: Theme.text
            font.bold: true
        }
        Label {
            objectName: "message"
            Layout.fillWidth: true
            text: window.message
            color: Theme.muted
            wrapMode: Text.Wrap
        }
        Item { Layout.fillHeight: true }
        Button {
            Layout.alignment: Qt.AlignRight
            text: "Quitter"
            onClicked: window.close()
        }
    }
}
