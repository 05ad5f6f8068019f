import QtQuick
import QtMultimedia

// Shows a receiver's pictures. The video sink is attached only while the item is
// visible, so hidden tiles cost their receiver no frame delivery at all.
Item {
    id: root
    property QtObject receiver: null
    property int fillMode: VideoOutput.PreserveAspectFit
    readonly property QtObject attached: d.attached
    /// Where the picture lies within the item (the item less its borders).
    readonly property rect contentRect: output.contentRect

    function sync() {
        const wanted = visible && receiver ? receiver : null
        if (wanted === d.attached)
            return
        if (d.attached)
            d.attached.detachSink(output.videoSink)
        d.attached = wanted
        if (wanted)
            wanted.attachSink(output.videoSink)
    }

    onReceiverChanged: sync()
    onVisibleChanged: sync()
    Component.onCompleted: sync()
    Component.onDestruction: {
        if (d.attached)
            d.attached.detachSink(output.videoSink)
        d.attached = null
    }

    QtObject {
        id: d
        property QtObject attached: null
    }

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: root.fillMode
    }
}
