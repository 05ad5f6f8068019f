import QtQuick
import QtQuick.Controls
import Halvaro

ApplicationWindow {
    id: window
    visible: true
    width: 1400
    height: 900
    minimumWidth: 860
    minimumHeight: 560
    color: Theme.window
    title: Qt.platform.os === "windows" ? "" : "Halvaro Multiviewer"

    Text {
        anchors.centerIn: parent
        color: Theme.muted
        text: App.cols + " × " + App.rows
    }
}
