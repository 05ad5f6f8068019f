import QtQuick
import QtMultimedia
import Halvaro

// Shows a receiver's pictures. The video sink is attached only while the item is
// visible, so hidden tiles cost their receiver no frame delivery at all.
Item {
    id: root
    property alias receiver: link.receiver
    property int fillMode: VideoOutput.PreserveAspectFit
    readonly property alias attached: link.attached
    /// Where the picture lies within the item (the item less its borders).
    readonly property rect contentRect: output.contentRect

    VideoSinkLink {
        id: link
        videoSink: output.videoSink
        active: root.visible
    }

    VideoOutput {
        id: output
        anchors.fill: parent
        fillMode: root.fillMode
    }
}
