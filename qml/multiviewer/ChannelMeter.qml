import QtQuick
import Halvaro

// An audio meter: one bar per channel (up to eight; with more, the last bar
// stands for the loudest of the rest), on MeterScale's dBFS scale with its
// marks, each bar with its held peak and a clip mark at its top. On the LU
// scale the marks read in LU against the loudness target and a last bar shows
// the short-term loudness in the target's colour. Plain rectangles: the levels
// move only their sizes.
Item {
    id: meter
    // The receiver measured (NdiReceiver, or a stand-in with the same properties).
    property QtObject rx: null
    property real barWidth: 4
    property real spacing: 1
    // The loudness target and its scale (LoudnessTarget, or a stand-in).
    property QtObject target: App.loudness
    // The mark labels need room beside the bars.
    property bool showLabels: height >= 160

    readonly property int channels: rx ? rx.audioChannels : 0
    readonly property int bars: Math.min(channels, 8)
    readonly property real warnAt: MeterScale.at(-20)
    readonly property real alertAt: MeterScale.at(-9)
    readonly property real clipHeight: 3
    readonly property bool lu: target !== null && target.luScale && channels > 0
    readonly property real lufs: rx && rx.shortTermLufs !== undefined ? rx.shortTermLufs : -Infinity
    // Each mark: where it sits (dBFS, or LUFS on the LU scale) and what it reads.
    readonly property var scaleMarks: lu ? [-18, -9, 0, 9].map(v => ({ at: target.target + v,
                                                                         text: v > 0 ? "+" + v : String(v).replace("-", "−") }))
                                         : MeterScale.marks.map(v => ({ at: v, text: String(Math.round(v)) }))

    implicitWidth: (Math.max(1, bars) + (lu ? 1 : 0)) * (barWidth + spacing) - spacing

    // The zones take MeterScale's colours; the backdrop, the clip light, the
    // marks and the channel count are this meter's own shades.
    Rectangle {
        anchors.fill: parent
        color: Qt.rgba(0, 0, 0, 0.5)
    }

    Repeater {
        model: meter.bars
        delegate: Item {
            id: bar
            required property int index
            // The lists may lag the channel count for a moment.
            readonly property real levelDb: meter.rx && index < meter.rx.channelLevels.length
                                            ? meter.rx.channelLevels[index] : -90
            readonly property real peakDb: meter.rx && index < meter.rx.channelPeaks.length
                                           ? meter.rx.channelPeaks[index] : -90
            readonly property real level: MeterScale.at(levelDb)
            readonly property real peak: MeterScale.at(peakDb)
            readonly property real span: height - meter.clipHeight - 1

            objectName: "bar" + index
            x: index * (meter.barWidth + meter.spacing)
            width: meter.barWidth
            height: meter.height

            Rectangle {
                objectName: "low"
                y: bar.height - height
                width: bar.width
                height: bar.span * Math.min(bar.level, meter.warnAt)
                color: MeterScale.lowColour
            }
            Rectangle {
                objectName: "mid"
                y: bar.height - bar.span * Math.min(bar.level, meter.alertAt)
                width: bar.width
                height: bar.span * Math.max(0, Math.min(bar.level, meter.alertAt) - meter.warnAt)
                color: MeterScale.midColour
            }
            Rectangle {
                objectName: "high"
                y: bar.height - bar.span * bar.level
                width: bar.width
                height: bar.span * Math.max(0, bar.level - meter.alertAt)
                color: MeterScale.highColour
            }
            Rectangle {
                objectName: "peak"
                visible: bar.peak > 0
                y: Math.min(bar.height - 2, bar.height - bar.span * bar.peak)
                width: bar.width
                height: 2
                color: MeterScale.colourAt(bar.peakDb)
            }
            Rectangle {
                objectName: "clip"
                visible: meter.rx !== null && ((meter.rx.channelClips >> bar.index) & 1) === 1
                width: bar.width
                height: meter.clipHeight
                color: "#ff1010"
            }
        }
    }

    // The short-term loudness on the LU scale, after the channels' bars.
    Rectangle {
        objectName: "loudnessBar"
        visible: meter.lu
        readonly property real span: meter.height - meter.clipHeight - 1
        x: meter.bars * (meter.barWidth + meter.spacing)
        y: meter.height - height
        width: meter.barWidth
        height: span * MeterScale.at(meter.lufs)
        color: meter.target ? meter.target.colour(meter.lufs) : "white"
    }

    // The marks, across the bars and labelled on their left when there is room.
    Repeater {
        model: meter.scaleMarks
        delegate: Rectangle {
            id: mark
            required property var modelData
            objectName: "mark" + modelData.text
            x: -2
            y: meter.height - (meter.height - meter.clipHeight - 1) * MeterScale.at(modelData.at)
            width: meter.width + 2
            height: 1
            color: Qt.rgba(1, 1, 1, 0.45)

            Text {
                visible: meter.showLabels
                anchors.right: parent.left
                anchors.rightMargin: 2
                anchors.verticalCenter: parent.verticalCenter
                text: mark.modelData.text
                color: Qt.rgba(1, 1, 1, 0.7)
                font.family: Theme.mono
                font.pixelSize: 8
            }
        }
    }

    // With more than eight channels, how many there are, at the foot.
    Rectangle {
        objectName: "moreChannels"
        visible: meter.channels > 8
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        width: moreText.implicitWidth + 4
        height: moreText.implicitHeight
        color: Qt.rgba(0, 0, 0, 0.75)

        Text {
            id: moreText
            anchors.centerIn: parent
            text: meter.channels + " ch"
            color: "white"
            font.family: Theme.mono
            font.pixelSize: 8
        }
    }
}
