import QtQuick
import QtTest
import Halvaro

Item {
    width: 400
    height: 300

    // Stands in for a receiver: records what is attached to it.
    component FakeReceiver: QtObject {
        property var sinks: []
        property int attaches: 0
        property int detaches: 0
        function attachSink(sink) {
            if (!sink)
                return
            ++attaches
            if (sinks.indexOf(sink) < 0)
                sinks = sinks.concat([sink])
        }
        function detachSink(sink) {
            ++detaches
            sinks = sinks.filter(s => s !== sink)
        }
    }

    FakeReceiver { id: first }
    FakeReceiver { id: second }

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
            for (const r of [first, second]) {
                r.sinks = []
                r.attaches = 0
                r.detaches = 0
            }
        }

        function test_attached_only_while_visible() {
            const video = createTemporaryObject(videoComponent, holder, { receiver: first })
            compare(first.sinks.length, 1)
            compare(video.attached, first)
            video.visible = false
            compare(first.sinks.length, 0)
            compare(video.attached, null)
            video.visible = true
            compare(first.sinks.length, 1)
            holder.visible = false
            compare(first.sinks.length, 0, "a hidden parent hides the video too")
            holder.visible = true
            compare(first.sinks.length, 1)
            compare(first.attaches, 3)
            compare(first.detaches, 2)
        }

        function test_created_hidden_attaches_nothing() {
            holder.visible = false
            const video = createTemporaryObject(videoComponent, holder, { receiver: first })
            compare(first.attaches, 0)
            compare(video.attached, null)
            video.receiver = second
            compare(second.attaches, 0)
        }

        function test_receiver_change_moves_the_sink() {
            const video = createTemporaryObject(videoComponent, holder, { receiver: first })
            video.receiver = second
            compare(first.sinks.length, 0)
            compare(second.sinks.length, 1)
            video.receiver = second
            compare(second.attaches, 1, "the same receiver again changes nothing")
            video.receiver = null
            compare(second.sinks.length, 0)
            compare(video.attached, null)
        }

        function test_destruction_detaches() {
            const video = videoComponent.createObject(holder, { receiver: first })
            compare(first.sinks.length, 1)
            video.destroy()
            tryCompare(first, "detaches", 1)
            compare(first.sinks.length, 0)
        }
    }
}
