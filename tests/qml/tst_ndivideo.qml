import QtQuick
import QtTest
import Halvaro

Item {
    width: 400
    height: 300

    // Receivers that receive nothing: what counts is the sinks they hold.
    readonly property QtObject first: testSenders.newReceiver()
    readonly property QtObject second: testSenders.newReceiver()

    function sinks(receiver) {
        return testSenders.videoSinkCount(receiver)
    }

    Item {
        id: holder
        anchors.fill: parent
    }

    Component {
        id: videoComponent
        NdiVideo {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "NdiVideo"
        when: windowShown

        function init() {
            holder.visible = true
        }

        function test_attached_only_while_visible() {
            const video = createTemporaryObject(videoComponent, holder, { receiver: first })
            compare(sinks(first), 1)
            compare(video.attached, first)
            video.visible = false
            compare(sinks(first), 0)
            compare(video.attached, null)
            video.visible = true
            compare(sinks(first), 1)
            holder.visible = false
            compare(sinks(first), 0, "a hidden parent hides the video too")
            holder.visible = true
            compare(sinks(first), 1)
        }

        function test_created_hidden_attaches_nothing() {
            holder.visible = false
            const video = createTemporaryObject(videoComponent, holder, { receiver: first })
            compare(sinks(first), 0)
            compare(video.attached, null)
            video.receiver = second
            compare(sinks(second), 0)
        }

        function test_receiver_change_moves_the_sink() {
            const video = createTemporaryObject(videoComponent, holder, { receiver: first })
            video.receiver = second
            compare(sinks(first), 0)
            compare(sinks(second), 1)
            video.receiver = second
            compare(sinks(second), 1, "the same receiver again changes nothing")
            video.receiver = null
            compare(sinks(second), 0)
            compare(video.attached, null)
        }

        function test_destruction_detaches() {
            const video = videoComponent.createObject(holder, { receiver: first })
            compare(sinks(first), 1)
            video.destroy()
            tryVerify(() => sinks(first) === 0)
        }
    }
}
