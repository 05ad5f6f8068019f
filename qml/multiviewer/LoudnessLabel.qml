import QtQuick
import Halvaro

// A tile's short-term loudness, beside its meter: "−23,4 LUFS" (or "+0,6 LU"
// against the target on the LU scale), in the target's colours: green within
// the tolerance, red above, yellow below.
Rectangle {
    id: label
    // The receiver measured (NdiReceiver, or a stand-in) and the target.
    property QtObject rx: null
    property QtObject target: App.loudness

    readonly property real lufs: rx && rx.shortTermLufs !== undefined ? rx.shortTermLufs : -Infinity
    readonly property string text: target === null ? "" : target.luScale ? target.luText(lufs) : target.text(lufs)
    readonly property color textColour: target === null ? "white" : target.colour(lufs)

    // As wide as the widest reading: the label holds still as the value changes.
    implicitWidth: Math.max(value.implicitWidth, widest.advanceWidth) + 8
    implicitHeight: value.implicitHeight + 2
    radius: 3
    // Dark enough over a white picture for the red reading to stand at 4.5:1.
    color: Qt.rgba(0, 0, 0, 0.9)

    TextMetrics {
        id: widest
        font: value.font
        text: label.target !== null && label.target.luScale ? "−88,8 LU" : "−88,8 LUFS"
    }

    Text {
        id: value
        objectName: "loudnessText"
        anchors.centerIn: parent
        text: label.text
        color: label.textColour
        font.family: Theme.mono
        font.pixelSize: 11
        font.bold: true
    }
}
